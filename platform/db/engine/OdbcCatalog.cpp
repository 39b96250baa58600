// The server's catalog, read from PostgreSQL's own tables (pg_class,
// pg_attribute): what information_schema answers, without planning its
// views, which costs a fresh session tens of milliseconds. Another
// workstation may change a table at any time, so columns are always read
// again; a table found is taken as there for the session.

#include "platform/db/engine/OdbcEngine.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace mirl::db {

namespace {

// The base tables of the current schema the user may reach, as
// information_schema.tables lists them.
const QString kServerTables = QStringLiteral(
    "c.relkind IN ('r', 'p') AND c.relnamespace = current_schema()::regnamespace "
    "AND (pg_has_role(c.relowner, 'USAGE') "
    "OR has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') "
    "OR has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'))");

// Type number and size from a PostgreSQL catalog type.
QPair<int, int> postgresTypeOf(const QString& udt, int charMax) {
    // Matched on the lower-cased catalog name: e.g. varchar with limit 40 gives VarWChar of size
    // 40, and an unlisted type gives VarWChar of size charMax.
    const QString t = udt.toLower();
    if (t == QLatin1String("int4")) return {type::Integer, 4};
    if (t == QLatin1String("int2")) return {type::SmallInt, 2};
    if (t == QLatin1String("int8")) return {type::BigInt, 8};
    if (t == QLatin1String("float8")) return {type::Double, 8};
    if (t == QLatin1String("float4")) return {type::Single, 4};
    // numeric gets size 19 whatever precision the column declares.
    if (t == QLatin1String("numeric")) return {type::Numeric, 19};
    if (t == QLatin1String("bool")) return {type::Boolean, 2};
    if (t == QLatin1String("timestamp") || t == QLatin1String("timestamptz") || t == QLatin1String("date"))
        return {type::DBTimeStamp, 16};
    if (t == QLatin1String("bpchar")) return {type::WChar, charMax};
    if (t == QLatin1String("varchar")) return {type::VarWChar, charMax};
    if (t == QLatin1String("citext") || t == QLatin1String("text"))
        return {charMax > 0 ? type::VarWChar : type::LongVarWChar, charMax};
    if (t == QLatin1String("bytea")) return {type::LongVarBinary, 0};
    return {type::VarWChar, charMax};
}

} // namespace

// directQuery answers first when it can; otherwise the statement runs through run() and each row's
// values are copied in column order.
QList<QVariantList> OdbcEngine::serverRows(const QString& sql, const QVariantList& values) {
    QList<FieldInfo> fields;
    QList<QVariantList> rows;
    QList<bool> dates;
    if (directQuery(sql, values, fields, nullptr, rows, dates)) return rows;
    QSqlQuery q = run(sql, values);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row.append(q.value(i));
        rows.append(std::move(row));
    }
    // A fetch that stopped on an error, not at the end of the rows, throws instead of returning a
    // partial list.
    if (q.lastError().isValid()) throw error(q.lastError(), sql);
    return rows;
}

QStringList OdbcEngine::tables() {
    QStringList out;
    const QString sql =
        QStringLiteral("SELECT c.relname FROM pg_class c WHERE %1 ORDER BY c.relname").arg(kServerTables);
    for (const QVariantList& row : serverRows(sql, {}))
        out.append(row[0].toString());
    return out;
}

bool OdbcEngine::hasTable(const QString& table) {
    const QString key = table.toLower();
    // Only found tables are remembered, so a miss asks the server again each time and a table
    // created later is found.
    if (knownTables_.contains(key)) return true;
    // lower() on both sides makes the match ignore case, as the cache key does.
    const bool found =
        !serverRows(QStringLiteral("SELECT 1 FROM pg_class c WHERE %1 AND lower(c.relname) = lower(?)")
                        .arg(kServerTables),
                    {table})
             .isEmpty();
    if (found) knownTables_.insert(key);
    return found;
}

