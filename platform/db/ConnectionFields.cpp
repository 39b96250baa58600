/*
 * Turns a connection string into the fields of a connection dialog and back. parse splits the
 * string with ConnectionString, sorts each item into a field by its key (case ignored, with
 * several spellings per field) and keeps every other item in extra, in order. build checks each
 * field, refusing with err::InvalidProcedureCall, then writes a head (the SQLite file, or the
 * braced driver), then the known items, then extra, joined by ConnectionString::join.
 */
#include "platform/db/ConnectionFields.h"

#include "platform/base/MirlError.h"
#include "platform/db/ConnectionString.h"

#include <QStringList>

namespace mirl::db {
namespace {

const QString kConnectionFieldsSource = QStringLiteral("Connection");

// Key names match whatever their case: "data source" matches "Data Source".
bool isOneOf(const QString& key, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (key.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

[[noreturn]] void refuse(const QString& text) {
    throw MirlError(err::InvalidProcedureCall, kConnectionFieldsSource, text);
}

// A value the driver takes as it stands.
QString plain(const QString& value, const QString& what) {
    // Any of ; { } is refused wherever it sits; only after that are blanks trimmed from both ends.
    for (const QChar c : {QLatin1Char(';'), QLatin1Char('{'), QLatin1Char('}')})
        if (value.contains(c))
            refuse(QStringLiteral("The characters ; { } cannot be used in the %1.").arg(what));
    return value.trimmed();
}

QString required(const QString& value, const QString& what) {
    // A value of blanks alone counts as missing, giving "Please enter the …" rather than an empty
    // item.
    if (value.trimmed().isEmpty()) refuse(QStringLiteral("Please enter the %1.").arg(what));
    return plain(value, what);
}

} // namespace

ConnectionFields ConnectionFields::parse(const QString& connectionString) {
    const ConnectionString cs(connectionString);
    ConnectionFields f;
    // An empty string gives the default fields: kind File with the default driver name.
    if (cs.items().isEmpty()) return f;
    if (cs.isEmbedded()) {
        f.kind = Kind::File;
        f.file = cs.embeddedFile();
        for (const auto& it : cs.items())
            if (!isOneOf(it.first, {"Provider", "Data Source"})) f.extra.append(it);
        return f;
    }
    f.kind = cs.has(QStringLiteral("DSN")) ? Kind::DataSourceName : Kind::Server;
    // The default driver name is cleared, so a string that names no driver parses with an empty
    // driver.
    f.driver.clear();
    for (const auto& [key, value] : cs.items()) {
        // A key seen twice keeps its later value; keys matching no field, such as "SSLmode", go to
        // extra.
        if (isOneOf(key, {"DSN"}))
            f.dsn = value;
        else if (isOneOf(key, {"Driver"}))
            f.driver = value;
        else if (isOneOf(key, {"Server", "Servername", "Host"}))
            f.server = value;
        else if (isOneOf(key, {"Port"}))
            f.port = value;
        else if (isOneOf(key, {"Database"}))
            f.database = value;
        else if (isOneOf(key, {"Uid", "Username", "User", "User ID"}))
            f.user = value;
        else if (isOneOf(key, {"Pwd", "Password"}))
            f.password = value;
        else
            f.extra.append({key, value});
    }
    return f;
}

QString ConnectionFields::build() const {
    QList<QPair<QString, QString>> items;
    QString head;
    switch (kind) {
    case Kind::File:
        // The file is only checked for blanks and trimmed; it is not passed through plain().
        if (file.trimmed().isEmpty()) refuse(QStringLiteral("Please choose the database file."));
        head = ConnectionString::forSQLiteFile(file.trimmed());
        break;
    case Kind::DataSourceName:
        items.append({QStringLiteral("DSN"), required(dsn, QStringLiteral("data source name"))});
        break;
    case Kind::Server: {
        // The driver manager reads braces around the driver's name.
        head = QStringLiteral("Driver={") + required(driver, QStringLiteral("driver")) + QLatin1Char('}');
        items.append({QStringLiteral("Server"), required(server, QStringLiteral("server"))});
        const QString p = plain(port, QStringLiteral("port"));
        if (!p.isEmpty()) {
            bool ok = false;
            const int n = p.toInt(&ok);
            // "5432" passes and is written back as the number; "0", "70000" or "abc" is refused,
            // and an empty port writes no Port item.
            if (!ok || n < 1 || n > 65535)
                refuse(QStringLiteral("The port must be a number from 1 to 65535."));
            items.append({QStringLiteral("Port"), QString::number(n)});
        }
        const QString d = plain(database, QStringLiteral("database"));
        if (!d.isEmpty()) items.append({QStringLiteral("Database"), d});
        break;
    }
    }
    // A login is written only for the two ODBC kinds and only with a user name; the password then
    // goes in even when empty.
    if (kind != Kind::File) {
        const QString u = plain(user, QStringLiteral("user name"));
        if (!u.isEmpty()) {
            items.append({QStringLiteral("Uid"), u});
            // Written as typed: blanks at either end are part of a password.
            items.append({QStringLiteral("Pwd"), password});
        }
    }
    items.append(extra);
    const QString tail = ConnectionString::join(items);
    if (head.isEmpty()) return tail;
    // For the Server kind the head "Driver={PostgreSQL Unicode}" and a tail starting "Server=" are
    // joined by one ';'; a DataSourceName string has no head and is the tail alone.
    return tail.isEmpty() ? head : head + QLatin1Char(';') + tail;
}

} // namespace mirl::db
