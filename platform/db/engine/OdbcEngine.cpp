#include "platform/db/engine/OdbcEngine.h"

#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <type_traits>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace mirl::db {

static_assert(std::is_same_v<SQLHANDLE, void*>, "OdbcEngine::Handle stands for SQLHANDLE");

namespace {

// Type number from an ODBC SQL type, for result columns of expressions.
int odbcTypeOf(int sqlType) {
    switch (sqlType) {
    case SQL_INTEGER:
        return type::Integer;
    case SQL_SMALLINT:
        return type::SmallInt;
    case SQL_TINYINT:
        return type::TinyInt;
    case SQL_BIGINT:
        return type::BigInt;
    case SQL_REAL:
        return type::Single;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return type::Double;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return type::Numeric;
    case SQL_BIT:
        return type::Boolean;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIMESTAMP:
        return type::DBTimeStamp;
    case SQL_CHAR:
        return type::Char;
    case SQL_WCHAR:
        return type::WChar;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return type::LongVarWChar;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return type::LongVarBinary;
    default:
        return type::VarWChar;
    }
}

// citext has no size of its own: a text column takes the declared one from
// the catalog's list of its table's columns.
void takeDeclaredSize(FieldInfo& field, const QList<ColumnInfo>& columns) {
    for (const ColumnInfo& c : columns) {
        if (c.name.compare(field.name, Qt::CaseInsensitive) == 0) {
            field.type = c.type;
            field.definedSize = c.size;
            return;
        }
    }
}

struct StatementHandle {
    SQLHANDLE h = SQL_NULL_HANDLE;
    StatementHandle() = default;
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    ~StatementHandle() {
        if (h != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
};

// One bound value, kept alive until the statement has run.
struct BoundValue {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLLEN length = 0;
    QByteArray data;
};

// The value bound as text of no declared type, as the driver sends a
// prepared statement's values, so that the server infers each value's type
// from where it stands just the same (a date and time typed, as the driver
// types it); false for a type sent in some other way. (Bound as a number,
// the driver would write a cast into the text.)
bool bindAs(const QVariant& v, BoundValue& b) {
    QString text;
    bool null = v.isNull();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        if (!null) text = v.toString();
        break;
    case QMetaType::QString:
        // A null text is a NULL, as the prepared statement binds it.
        text = v.toString();
        null = null || text.isNull();
        break;
    case QMetaType::QDateTime:
        // A date and time as the prepared statement sends it: typed, to
        // the millisecond, in the value's own time fields.
        if (!null) text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        b.sqlType = SQL_TYPE_TIMESTAMP;
        b.size = 23;
        b.digits = 3;
        break;
    default:
        return false;
    }
    b.cType = SQL_C_WCHAR;
    if (b.sqlType != SQL_TYPE_TIMESTAMP) b.sqlType = text.size() > 254 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    b.data =
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    b.length = null ? SQL_NULL_DATA : SQLLEN(b.data.size());
    return true;
}

} // namespace

OdbcEngine::OdbcEngine(const ConnectionState& state) : Engine(state, SqlDialect::postgres()) {}

std::shared_ptr<Engine> OdbcEngine::open(const ConnectionState& state, const QString& connectionString) {
    auto engine = std::make_shared<OdbcEngine>(state);
    engine->openServer(connectionString);
    return engine;
}

void OdbcEngine::openServer(const QString& connectionString) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), state_.name);
        if (!db.isValid()) {
            QSqlDatabase::removeDatabase(state_.name);
            throw failure(err::ProviderFailure, QStringLiteral("The ODBC database driver is not installed."));
        }
        // Level 0 of "rollback on errors": the driver would otherwise wrap
        // every statement of a transaction in a savepoint of its own, two
        // more round trips each, so that a failure undoes that statement
        // alone. A caller that goes on after a failed statement opens a level
        // of its own for it (a savepoint, Engine::begin); a level in which a
        // statement failed is not committed.
        db.setDatabaseName(
            ConnectionString(connectionString).withValue(QStringLiteral("Protocol"), QStringLiteral("7.4-0")));
        if (!db.open()) {
            const MirlError e = error(db.lastError());
            forget(db);
            // The server's refusals of a login name or password, whatever
            // state the driver files them under.
            static const QRegularExpression refused(
                QStringLiteral("\\b28(000|P01)\\b|password authentication failed|Peer authentication failed|"
                               "no password supplied|FATAL:\\s+role \"[^\"]*\" does not exist"));
            const bool login = refused.match(e.description()).hasMatch();
            throw MirlError(login ? err::LoginFailed : err::ProviderFailure, e.source(), e.description());
        }
        // The server the driver reports decides the dialect; PostgreSQL's is the one we speak.
        QString dbms;
        if (SQLHANDLE hdbc = connectionHandle()) {
            SQLCHAR buf[256] = {0};
            SQLSMALLINT len = 0;
            if (SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DBMS_NAME, buf, sizeof(buf), &len)))
                dbms = QString::fromUtf8(reinterpret_cast<const char*>(buf));
        }
        if (!dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
            db.close();
            forget(db);
            throw failure(err::ProviderFailure,
                          QStringLiteral("The database server \"%1\" is not supported; use PostgreSQL.").arg(dbms));
        }
    }
    dbName_ = ConnectionString(connectionString).value(QStringLiteral("Database"));
    beforeStatement();
    try {
        QString name;
        forEachRow(QStringLiteral("SELECT current_database()"), {}, [&name](const QVariantList& row) {
            name = row.value(0).toString();
            return false;
        });
        dbName_ = name;
    } catch (const MirlError&) {
    }
}

