// The embedded kind's catalog: tables from sqlite_master, columns from
// pragma_table_info, kept until the file's schema version moves.

#include "platform/db/engine/SqliteEngine.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace mirl::db {

namespace {

bool isDateTypeName(const QString& upper) {
    return upper.startsWith(QLatin1String("DATE")) || upper.startsWith(QLatin1String("SMALLDATETIME")) ||
           upper.startsWith(QLatin1String("TIMESTAMP")) || upper.startsWith(QLatin1String("TIME"));
}

QPair<int, int> parseDeclaredType(const QString& declared) {
    const QString up = declared.trimmed().toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRe.match(up);
    const int declSize = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (up.isEmpty()) return {type::Empty, 0};
    if (isDateTypeName(up)) return {type::Date, 8};
    if (up.startsWith(QLatin1String("BIGINT"))) return {type::BigInt, 8};
    if (up.startsWith(QLatin1String("SMALLINT"))) return {type::SmallInt, 2};
    if (up.startsWith(QLatin1String("TINYINT"))) return {type::TinyInt, 1};
    if (up.contains(QLatin1String("INT"))) return {type::Integer, 4};
    if (up.startsWith(QLatin1String("BOOL")) || up.startsWith(QLatin1String("BIT")))
        return {type::Boolean, 2};
    if (up.contains(QLatin1String("CHAR"))) return {type::VarWChar, declSize};
    if (up.contains(QLatin1String("TEXT")) || up.contains(QLatin1String("CLOB")) ||
        up.startsWith(QLatin1String("MEMO")))
        return {type::LongVarWChar, 0};
    if (up.contains(QLatin1String("REAL")) || up.contains(QLatin1String("FLOA")) ||
        up.contains(QLatin1String("DOUB")))
        return {type::Double, 8};
    if (up.startsWith(QLatin1String("NUMERIC")) || up.startsWith(QLatin1String("DECIMAL")))
        return {type::Numeric, 19};
    if (up.contains(QLatin1String("BLOB"))) return {type::LongVarBinary, 0};
    return {type::VarWChar, declSize};
}

} // namespace

// Every result asks for each column's type: the few declared types of a
// schema are parsed once per thread.
QPair<int, int> SqliteEngine::typeOf(const QString& declared) {
    thread_local QHash<QString, QPair<int, int>> known;
    if (const auto it = known.constFind(declared); it != known.constEnd()) return *it;
    if (known.size() > 256) known.clear();
    return *known.insert(declared, parseDeclaredType(declared));
}

QStringList SqliteEngine::tables() {
    beforeStatement();
    QStringList out;
    QSqlQuery q = run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                     "'sqlite_%' ORDER BY name"),
                      {});
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

bool SqliteEngine::hasTable(const QString& table) {
    beforeStatement();
    QSqlQuery q =
        run(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
            {table});
    return q.next();
}

// Another connection to the file may change a table at any time; the
// file's schema version says whether anyone has.
QList<ColumnInfo> SqliteEngine::columns(const QString& table) {
    const QString key = table.toLower();
    const qint64 version = schemaVersion();
    if (version != columnsVersion_) {
        columnCache_.clear();
        columnsVersion_ = version;
    } else if (const auto cached = columnCache_.constFind(key); cached != columnCache_.constEnd()) {
        return *cached;
    }
    QList<ColumnInfo> out;
    // pragma_table_info takes the name as a bound value; it ignores case as SQLite names do.
    QSqlQuery q =
        run(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"), {table});
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString();
        c.declaredType = q.value(1).toString();
        const auto t = typeOf(c.declaredType);
        c.type = t.first == type::Empty ? type::VarWChar : t.first;
        c.size = t.second;
        c.notNull = q.value(2).toInt() != 0;
        c.autoNumber = q.value(3).toInt() != 0 &&
                       c.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        if (c.autoNumber) c.notNull = true;
        out.append(c);
    }
    if (!out.isEmpty()) columnCache_.insert(key, out);
    return out;
}

// Every change of the schema, by any connection, raises it.
qint64 SqliteEngine::schemaVersion() {
    qint64 version = -1;
    QList<bool> dates;
    rows(QStringLiteral("PRAGMA schema_version"), {}, dates, [&version](QVariantList& row) {
        version = row.value(0).toLongLong();
        return false;
    });
    return version;
}

} // namespace mirl::db
