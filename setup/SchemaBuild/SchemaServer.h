#pragma once
// The database servers SchemaBuild works with, without a window: which
// servers to offer, how a server's name becomes a connection, whether the
// driver is installed, and a connected server's databases.

#include "platform/db/ConnectionFields.h"

#include <QString>
#include <QStringList>

namespace mirl::db {
class Connection;
}

namespace mirl::setup {

// True when one of the ODBC drivers installed (`drivers`) is PostgreSQL's.
bool postgresDriverInstalled(const QStringList& drivers);

// The servers offered: the ODBC data sources of this machine
// (`dataSources`), then each local server that has a socket in
// `socketFolder` ("<folder>", or "<folder>:<port>" for a port other than 5432).
QStringList listServers(const QStringList& dataSources,
                        const QString& socketFolder = QStringLiteral("/var/run/postgresql"));

// The connection fields of a server as listed or typed: one of `dataSources`
// by its name, else a host name or address or a socket folder, with
// ":<port>" at the end when given ("db.example:5433", "[::1]:5432").
// `login` empty means the session's own account.
db::ConnectionFields serverFields(const QString& server, const QStringList& dataSources,
                                  const QString& login, const QString& password);

// The databases of the connected server that tables can be made in, by name.
QStringList serverDatabases(db::Connection& server);

// Whether the database already holds the account `userName` (false when it
// has no account table yet).
bool accountExists(db::Connection& database, const QString& userName);

} // namespace mirl::setup
