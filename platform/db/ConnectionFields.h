#pragma once
// A connection string taken apart into the fields a connection dialog shows,
// and put together again: an SQLite file, an ODBC data-source name, or an
// ODBC driver with server, port and database; a login and password for the
// last two. Items the fields do not cover are kept as they were.
//
// The PostgreSQL driver reads braces ("Pwd={a;b}}c}") in the password only;
// every other value is taken as it stands, so one holding ';', '{' or '}' is
// refused rather than written in a form the driver would misread.

#include <QList>
#include <QPair>
#include <QString>

namespace mirl::db {

struct ConnectionFields {
    enum class Kind { File, DataSourceName, Server };

    Kind kind = Kind::File;
    QString file;                                  // File
    QString dsn;                                   // DataSourceName
    QString driver = QStringLiteral("PostgreSQL Unicode"); // Server
    QString server;                                // Server: host name, address or socket folder
    QString port;                                  // Server: "" for the driver's default
    QString database;                              // Server
    QString user;     // DataSourceName, Server: "" for the session's own account
    QString password; // with user
    QList<QPair<QString, QString>> extra; // other items, in their order

    static ConnectionFields parse(const QString& connectionString);
    // Throws MirlError (err::InvalidProcedureCall) naming the field whose
    // value cannot be written, or a missing file, name, driver or server.
    QString build() const;
};

} // namespace mirl::db
