/*
 * Free functions behind the Schema Build Utility's server list and log-in: a driver check, the
 * list of offered servers built from data source names and PostgreSQL socket files, the parsing of
 * a listed or typed name into connection fields, and two queries on an open connection.
 */
#include "setup/SchemaBuild/SchemaServer.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QRegularExpression>

namespace mirl::setup {

bool postgresDriverInstalled(const QStringList& drivers) {
    for (const QString& d : drivers)
        if (d.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) return true;
    return false;
}

QStringList listServers(const QStringList& dataSources, const QString& socketFolder) {
    QStringList out = dataSources;
    const QStringList sockets =
        QDir(socketFolder).entryList({QStringLiteral(".s.PGSQL.*")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& s : sockets) {
        // Takes everything after the third dot: .s.PGSQL.5433 gives 5433 and is listed as the
        // folder plus ":5433", while .s.PGSQL.5432.lock gives 5432.lock and is skipped.
        const QString port = s.section(QLatin1Char('.'), 3);
        if (port.isEmpty() || port.contains(QLatin1Char('.'))) continue;
        out << (port == QLatin1String("5432") ? socketFolder : socketFolder + QLatin1Char(':') + port);
    }
    return out;
}

db::ConnectionFields serverFields(const QString& server, const QStringList& dataSources, const QString& login,
                                  const QString& password) {
    db::ConnectionFields f;
    f.user = login;
    f.password = password;
    const QString name = server.trimmed();
    for (const QString& ds : dataSources) {
        // Data source names are matched case-insensitively against the trimmed text and take
        // priority over host parsing.
        if (ds.compare(name, Qt::CaseInsensitive) == 0) {
            f.kind = db::ConnectionFields::Kind::DataSourceName;
            f.dsn = ds;
            return f;
        }
    }
    f.kind = db::ConnectionFields::Kind::Server;
    static const QRegularExpression withPort(QStringLiteral("^(.*):([0-9]+)$"));
    // Examples: db.example:5433 gives host db.example with port 5433. [::1]:5432 keeps [::1] here
    // and loses its brackets below. ::1 matches the pattern, but its first part holds a colon
    // without a bracket, so it stays whole.
    const QRegularExpressionMatch m = withPort.match(name);
    // "::1" alone is an address, not a host with a port.
    if (m.hasMatch() && !m.captured(1).isEmpty() && (!m.captured(1).contains(QLatin1Char(':')) ||
                                                     m.captured(1).startsWith(QLatin1Char('[')))) {
        f.server = m.captured(1);
        f.port = m.captured(2);
    } else {
        f.server = name;
    }
    // Also strips the brackets from a bare [::1] given without a port.
    if (f.server.startsWith(QLatin1Char('[')) && f.server.endsWith(QLatin1Char(']')))
        f.server = f.server.mid(1, f.server.size() - 2);
    return f;
}

QStringList serverDatabases(db::Connection& server) {
    // Only databases that accept connections and are not templates, sorted by name.
    const db::Recordset rs = server.query(QStringLiteral(
        "SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate ORDER BY datname"));
    QStringList out;
    for (int i = 0; i < rs.recordCount(); ++i)
        out << rs.valueAt(i, 0).toString();
    return out;
}

bool accountExists(db::Connection& database, const QString& userName) {
    // The table is checked first, so a database with no schema yet answers false rather than
    // failing the query.
    return database.hasTable(QStringLiteral("tblUser")) &&
           !database.scalar(QStringLiteral("SELECT 1 FROM tblUser WHERE UserName = ?"), {userName}).isNull();
}

} // namespace mirl::setup