OdbcEngine::Handle OdbcEngine::connectionHandle() const {
    // The driver hands out its ODBC connection handle (SQLHANDLE, a void*).
    const QVariant h = db().driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<const SQLHANDLE*>(h.constData());
}

long OdbcEngine::errorNumber(const QSqlError& e, QString& text) const {
    // psqlODBC wraps the server's message: "ERROR: <message>;\nError while executing the query".
    static const QRegularExpression wrapper(QStringLiteral(";?\\s*Error while executing the query$"));
    text.remove(wrapper);
    if (text.startsWith(QLatin1String("ERROR:"))) text = text.mid(6).trimmed();
    // The driver gives SQLSTATEs; the PostgreSQL one is in the message too.
    const QString all = e.nativeErrorCode() + QLatin1Char(' ') + text;
    static const QRegularExpression missingTable(QStringLiteral("\\b(42P01|42S02)\\b"));
    static const QRegularExpression integrity(QStringLiteral("\\b23[0-9A-Z]{3}\\b"));
    static const QRegularExpression denied(QStringLiteral("\\b42501\\b"));
    static const QRegularExpression connection(
        QStringLiteral("\\b(08[0-9A-Z]{3}|28[0-9A-Z]{3}|IM[0-9]{3})\\b"));
    if (missingTable.match(all).hasMatch() ||
        (text.contains(QLatin1String("relation \"")) && text.contains(QLatin1String("does not exist"))))
        return err::TableNotFound;
    if (integrity.match(all).hasMatch() || text.contains(QLatin1String("violates")))
        return err::IntegrityViolation;
    if (denied.match(all).hasMatch() || text.startsWith(QLatin1String("permission denied")))
        return err::PermissionDenied;
    if (connection.match(all).hasMatch() || e.type() == QSqlError::ConnectionError)
        return err::ProviderFailure;
    return err::CommandError;
}

bool OdbcEngine::waitedOut(const QSqlError& e, const QString& text) const {
    // 55P03, lock_not_available: the server's lock_timeout ran out.
    return e.nativeErrorCode().contains(QLatin1String("55P03")) || text.contains(QLatin1String("55P03")) ||
           text.contains(QLatin1String("lock timeout"));
}

void OdbcEngine::beforeStatement() {
    // Every statement, reads and the table locks of writers alike, waits
    // for another's lock at most the one bound. Set outside a transaction
    // only: a SET inside one is undone by its rollback.
    const int bound = lockWaitMs();
    if (depth_ > 0 || hold_ != Hold::None || bound == lockTimeoutMs_) return;
    rawExec(QStringLiteral("SET lock_timeout = %1").arg(bound));
    lockTimeoutMs_ = bound;
}