QList<ColumnInfo> OdbcEngine::columns(const QString& table) {
    // Domains report their base type's name, and the character limit comes from
    // information_schema's helpers on the true type and modifier. A not-null domain counts as not
    // null, and identity columns, always or by default, are auto numbers. Views, foreign and
    // partitioned tables are included; system and dropped columns are not.
    const QList<QVariantList> rows = serverRows(
        QStringLiteral(
            "SELECT a.attname, CASE WHEN t.typtype = 'd' THEN b.typname ELSE t.typname END, "
            "information_schema._pg_char_max_length(information_schema._pg_truetypid(a.*, t.*), "
            "information_schema._pg_truetypmod(a.*, t.*)), "
            "(a.attnotnull OR (t.typtype = 'd' AND t.typnotnull))::int, (a.attidentity IN ('a', 'd'))::int "
            "FROM pg_attribute a JOIN pg_class r ON r.oid = a.attrelid "
            "JOIN pg_namespace n ON n.oid = r.relnamespace AND n.nspname = current_schema() "
            "JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_type b ON b.oid = t.typbasetype "
            "WHERE lower(r.relname) = lower(?) AND r.relkind IN ('r', 'v', 'f', 'p') "
            "AND a.attnum > 0 AND NOT a.attisdropped "
            "AND (pg_has_role(r.relowner, 'USAGE') "
            "OR has_column_privilege(r.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES')) "
            "ORDER BY a.attnum"),
        {table});
    QList<ColumnInfo> out;
    for (const QVariantList& row : rows) {
        ColumnInfo c;
        c.name = row[0].toString();
        c.declaredType = row[1].toString();
        // A null limit, from a type with no character length, becomes 0.
        const int charMax = row[2].isNull() ? 0 : row[2].toInt();
        const auto t = postgresTypeOf(c.declaredType, charMax);
        c.type = t.first;
        c.size = t.second;
        c.notNull = row[3].toInt() != 0;
        c.autoNumber = row[4].toInt() != 0;
        out.append(c);
    }
    // An unknown or unreachable table gives no columns and is not cached, so the next call asks
    // again.
    if (out.isEmpty()) return out;
    // Sizes from checks are filled in before caching, so cachedColumns returns them too.
    takeCheckedSizes(table, out);
    columnCache_.insert(table.toLower(), out);
    return out;
}

// citext carries its size in a CHECK (char_length(col) <= n).
void OdbcEngine::takeCheckedSizes(const QString& table, QList<ColumnInfo>& columns) {
    // Only CHECK constraints on a single column are read.
    const QList<QVariantList> checks = serverRows(
        QStringLiteral("SELECT a.attname, pg_get_constraintdef(c.oid) FROM pg_constraint c "
                       "JOIN pg_class r ON r.oid = c.conrelid "
                       "JOIN pg_namespace n ON n.oid = r.relnamespace AND n.nspname = current_schema() "
                       "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) "
                       "WHERE c.contype = 'c' AND lower(r.relname) = lower(?) AND array_length(c.conkey, "
                       "1) = 1"),
        {table});
    // E.g. CHECK ((char_length(name) <= 40)) gives 40.
    static const QRegularExpression lenRe(QStringLiteral("char_length\\(.*\\)\\s*<=\\s*(\\d+)"));
    for (const QVariantList& check : checks) {
        const auto m = lenRe.match(check[1].toString());
        if (!m.hasMatch()) continue;
        const QString col = check[0].toString();
        for (ColumnInfo& c : columns) {
            // Only a column still of size 0 takes a checked size, so a declared varchar limit is
            // kept and the first matching check wins; a long text given a size becomes a variable
            // text.
            if (c.name == col && c.size == 0) {
                c.size = m.captured(1).toInt();
                if (c.type == type::LongVarWChar) c.type = type::VarWChar;
            }
        }
    }
}

} // namespace mirl::db
