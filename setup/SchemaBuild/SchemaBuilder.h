#pragma once
// What the Schema Build Utility does without its window: the servers it
// offers (only with PostgreSQL's ODBC driver installed), the server
// connection its log-in opens and that server's databases, the accounts a
// build would make (whose passwords are asked first), and the build of the
// suite's tables, seed rows and login in the chosen database. The window
// (frmDbUtility) owns one SchemaBuilder and settles its outcomes.

#include "core/Outcome.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::setup {

class SchemaBuilder {
public:
    // The schema's seed administrator.
    static const QString kAdminName;

    // The accounts a build makes in the chosen database.
    struct NewAccounts {
        bool admin = true; // the seed administrator
        bool login = true; // the programs' login role on the server
    };

    SchemaBuilder();
    ~SchemaBuilder();

    // The server connection; a fresh one before each log-in, none once the
    // build is done or the utility cancelled.
    db::Connection& server();
    void freshServer();
    void releaseServer();

    // The servers offered: this machine's data sources (`dataSources`, which
    // are kept to tell a data source from a host) and the local servers;
    // nothing after the box that asks for PostgreSQL's driver when
    // `drivers` lack it. "ListAllServers: <source> - ..." on failure.
    core::Result<std::optional<QStringList>> ListAllServers(const QStringList& drivers,
                                                            const std::function<QStringList()>& dataSources);
    // The connection string for `server` as listed or typed, with the log-in
    // given (the session's own account when `login` is empty), on
    // `database` (the server's own "postgres" when empty).
    QString serverConnectionString(const QString& server, const QString& database, const QString& login,
                                   const QString& password) const;
    // The connected server's databases. Throws MirlError.
    QStringList AddDB();
    // Which accounts a build on `database` (its connection string) would
    // make, the login role being `loginRole`. Throws MirlError.
    NewAccounts accountsToMake(const QString& database, const QString& loginRole);
    // Builds the schema in `database`: the administrator's password (none
    // keeps an existing account's; a new one without it is locked), the
    // login role and its password. Its success is told;
    // "SchemaBuild: ..." on failure.
    core::Outcome SchemaBuild(const QString& database, const QString& adminPassword, const QString& loginRole,
                              const QString& loginPassword);

    // Stands for a password nobody chose: 32 random hexadecimal digits.
    static QString unguessable();

private:
    std::unique_ptr<db::Connection> server_;
    QStringList dataSources_;
};

} // namespace mirl::setup