void OdbcEngine::startHold(const QStringList& tables, LockKind kind, bool wait) {
    beforeStatement();
    // A table not made yet has no lock to wait for (the statement that
    // needs it says it is missing).
    QStringList names;
    for (const QString& t : tables)
        if (hasTable(t)) names << SqlDialect::checkedIdentifier(t);
    startTransaction();
    try {
        // The modes the command's own statements take: a write of rows, a
        // write under lockTable, a read.
        static const QString modes[] = {QStringLiteral("ACCESS SHARE"), QStringLiteral("ROW EXCLUSIVE"),
                                        QStringLiteral("SHARE ROW EXCLUSIVE")};
        if (!names.isEmpty()) {
            const QString sql = QStringLiteral("LOCK TABLE %1 IN %2 MODE%3")
                                    .arg(names.join(QStringLiteral(", ")), modes[int(kind)],
                                         wait ? QString() : QStringLiteral(" NOWAIT"));
            // Sent straight, so a lock not had is told by its state (55P03).
            StatementHandle st;
            if (!executeDirect(sql, {}, st.h)) rawExec(sql);
        }
    } catch (const MirlError&) {
        rollbackTransaction();
        throw;
    }
}

MirlError OdbcEngine::odbcError(int handleType, Handle handle, const QString& sql) const {
    SQLWCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRecW(SQLSMALLINT(handleType), handle, 1, state, &native, text, 1023, &len);
    return error(QSqlError(QString(), QString::fromUtf16(reinterpret_cast<const char16_t*>(text)),
                           QSqlError::StatementError,
                           QString::fromUtf16(reinterpret_cast<const char16_t*>(state))),
                 sql);
}

int OdbcEngine::exec(const QString& sql, const QVariantList& values) {
    beforeStatement();
    StatementHandle st;
    if (!executeDirect(sql, values, st.h)) return run(sql, values).numRowsAffected();
    SQLLEN changed = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(st.h, &changed))) changed = -1;
    return int(changed);
}

int OdbcEngine::forEachRow(const QString& sql, const QVariantList& values,
                           const std::function<bool(const QVariantList& row)>& take) {
    beforeStatement();
    int handed = 0;
    StatementHandle st;
    if (executeDirect(sql, values, st.h)) {
        SQLSMALLINT n = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(st.h, &n))) throw odbcError(SQL_HANDLE_STMT, st.h, sql);
        QList<int> kinds(n);
        for (SQLSMALLINT i = 0; i < n; ++i) {
            int sqlType = 0;
            describeColumn(st.h, i + 1, sql, nullptr, sqlType);
            kinds[i] = readKind(sqlType, true);
        }
        fetchRows(st.h, kinds, sql, [&](QVariantList& row) {
            // Dates as the driver's reader gives them.
            for (qsizetype i = 0; i < kinds.size(); ++i)
                if (kinds[i] == QMetaType::QDateTime && !row[i].isNull()) {
                    const QDateTime dt = SqlDialect::toDateTime(row[i]);
                    if (dt.isValid()) row[i] = dt;
                }
            ++handed;
            const bool more = take(row);
            if (closed_) st.h = SQL_NULL_HANDLE; // freed with the connection
            return more && !closed_;
        });
        return handed;
    }
    QSqlQuery q = run(sql, values);
    const int n = q.record().count();
    QVariantList row;
    while (q.next()) {
        row.clear();
        for (int i = 0; i < n; ++i)
            row.append(q.value(i));
        ++handed;
        if (!take(row)) break;
    }
    if (q.lastError().isValid()) throw error(q.lastError(), sql);
    return handed;
}

Recordset OdbcEngine::query(const QString& sql, const QVariantList& values) {
    beforeStatement();
    QList<FieldInfo> fields;
    QStringList tables;
    QList<QVariantList> rows;
    QList<bool> dates;
    if (!directQuery(sql, values, fields, &tables, rows, dates)) return driverQuery(sql, values);
    for (int i = 0; i < fields.size(); ++i) {
        if (!tables[i].isEmpty()) takeDeclaredSize(fields[i], cachedColumns(tables[i]));
    }
    fillExpressionTypes(fields, rows);
    return Recordset(std::move(fields), std::move(rows), std::move(dates));
}

// A value only the driver binds: its prepared statement, and its rows.
Recordset OdbcEngine::driverQuery(const QString& sql, const QVariantList& values) {
    QSqlQuery q = run(sql, values);
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QList<FieldInfo> fields;
    fields.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QSqlField f = rec.field(i);
        FieldInfo fi;
        fi.name = f.name();
        fi.type = odbcTypeOf(f.typeID());
        fi.definedSize = byteSizeOf(fi.type);
        if (fi.definedSize == 0) fi.definedSize = qMax(0, f.length());
        if (!f.tableName().isEmpty() && (fi.type == type::VarWChar || fi.type == type::LongVarWChar)) {
            takeDeclaredSize(fi, cachedColumns(f.tableName()));
        }
        fields.append(fi);
    }
    QList<QVariantList> rows;
    QList<bool> dates;
    if (!driverRows(q, sql, rows, dates)) {
        while (q.next()) {
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row.append(q.value(i));
            rows.append(std::move(row));
        }
        if (q.lastError().isValid()) throw error(q.lastError(), sql);
    }
    fillExpressionTypes(fields, rows);
    return Recordset(std::move(fields), std::move(rows), std::move(dates));
}

void OdbcEngine::startTransaction() {
    QSqlDatabase db = this->db();
    if (!db.transaction()) throw error(db.lastError());
}

void OdbcEngine::commitTransaction() {
    QSqlDatabase db = this->db();
    if (!db.commit()) throw error(db.lastError());
}

void OdbcEngine::rollbackTransaction() {
    QSqlDatabase db = this->db();
    if (!db.rollback()) throw error(db.lastError());
}

// A prepared statement costs the server three round trips (describe,
// execute, and freeing the named plan); executed directly with its values
// bound it costs one, the values still sent apart from the text.
bool OdbcEngine::executeDirect(const QString& sql, const QVariantList& values, Handle& st) {
    std::vector<BoundValue> bound(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!bindAs(bindable(values[i]), bound[size_t(i)])) return false;
    SQLHANDLE hdbc = connectionHandle();
    if (!hdbc) return false;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &st))) {
        st = SQL_NULL_HANDLE;
        throw odbcError(SQL_HANDLE_DBC, hdbc, sql);
    }
    for (size_t i = 0; i < bound.size(); ++i) {
        BoundValue& b = bound[i];
        const SQLRETURN r =
            SQLBindParameter(st, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType, b.size, b.digits,
                             b.data.data(), SQLLEN(b.data.size()), &b.length);
        if (!SQL_SUCCEEDED(r)) throw odbcError(SQL_HANDLE_STMT, st, sql);
    }
    QString text = sql;
    const SQLRETURN r = SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size()));
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) throw odbcError(SQL_HANDLE_STMT, st, sql);
    forgetColumnsAfter(sql);
    return true;
}

bool OdbcEngine::directQuery(const QString& sql, const QVariantList& values, QList<FieldInfo>& fields,
                             QStringList* tables, QList<QVariantList>& rows, QList<bool>& dates) {
    StatementHandle st;
    if (!executeDirect(sql, values, st.h)) return false;
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(st.h, &n))) throw odbcError(SQL_HANDLE_STMT, st.h, sql);
    QList<int> kinds(n);
    fields.reserve(n);
    for (SQLSMALLINT i = 0; i < n; ++i) {
        QString table;
        int sqlType = 0;
        fields.append(describeColumn(st.h, i + 1, sql, tables ? &table : nullptr, sqlType));
        if (tables) tables->append(table);
        kinds[i] = readKind(sqlType, true);
    }
    fetchRows(st.h, kinds, sql, rows, dates);
    return true;
}

FieldInfo OdbcEngine::describeColumn(Handle st, int column, const QString& sql, QString* table,
                                     int& sqlType) const {
    SQLWCHAR name[256] = {0};
    SQLSMALLINT nameLength = 0, columnType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(st, SQLUSMALLINT(column), name, 256, &nameLength, &columnType, &size,
                                       &digits, &nullable)))
        throw odbcError(SQL_HANDLE_STMT, st, sql);
    sqlType = columnType;
    FieldInfo fi;
    fi.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), qMin<qsizetype>(nameLength, 255));
    fi.type = odbcTypeOf(columnType);
    fi.definedSize = byteSizeOf(fi.type);
    if (fi.definedSize == 0) fi.definedSize = size == 0 ? 0 : int(size);
    if (table && (fi.type == type::VarWChar || fi.type == type::LongVarWChar)) {
        SQLWCHAR text[256] = {0};
        SQLSMALLINT length = 0;
        if (SQLColAttributeW(st, SQLUSMALLINT(column), SQL_DESC_BASE_TABLE_NAME, text, sizeof text, &length,
                             nullptr) == SQL_SUCCESS)
            *table = QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                                        qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 255));
    }
    return fi;
}

} // namespace mirl::db
