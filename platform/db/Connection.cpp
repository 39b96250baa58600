#include "platform/db/Connection.h"

#include "platform/base/MirlError.h"
#include "platform/db/CaseFold.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDb, "mirl.db", QtInfoMsg)

namespace mirl::db {

namespace {

QAtomicInteger<quint64> g_connectionCounter;

const QString kSourceSQLite = QStringLiteral("SQLite");
const QString kSourceOdbc = QStringLiteral("ODBC");
// The base tables of the current schema the user may reach, as
// information_schema.tables lists them, without planning that view.
const QString kServerTables = QStringLiteral(
    "c.relkind IN ('r', 'p') AND c.relnamespace = current_schema()::regnamespace "
    "AND (pg_has_role(c.relowner, 'USAGE') "
    "OR has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') "
    "OR has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES'))");
// takeStatement's answer to a text holding a second statement.
constexpr int kMoreThanOneStatement = -1;

bool isDateTypeName(const QString& upper) {
    return upper.startsWith(QLatin1String("DATE")) || upper.startsWith(QLatin1String("SMALLDATETIME")) ||
           upper.startsWith(QLatin1String("TIMESTAMP")) || upper.startsWith(QLatin1String("TIME"));
}

// Type number and declared size from an SQLite declared type ("VARCHAR(50) COLLATE NOCASE").
QPair<int, int> parseSqliteType(const QString& declared) {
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

// Every result asks for each column's type: the few declared types of a
// schema are parsed once per thread.
QPair<int, int> sqliteTypeOf(const QString& declared) {
    thread_local QHash<QString, QPair<int, int>> known;
    if (const auto it = known.constFind(declared); it != known.constEnd()) return *it;
    if (known.size() > 256) known.clear();
    return *known.insert(declared, parseSqliteType(declared));
}

// Type number and size from a PostgreSQL catalog type.
QPair<int, int> postgresTypeOf(const QString& udt, int charMax) {
    const QString t = udt.toLower();
    if (t == QLatin1String("int4")) return {type::Integer, 4};
    if (t == QLatin1String("int2")) return {type::SmallInt, 2};
    if (t == QLatin1String("int8")) return {type::BigInt, 8};
    if (t == QLatin1String("float8")) return {type::Double, 8};
    if (t == QLatin1String("float4")) return {type::Single, 4};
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

int typeOfValue(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return type::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return type::Integer;
    case QMetaType::Double:
        return type::Double;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return type::Date;
    case QMetaType::QByteArray:
        return type::LongVarBinary;
    case QMetaType::Bool:
        return type::Boolean;
    default:
        return type::VarWChar;
    }
}

int byteSizeOf(int t) {
    switch (t) {
    case type::Integer:
        return 4;
    case type::SmallInt:
    case type::Boolean:
        return 2;
    case type::TinyInt:
        return 1;
    case type::BigInt:
    case type::Double:
    case type::Date:
        return 8;
    case type::DBTimeStamp:
        return 16;
    default:
        return 0;
    }
}

// Columns of expressions have no declared type: take it from the values.
// `at(row, field)` reads a value of the result's `rowCount` rows.
template <class At> void fillExpressionTypes(QList<FieldInfo>& fields, qsizetype rowCount, const At& at) {
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].type != type::Empty) continue;
        fields[i].type = type::VarWChar;
        for (qsizetype r = 0; r < rowCount; ++r) {
            const QVariant& v = at(r, i);
            if (!v.isNull()) {
                fields[i].type = typeOfValue(v);
                break;
            }
        }
        fields[i].definedSize = byteSizeOf(fields[i].type);
    }
}

void fillExpressionTypes(QList<FieldInfo>& fields, const QList<QVariantList>& rows) {
    fillExpressionTypes(fields, rows.size(), [&rows](qsizetype r, int i) -> const QVariant& { return rows[r][i]; });
}

// unicode_lower(text): the text with every letter folded as on the server.
void lowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const std::string folded = foldUtf8(reinterpret_cast<const char*>(text), size_t(n));
    sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

int compareFolded(void*, int n1, const void* a, int n2, const void* b) {
    return compareFoldedUtf8(static_cast<const char*>(a), size_t(n1), static_cast<const char*>(b), size_t(n2));
}

// The function and the collation every embedded connection knows; false
// when SQLite refused them.
bool registerCaseFolding(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, kFoldFunction, 1, flags, nullptr, lowerFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
           sqlite3_create_collation_v2(db, kFoldCollation, SQLITE_UTF8, nullptr, compareFolded, nullptr) ==
               SQLITE_OK;
}

} // namespace

struct Connection::Impl {
    QString name = QStringLiteral("mirl-db-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1);
    QString connStr;
    bool embedded = false;
    bool open = false;
    const SqlDialect* dialect = nullptr;
    int depth = 0;
    QString dbName;
    QHash<QString, QList<ColumnInfo>> columnCache;
    // The embedded kind's schema version the cached columns were read at.
    qint64 columnsVersion = -1;
    // Embedded statements kept prepared, by their text, while not in use: a
    // folder's lists are read again and again, and parsing a statement costs
    // about as much as reading a short result.
    // The least recently given back goes first when the list is full.
    struct IdleStatement {
        sqlite3_stmt* st = nullptr;
        quint64 lastUse = 0;
    };
    QHash<QString, IdleStatement> idleStatements;
    quint64 statementUses = 0;
    // ReadTogether: how many live, whether their read transaction is open,
    // and the event loop's turn that ends it.
    int readers = 0;
    bool readTransaction = false;
    bool releasePosted = false;
    QObject releaseContext;

    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    QString source() const { return embedded ? kSourceSQLite : kSourceOdbc; }

    MirlError error(const QSqlError& e, const QString& sql = QString()) const;
    MirlError closedError() const {
        return MirlError(err::ObjectClosed, QStringLiteral("Connection"),
                         QStringLiteral("Operation is not allowed when the object is closed."));
    }
    void requireOpen() const {
        if (!open) throw closedError();
    }
    // Forgets a database that did not open and throws why.
    [[noreturn]] void failOpen(QSqlDatabase& db);
    // Leaves one transaction level; throws when none is active.
    void leaveLevel();
    QSqlQuery run(const QString& sql, const QVariantList& values, bool forwardOnly = true);
    sqlite3* sqliteHandle() const;
    bool odbcRows(QSqlQuery& q, const QString& sql, QList<QVariantList>& rows, QList<bool>& dates);
    void readOdbcRows(SQLHANDLE stmt, const QList<int>& kinds, const QString& sql, QList<QVariantList>& rows,
                      QList<bool>& dates);
    MirlError odbcError(SQLSMALLINT handleType, SQLHANDLE handle, const QString& sql) const;
    // A statement on the server kind executed straight through ODBC; false,
    // with nothing sent, for a value of a type bound only by the driver.
    // `tables`, when given, gets each text column's table, where the driver
    // names one (asking costs the driver a catalog query per table).
    bool directQuery(const QString& sql, const QVariantList& values, QList<FieldInfo>& fields, QStringList* tables,
                     QList<QVariantList>& rows, QList<bool>& dates);
    // The rows of a catalog query on the server kind, in one round trip
    // where its values allow.
    QList<QVariantList> serverRows(const QString& sql, const QVariantList& values);
    // A query on the embedded kind through SQLite's own API; `take` gets
    // each row. Returns the result's fields (name and declared type).
    // With `cells`, every row's values go there one after the other instead.
    QList<FieldInfo> sqliteRows(const QString& sql, const QVariantList& values, QList<bool>& storedDates,
                                const std::function<bool(QVariantList&)>& take, QList<QVariant>* cells = nullptr);
    QVariant bindable(const QVariant& v) const;
    void rawExec(const QString& sql);
    // The cached columns go when this connection changes the schema.
    void forgetColumnsAfter(const QString& sql);
    // A prepared statement for `sql`, kept for the next caller by giveBack.
    sqlite3_stmt* takeStatement(sqlite3* h, const QString& sql, int& rc);
    void giveBack(const QString& sql, sqlite3_stmt* st);
    void finalizeStatements();
    // A cached statement of no values and no rows (BEGIN, COMMIT).
    int stepOnce(sqlite3* h, const QString& sql);
    void startReads(sqlite3* h);
    void endReads();
    qint64 sqliteSchemaVersion();
};

void Connection::Impl::forgetColumnsAfter(const QString& sql) {
    // Most statements are not DDL: the first letter tells without the pattern.
    const QStringView text = QStringView(sql).trimmed();
    if (text.isEmpty() || !QStringLiteral("CAD").contains(text.front().toUpper())) return;
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (ddl.match(sql).hasMatch()) columnCache.clear();
}

sqlite3_stmt* Connection::Impl::takeStatement(sqlite3* h, const QString& sql, int& rc) {
    rc = SQLITE_OK;
    // Taken out while in use: a caller reading rows that runs the same
    // statement again gets a second one.
    if (sqlite3_stmt* st = idleStatements.take(sql).st) return st;
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    rc = sqlite3_prepare_v3(h, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
    // One statement at a time, as the driver runs them: a second one is
    // refused, never silently left out.
    if (rc == SQLITE_OK && tail && !QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty()) {
        sqlite3_finalize(st);
        st = nullptr;
        rc = kMoreThanOneStatement;
    }
    return st;
}

void Connection::Impl::giveBack(const QString& sql, sqlite3_stmt* st) {
    if (!st) return;
    // Reset, it holds no lock and no read transaction.
    sqlite3_reset(st);
    constexpr qsizetype kKept = 32;
    if (!open || idleStatements.contains(sql)) {
        sqlite3_finalize(st);
        return;
    }
    if (idleStatements.size() >= kKept) {
        // Not any one: the statements of a folder load came back to be
        // parsed again on every load once others had filled the list.
        auto oldest = idleStatements.begin();
        for (auto it = idleStatements.begin(); it != idleStatements.end(); ++it)
            if (it->lastUse < oldest->lastUse) oldest = it;
        sqlite3_finalize(oldest->st);
        idleStatements.erase(oldest);
    }
    idleStatements.insert(sql, {st, ++statementUses});
}

void Connection::Impl::finalizeStatements() {
    for (const IdleStatement& idle : std::as_const(idleStatements))
        sqlite3_finalize(idle.st);
    idleStatements.clear();
}

int Connection::Impl::stepOnce(sqlite3* h, const QString& sql) {
    int rc = SQLITE_OK;
    sqlite3_stmt* st = takeStatement(h, sql, rc);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    giveBack(sql, st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void Connection::Impl::startReads(sqlite3* h) {
    // Failing, the reads simply go one by one.
    if (stepOnce(h, QStringLiteral("BEGIN")) != SQLITE_OK) return;
    readTransaction = true;
    // Only a thread's own event loop may end it; elsewhere the scope does.
    if (releasePosted || releaseContext.thread() != QThread::currentThread()) return;
    releasePosted = true;
    QMetaObject::invokeMethod(
        &releaseContext,
        [this] {
            releasePosted = false;
            endReads();
        },
        Qt::QueuedConnection);
}

void Connection::Impl::endReads() {
    if (!readTransaction) return;
    readTransaction = false;
    sqlite3* h = sqliteHandle();
    if (!h || sqlite3_get_autocommit(h)) return;
    if (stepOnce(h, QStringLiteral("COMMIT")) != SQLITE_OK) {
        qCWarning(lcDb) << "ending the shared reads failed:" << sqlite3_errmsg(h);
        stepOnce(h, QStringLiteral("ROLLBACK"));
    }
}

// Every change of the schema, by any connection, raises it.
qint64 Connection::Impl::sqliteSchemaVersion() {
    qint64 version = -1;
    QList<bool> dates;
    sqliteRows(QStringLiteral("PRAGMA schema_version"), {}, dates, [&version](QVariantList& row) {
        version = row.value(0).toLongLong();
        return false;
    });
    return version;
}

MirlError Connection::Impl::error(const QSqlError& e, const QString& sql) const {
    const QString native = e.nativeErrorCode();
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    long number = err::CommandError;
    if (!embedded) {
        // psqlODBC wraps the server's message: "ERROR: <message>;\nError while executing the query".
        static const QRegularExpression wrapper(QStringLiteral(";?\\s*Error while executing the query$"));
        text.remove(wrapper);
        if (text.startsWith(QLatin1String("ERROR:"))) text = text.mid(6).trimmed();
    }
    if (embedded) {
        const int code = native.toInt();
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("no such table")))
            number = err::TableNotFound;
        else if ((code & 0xff) == SQLITE_CONSTRAINT || lower.contains(QLatin1String("constraint failed")))
            number = err::IntegrityViolation;
        else if (code != 0 && (code & 0xff) != SQLITE_ERROR && (code & 0xff) != SQLITE_MISUSE)
            number = err::ProviderFailure; // busy, locked, I/O, not a database ...
    } else {
        // The driver gives SQLSTATEs; the PostgreSQL one is in the message too.
        const QString all = native + QLatin1Char(' ') + text;
        static const QRegularExpression missingTable(QStringLiteral("\\b(42P01|42S02)\\b"));
        static const QRegularExpression integrity(QStringLiteral("\\b23[0-9A-Z]{3}\\b"));
        static const QRegularExpression denied(QStringLiteral("\\b42501\\b"));
        static const QRegularExpression connection(
            QStringLiteral("\\b(08[0-9A-Z]{3}|28[0-9A-Z]{3}|IM[0-9]{3})\\b"));
        if (missingTable.match(all).hasMatch() ||
            (text.contains(QLatin1String("relation \"")) && text.contains(QLatin1String("does not exist"))))
            number = err::TableNotFound;
        else if (integrity.match(all).hasMatch() || text.contains(QLatin1String("violates")))
            number = err::IntegrityViolation;
        else if (denied.match(all).hasMatch() || text.startsWith(QLatin1String("permission denied")))
            number = err::PermissionDenied;
        else if (connection.match(all).hasMatch() || e.type() == QSqlError::ConnectionError)
            number = err::ProviderFailure;
    }
    if (!sql.isEmpty()) qCDebug(lcDb) << "failed:" << sql << text;
    return MirlError(number, source(), text.isEmpty() ? QStringLiteral("Unknown database error.") : text);
}

namespace {

// Why the system will not let the database file be opened (or made), in its
// words; "" when it would.
QString openRefusal(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    int e = errno;
    // A file to be made: the folder decides.
    if (e == ENOENT &&
        ::access(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), W_OK | X_OK) != 0)
        e = errno;
    return QString::fromLocal8Bit(std::strerror(e));
}

} // namespace

void Connection::Impl::failOpen(QSqlDatabase& db) {
    MirlError e = error(db.lastError());
    if (embedded) {
        // The engine's words name neither the file nor the reason.
        const QString file = db.databaseName();
        const QString why = openRefusal(file);
        e = MirlError(e.number(), e.source(),
                      QStringLiteral("%1 %2%3").arg(e.description(), file,
                                                    why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        qCWarning(lcDb).noquote() << e.description();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    // The server's refusals of a login name or password, whatever state the
    // driver files them under.
    static const QRegularExpression refused(
        QStringLiteral("\\b28(000|P01)\\b|password authentication failed|Peer authentication failed|"
                       "no password supplied|FATAL:\\s+role \"[^\"]*\" does not exist"));
    const bool login = !embedded && refused.match(e.description()).hasMatch();
    throw MirlError(login ? err::LoginFailed : err::ProviderFailure, e.source(), e.description());
}

void Connection::Impl::leaveLevel() {
    requireOpen();
    if (depth == 0)
        throw MirlError(err::ProviderFailure, source(), QStringLiteral("No transaction is active."));
    --depth;
}

QVariant Connection::Impl::bindable(const QVariant& v) const {
    const int id = v.metaType().id();
    if (!v.isValid()) return QVariant(QMetaType::fromType<QString>());
    if (id == QMetaType::QDateTime) return dialect->dateValue(v.toDateTime());
    if (id == QMetaType::QDate) return dialect->dateValue(v.toDate());
    if (id == QMetaType::Bool) return QVariant(v.toBool() ? 1 : 0);
    return v;
}

QSqlQuery Connection::Impl::run(const QString& sql, const QVariantList& values, bool forwardOnly) {
    requireOpen();
    QSqlQuery q(db());
    q.setForwardOnly(forwardOnly);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        if (!q.prepare(sql)) throw error(q.lastError(), sql);
        for (const QVariant& v : values)
            q.addBindValue(bindable(v));
        ok = q.exec();
    }
    if (!ok) throw error(q.lastError(), sql);
    forgetColumnsAfter(sql);
    return q;
}

sqlite3* Connection::Impl::sqliteHandle() const {
    const QVariant h = db().driver()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) return *static_cast<sqlite3* const*>(h.constData());
    return nullptr;
}

// The driver's row cache turns every value into UTF-16 and into a QVariant
// twice over, which costs a folder of a thousand documents more than the
// query itself: rows are read here straight from the statement, the values
// typed as the driver types them.
QList<FieldInfo> Connection::Impl::sqliteRows(const QString& sql, const QVariantList& values,
                                              QList<bool>& storedDates,
                                              const std::function<bool(QVariantList&)>& take,
                                              QList<QVariant>* cells) {
    requireOpen();
    sqlite3* h = sqliteHandle();
    if (!h) throw MirlError(err::ProviderFailure, kSourceSQLite, QStringLiteral("The database is not open."));
    const auto fail = [&](int code) {
        return error(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                               QString::number(code)),
                     sql);
    };
    int rc = SQLITE_OK;
    sqlite3_stmt* st = takeStatement(h, sql, rc);
    if (rc == kMoreThanOneStatement)
        throw MirlError(err::CommandError, kSourceSQLite,
                        QStringLiteral("Unable to execute multiple statements at a time"));
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw fail(rc);
    }
    const auto lease = qScopeGuard([&] { giveBack(sql, st); });
    if (readers > 0) {
        if (!sqlite3_stmt_readonly(st))
            endReads();
        else if (!readTransaction && depth == 0 && sqlite3_get_autocommit(h))
            startReads(h);
    }
    if (sqlite3_bind_parameter_count(st) != values.size())
        throw MirlError(err::CommandError, kSourceSQLite, QStringLiteral("Parameter count mismatch"));
    for (int i = 0; i < values.size(); ++i) {
        const QVariant v = bindable(values[i]);
        // A null text is a NULL, as the driver binds it for a single value.
        const bool null = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
        switch (null ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(st, i + 1);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK) throw fail(rc);
    }
    // The first step comes before the columns are read: a statement made
    // before another connection changed the table is made again by the
    // step, with the table's columns as they are now.
    rc = sqlite3_step(st);
    const int n = sqlite3_column_count(st);
    QList<FieldInfo> fields;
    fields.reserve(n);
    storedDates.fill(false, n);
    for (int i = 0; i < n; ++i) {
        FieldInfo fi;
        // As the driver names them: without double quotes.
        fi.name = QString::fromUtf8(sqlite3_column_name(st, i)).remove(QLatin1Char('"'));
        const char* decl = sqlite3_column_decltype(st, i);
        const auto t = sqliteTypeOf(decl ? QString::fromUtf8(decl) : QString());
        fi.type = t.first;
        fi.definedSize = t.second;
        storedDates[i] = fi.type == type::Date;
        fields.append(fi);
    }
    QVariantList single;
    QVariantList& row = cells ? *cells : single;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        if (!cells) {
            row.clear();
            row.reserve(n);
        }
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                row.append(QVariant(qint64(sqlite3_column_int64(st, i))));
                break;
            case SQLITE_FLOAT:
                row.append(QVariant(sqlite3_column_double(st, i)));
                break;
            case SQLITE_BLOB:
                row.append(QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                               sqlite3_column_bytes(st, i))));
                break;
            case SQLITE_NULL:
                row.append(QVariant(QMetaType::fromType<QString>()));
                break;
            default: {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row.append(QVariant(QString::fromUtf8(t, sqlite3_column_bytes(st, i))));
            }
            }
        }
        if (!cells && !take(row)) return fields;
    }
    if (rc != SQLITE_DONE) throw fail(rc);
    forgetColumnsAfter(sql);
    return fields;
}

namespace {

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
// from where it stands just the same; false for a type sent in some other
// way. (Bound as a number, the driver would write a cast into the text.)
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
    default:
        return false;
    }
    b.cType = SQL_C_WCHAR;
    b.sqlType = text.size() > 254 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    b.data = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    b.length = null ? SQL_NULL_DATA : SQLLEN(b.data.size());
    return true;
}

// A timestamp in the stored form ("2024-01-02 03:04:05.123"), to the
// millisecond. Written by hand: formatting a thousand dated rows through
// the C library costs more than reading them.
QString timestampText(const SQL_TIMESTAMP_STRUCT& t) {
    if (t.year < 0 || t.year > 9999) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", int(t.year), unsigned(t.month),
                      unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second),
                      unsigned(t.fraction / 1000000));
        return QString::fromLatin1(text);
    }
    char16_t out[23];
    const auto put = [&out](int at, unsigned value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            out[i] = char16_t(u'0' + value % 10);
    };
    put(0, unsigned(t.year), 4);
    out[4] = u'-';
    put(5, t.month % 100, 2);
    out[7] = u'-';
    put(8, t.day % 100, 2);
    out[10] = u' ';
    put(11, t.hour % 100, 2);
    out[13] = u':';
    put(14, t.minute % 100, 2);
    out[16] = u':';
    put(17, t.second % 100, 2);
    out[19] = u'.';
    put(20, unsigned(t.fraction / 1000000) % 1000, 3);
    return QString(reinterpret_cast<const QChar*>(out), 23);
}

// How a result column of ODBC type `sqlType` is read, typed as the driver's
// own reader types it.
int readKind(int sqlType, bool everyType) {
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return QMetaType::Int;
    case SQL_BIGINT:
        return QMetaType::LongLong;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return QMetaType::QString;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return QMetaType::QDateTime;
    default:
        break;
    }
    if (!everyType) return QMetaType::UnknownType;
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
        return QMetaType::Int;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return QMetaType::Double;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return QMetaType::QDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return QMetaType::QTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

} // namespace

// The server kind's rows, read from the driver's statement as the driver's
// row reader would read them, each value typed as it types them; date and
// time values are kept as text and become dates when read (the driver makes
// a date of every value, asking the system for the time zone each time).
// False, with nothing read, for a result with a column of another type,
// which the driver's reader then reads.
bool Connection::Impl::odbcRows(QSqlQuery& q, const QString& sql, QList<QVariantList>& rows, QList<bool>& dates) {
    const QVariant h = q.result()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return false;
    SQLHANDLE stmt = *static_cast<const SQLHANDLE*>(h.constData());
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QList<int> kinds(n);
    for (int i = 0; i < n; ++i) {
        kinds[i] = readKind(rec.field(i).typeID(), false);
        if (kinds[i] == QMetaType::UnknownType) return false;
    }
    readOdbcRows(stmt, kinds, sql, rows, dates);
    return true;
}

MirlError Connection::Impl::odbcError(SQLSMALLINT handleType, SQLHANDLE handle, const QString& sql) const {
    SQLWCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRecW(handleType, handle, 1, state, &native, text, 1023, &len);
    return error(QSqlError(QString(), QString::fromUtf16(reinterpret_cast<const char16_t*>(text)),
                           QSqlError::StatementError, QString::fromUtf16(reinterpret_cast<const char16_t*>(state))),
                 sql);
}

namespace {

// The C type a value of `kind` is fetched as, and the bytes it takes; 0
// for the kinds read by length (texts, byte arrays).
struct FetchedAs {
    SQLSMALLINT cType;
    SQLLEN width;
};

FetchedAs fetchedAs(int kind) {
    switch (kind) {
    case QMetaType::Int:
        return {SQL_C_SLONG, sizeof(SQLINTEGER)};
    case QMetaType::LongLong:
        return {SQL_C_SBIGINT, sizeof(SQLBIGINT)};
    case QMetaType::Double:
        return {SQL_C_DOUBLE, sizeof(SQLDOUBLE)};
    case QMetaType::QDate:
        return {SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)};
    case QMetaType::QTime:
        return {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)};
    case QMetaType::QDateTime:
        return {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)};
    case QMetaType::QByteArray:
        return {SQL_C_BINARY, 0};
    default:
        return {SQL_C_WCHAR, 0};
    }
}

template <class T> T fetched(const char* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// A value of a fixed-size kind as the driver wrote it into `value`.
QVariant fixedValue(int kind, const char* value) {
    switch (kind) {
    case QMetaType::Int:
        return QVariant(int(fetched<SQLINTEGER>(value)));
    case QMetaType::LongLong:
        return QVariant(qlonglong(fetched<SQLBIGINT>(value)));
    case QMetaType::Double:
        return QVariant(double(fetched<SQLDOUBLE>(value)));
    case QMetaType::QDate: {
        const auto t = fetched<SQL_DATE_STRUCT>(value);
        return QVariant(QDate(t.year, t.month, t.day));
    }
    case QMetaType::QTime: {
        const auto t = fetched<SQL_TIME_STRUCT>(value);
        return QVariant(QTime(t.hour, t.minute, t.second));
    }
    default:
        return QVariant(timestampText(fetched<SQL_TIMESTAMP_STRUCT>(value)));
    }
}

// One value of the current row read with SQLGetData, in pieces as long as
// it takes; `column` 1-based. False when the driver failed.
bool getOdbcValue(SQLHANDLE stmt, SQLUSMALLINT column, int kind, std::vector<SQLWCHAR>& buffer, QVariant& out) {
    const FetchedAs as = fetchedAs(kind);
    SQLLEN got = 0;
    if (as.width > 0) {
        char value[sizeof(SQL_TIMESTAMP_STRUCT)] = {};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, column, as.cType, value, as.width, &got))) return false;
        out = got == SQL_NULL_DATA ? QVariant(QMetaType(kind)) : fixedValue(kind, value);
        return true;
    }
    if (kind == QMetaType::QByteArray) {
        QByteArray bytes;
        char piece[4096];
        for (;;) {
            const SQLRETURN g = SQLGetData(stmt, column, SQL_C_BINARY, piece, SQLLEN(sizeof piece), &got);
            if (g == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(g)) return false;
            if (got == SQL_NULL_DATA) {
                out = QVariant(QMetaType::fromType<QByteArray>());
                return true;
            }
            bytes.append(piece, got == SQL_NO_TOTAL || got > SQLLEN(sizeof piece) ? qsizetype(sizeof piece)
                                                                                 : qsizetype(got));
            if (g == SQL_SUCCESS) break;
        }
        out = QVariant(bytes);
        return true;
    }
    QString text;
    for (;;) {
        const SQLRETURN g =
            SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(), SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &got);
        if (g == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(g)) return false;
        if (got == SQL_NULL_DATA) {
            out = QVariant(QMetaType::fromType<QString>());
            return true;
        }
        const qsizetype room = qsizetype(buffer.size()) - 1;
        const qsizetype chars =
            got == SQL_NO_TOTAL || got / qsizetype(sizeof(SQLWCHAR)) > room ? room : got / qsizetype(sizeof(SQLWCHAR));
        text += QStringView(reinterpret_cast<const char16_t*>(buffer.data()), chars);
        if (g == SQL_SUCCESS) break;
    }
    out = QVariant(text);
    return true;
}

// A column fetched into an array of values, a row set at a time. Byte
// arrays are not bound: they are read by SQLGetData row by row, as is a
// text longer than its bound room.
struct BoundColumn {
    int kind = QMetaType::QString;
    FetchedAs as{SQL_C_WCHAR, 0};
    std::unique_ptr<char[]> values; // left uninitialized: the driver fills what is read
    std::unique_ptr<SQLLEN[]> lengths;
    bool bound() const { return kind != QMetaType::QByteArray; }
};

// Characters of a text held in the row set; longer ones are read again.
constexpr SQLLEN kBoundTextChars = 128;
// Rows fetched at once, and the most bytes their values take.
constexpr SQLULEN kRowSet = 128;
constexpr SQLLEN kRowSetBytes = 256 * 1024;

} // namespace

// Rows are fetched a row set at a time into bound arrays: the driver's
// calls per value cost more than converting the values.
void Connection::Impl::readOdbcRows(SQLHANDLE stmt, const QList<int>& kinds, const QString& sql,
                                    QList<QVariantList>& rows, QList<bool>& dates) {
    const int n = int(kinds.size());
    dates.fill(false, n);
    for (int i = 0; i < n; ++i)
        dates[i] = kinds[i] == QMetaType::QDateTime;
    const auto fail = [&] { return odbcError(SQL_HANDLE_STMT, stmt, sql); };

    std::vector<BoundColumn> columns(static_cast<size_t>(n));
    SQLLEN rowBytes = 0;
    for (int i = 0; i < n; ++i) {
        BoundColumn& c = columns[size_t(i)];
        c.kind = kinds[i];
        c.as = fetchedAs(c.kind);
        if (c.as.cType == SQL_C_WCHAR) c.as.width = (kBoundTextChars + 1) * SQLLEN(sizeof(SQLWCHAR));
        rowBytes += c.as.width + SQLLEN(sizeof(SQLLEN));
    }
    // A short result (a row, a folder's few documents) gets no more room
    // than it needs, where the driver says how many rows it holds.
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(stmt, &count))) count = -1;
    const SQLULEN most = count >= 0 ? qBound<SQLULEN>(1, SQLULEN(count), kRowSet) : kRowSet;
    const SQLULEN rowSet = qBound<SQLULEN>(1, SQLULEN(kRowSetBytes / qMax<SQLLEN>(rowBytes, 1)), most);
    SQLULEN fetchedRows = 0;
    std::vector<SQLUSMALLINT> status(rowSet);
    // The statement may be the driver's own (odbcRows): it goes back as it came.
    const auto restore = qScopeGuard([&] {
        SQLFreeStmt(stmt, SQL_UNBIND);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    });
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                      reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_BIND_BY_COLUMN)), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowSet), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetchedRows, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0)))
        throw fail();
    for (int i = 0; i < n; ++i) {
        BoundColumn& c = columns[size_t(i)];
        if (!c.bound()) continue;
        c.values.reset(new char[size_t(c.as.width) * rowSet]);
        c.lengths.reset(new SQLLEN[rowSet]);
        if (!SQL_SUCCEEDED(
                SQLBindCol(stmt, SQLUSMALLINT(i + 1), c.as.cType, c.values.get(), c.as.width, c.lengths.get())))
            throw fail();
    }

    std::vector<SQLWCHAR> buffer(256);
    for (;;) {
        const SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) throw fail();
        for (SQLULEN at = 0; at < fetchedRows; ++at) {
            if (status[at] == SQL_ROW_ERROR) throw fail();
            bool positioned = false;
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) {
                const BoundColumn& c = columns[size_t(i)];
                if (c.bound()) {
                    const SQLLEN got = c.lengths[at];
                    const char* value = c.values.get() + size_t(c.as.width) * at;
                    if (got == SQL_NULL_DATA) {
                        row.append(QVariant(QMetaType(c.kind)));
                        continue;
                    }
                    if (c.as.cType != SQL_C_WCHAR) {
                        row.append(fixedValue(c.kind, value));
                        continue;
                    }
                    if (got != SQL_NO_TOTAL && got / SQLLEN(sizeof(SQLWCHAR)) <= kBoundTextChars) {
                        const qsizetype chars = got / qsizetype(sizeof(SQLWCHAR));
                        // An empty text reads as the driver's reader reads it: a null string.
                        row.append(QVariant(chars == 0 ? QString()
                                                       : QString(reinterpret_cast<const QChar*>(value), chars)));
                        continue;
                    }
                }
                // The row set's row made current for SQLGetData.
                if (!positioned &&
                    !SQL_SUCCEEDED(SQLSetPos(stmt, SQLSETPOSIROW(at + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
                    throw fail();
                positioned = true;
                QVariant value;
                if (!getOdbcValue(stmt, SQLUSMALLINT(i + 1), c.kind, buffer, value)) throw fail();
                row.append(std::move(value));
            }
            rows.append(std::move(row));
        }
    }
}

// A prepared statement costs the server kind three round trips (describe,
// execute, and freeing the named plan); executed directly with its values
// bound it costs one, the values still sent apart from the text.
bool Connection::Impl::directQuery(const QString& sql, const QVariantList& values, QList<FieldInfo>& fields,
                                   QStringList* tables, QList<QVariantList>& rows, QList<bool>& dates) {
    requireOpen();
    std::vector<BoundValue> bound(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!bindAs(bindable(values[i]), bound[size_t(i)])) return false;
    const QVariant h = db().driver()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return false;
    SQLHANDLE hdbc = *static_cast<const SQLHANDLE*>(h.constData());
    StatementHandle st;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &st.h))) throw odbcError(SQL_HANDLE_DBC, hdbc, sql);
    for (size_t i = 0; i < bound.size(); ++i) {
        BoundValue& b = bound[i];
        const SQLRETURN r = SQLBindParameter(st.h, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType, b.size,
                                             b.digits, b.data.data(), SQLLEN(b.data.size()), &b.length);
        if (!SQL_SUCCEEDED(r)) throw odbcError(SQL_HANDLE_STMT, st.h, sql);
    }
    QString text = sql;
    const SQLRETURN r = SQLExecDirectW(st.h, reinterpret_cast<SQLWCHAR*>(text.data()), SQLINTEGER(text.size()));
    if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) throw odbcError(SQL_HANDLE_STMT, st.h, sql);
    forgetColumnsAfter(sql);
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(st.h, &n))) throw odbcError(SQL_HANDLE_STMT, st.h, sql);
    QList<int> kinds(n);
    fields.reserve(n);
    for (SQLSMALLINT i = 0; i < n; ++i) {
        SQLWCHAR name[256] = {0};
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(st.h, SQLUSMALLINT(i + 1), name, 256, &nameLength, &sqlType, &size,
                                           &digits, &nullable)))
            throw odbcError(SQL_HANDLE_STMT, st.h, sql);
        FieldInfo fi;
        fi.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), qMin<qsizetype>(nameLength, 255));
        fi.type = odbcTypeOf(sqlType);
        fi.definedSize = byteSizeOf(fi.type);
        if (fi.definedSize == 0) fi.definedSize = size == 0 ? 0 : int(size);
        QString tableName;
        if (tables && (fi.type == type::VarWChar || fi.type == type::LongVarWChar)) {
            SQLWCHAR table[256] = {0};
            SQLSMALLINT tableLength = 0;
            if (SQLColAttributeW(st.h, SQLUSMALLINT(i + 1), SQL_DESC_BASE_TABLE_NAME, table, sizeof table,
                                 &tableLength, nullptr) == SQL_SUCCESS)
                tableName = QString::fromUtf16(reinterpret_cast<const char16_t*>(table),
                                               qMin<qsizetype>(tableLength / qsizetype(sizeof(SQLWCHAR)), 255));
        }
        fields.append(fi);
        if (tables) tables->append(tableName);
        kinds[i] = readKind(sqlType, true);
    }
    readOdbcRows(st.h, kinds, sql, rows, dates);
    return true;
}

QList<QVariantList> Connection::Impl::serverRows(const QString& sql, const QVariantList& values) {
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
    if (q.lastError().isValid()) throw error(q.lastError(), sql);
    return rows;
}

void Connection::Impl::rawExec(const QString& sql) {
    QSqlQuery q(db());
    if (!q.exec(sql)) throw error(q.lastError(), sql);
}

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::~Connection() {
    // A destructor may not throw: a failed close is only logged.
    try {
        close();
    } catch (...) {
        qCWarning(lcDb) << "closing the connection failed:"
                        << currentError(QStringLiteral("Connection"), QStringLiteral("Unknown failure")).description();
    }
}

void Connection::open(const QString& connectionString) {
    close();
    const ConnectionString cs(connectionString);
    d->connStr = connectionString;
    if (cs.isEmbedded()) {
        const QString file = cs.embeddedFile();
        if (file.isEmpty())
            throw MirlError(err::ProviderFailure, kSourceSQLite,
                            QStringLiteral("The connection string names no database file."));
        if (!QFileInfo(file).isFile())
            throw MirlError(err::ProviderFailure, kSourceSQLite,
                            QStringLiteral("Could not find file '%1'.").arg(file));
        openEmbedded(file, false);
        d->connStr = connectionString;
        return;
    }

    d->embedded = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), d->name);
        if (!db.isValid()) {
            QSqlDatabase::removeDatabase(d->name);
            throw MirlError(err::ProviderFailure, kSourceOdbc,
                            QStringLiteral("The ODBC database driver is not installed."));
        }
        db.setDatabaseName(connectionString);
        if (!db.open()) d->failOpen(db);
        // The dialect follows the DBMS the driver reports.
        QString dbms;
        const QVariant h = db.driver()->handle();
        // The driver hands out its ODBC connection handle (SQLHANDLE, a void*).
        if (h.isValid() && (qstrcmp(h.typeName(), "SQLHANDLE") == 0 || qstrcmp(h.typeName(), "void*") == 0)) {
            SQLHANDLE hdbc = *static_cast<const SQLHANDLE*>(h.constData());
            SQLCHAR buf[256] = {0};
            SQLSMALLINT len = 0;
            if (SQL_SUCCEEDED(SQLGetInfo(hdbc, SQL_DBMS_NAME, buf, sizeof(buf), &len)))
                dbms = QString::fromUtf8(reinterpret_cast<const char*>(buf));
        }
        if (dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive)) {
            d->dialect = &SqlDialect::postgres();
        } else if (dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive)) {
            d->dialect = &SqlDialect::sqlite();
        } else {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(d->name);
            throw MirlError(
                err::ProviderFailure, kSourceOdbc,
                QStringLiteral("The database server \"%1\" is not supported; use PostgreSQL.").arg(dbms));
        }
    }
    d->open = true;
    d->dbName = cs.value(QStringLiteral("Database"));
    if (d->dialect->isPostgres()) {
        try {
            d->dbName = scalar(QStringLiteral("SELECT current_database()")).toString();
        } catch (const MirlError&) {
        }
    }
    qCDebug(lcDb) << "opened" << d->name << kind() << d->dbName;
}

void Connection::openEmbedded(const QString& file, bool create) {
    close();
    if (!create && !QFileInfo(file).isFile())
        throw MirlError(err::ProviderFailure, kSourceSQLite,
                        QStringLiteral("Could not find file '%1'.").arg(file));
    d->embedded = true;
    d->dialect = &SqlDialect::sqlite();
    d->connStr = ConnectionString::forSQLiteFile(file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) d->failOpen(db);
    }
    d->open = true;
    d->dbName = file;
    {
        const QVariant h = d->db().driver()->handle();
        sqlite3* handle = nullptr;
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            handle = *static_cast<sqlite3* const*>(h.constData());
        // Double quotes name a column only: a misspelt quoted field name is an
        // error, as on the server, rather than a text constant.
        if (handle) sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        // Letter case folds as on the server, for every letter.
        if (!handle || !registerCaseFolding(handle)) {
            close();
            throw MirlError(err::ProviderFailure, kSourceSQLite,
                            QStringLiteral("'%1' cannot be opened: the text comparison functions could not be "
                                           "set up.")
                                .arg(file));
        }
    }
    try {
        // A file that is not a database fails here rather than at the first query.
        d->rawExec(QStringLiteral("PRAGMA schema_version"));
    } catch (const MirlError& e) {
        close();
        throw MirlError(err::ProviderFailure, e.source(),
                        QStringLiteral("'%1' is not a database file: %2").arg(file, e.description()));
    }
    try {
        // A committed transaction survives a power cut: FULL syncs the
        // rollback journal and the file at each commit, EXTRA also the
        // folder once the journal is deleted (the commit itself), without
        // which the journal may come back and undo the commit. A
        // write-ahead log would need two more files beside the database,
        // a copy of the file alone being incomplete.
        d->rawExec(QStringLiteral("PRAGMA synchronous = EXTRA"));
    } catch (const MirlError& e) {
        qCWarning(lcDb) << "sync level not set for" << file << e.description();
    }
}

void Connection::close() {
    if (!d->open) return;
    d->endReads();
    // The driver cannot close a database with statements still prepared.
    d->finalizeStatements();
    {
        QSqlDatabase db = d->db();
        if (d->depth > 0) {
            qCWarning(lcDb) << "closing with an open transaction; rolled back";
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(d->name);
    d->open = false;
    d->depth = 0;
    d->columnCache.clear();
    d->columnsVersion = -1;
    d->dialect = nullptr;
    d->dbName.clear();
}

bool Connection::isOpen() const {
    return d->open;
}

QString Connection::kind() const {
    if (!d->open) return QString();
    return d->embedded ? QStringLiteral("ACCESS") : QStringLiteral("SQL");
}

const SqlDialect& Connection::dialect() const {
    d->requireOpen();
    return *d->dialect;
}

const QString& Connection::connectionString() const {
    return d->connStr;
}

QString Connection::databaseName() const {
    return d->open ? d->dbName : QString();
}

int Connection::exec(const QString& sql, const QVariantList& values) {
    if (d->embedded) {
        QList<bool> dates;
        d->sqliteRows(sql, values, dates, [](QVariantList&) { return true; });
        return sqlite3_changes(d->sqliteHandle());
    }
    QSqlQuery q = d->run(sql, values);
    return q.numRowsAffected();
}

int Connection::execMany(const QString& sql, const QList<QVariantList>& rows) {
    d->requireOpen();
    d->endReads();
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw d->error(q.lastError(), sql);
    int changed = 0;
    for (const QVariantList& values : rows) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, d->bindable(values[i]));
        if (!q.exec()) throw d->error(q.lastError(), sql);
        changed += qMax(0, q.numRowsAffected());
    }
    return changed;
}

int Connection::forEachRow(const QString& sql, const QVariantList& values,
                           const std::function<bool(const QVariantList& row)>& take) {
    if (d->embedded) {
        int handed = 0;
        QList<bool> dates;
        d->sqliteRows(sql, values, dates, [&](QVariantList& row) {
            ++handed;
            return take(row);
        });
        return handed;
    }
    QSqlQuery q = d->run(sql, values);
    const int n = q.record().count();
    int handed = 0;
    QVariantList row;
    while (q.next()) {
        row.clear();
        for (int i = 0; i < n; ++i)
            row.append(q.value(i));
        ++handed;
        if (!take(row)) break;
    }
    if (q.lastError().isValid()) throw d->error(q.lastError(), sql);
    return handed;
}

namespace {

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

} // namespace

Recordset Connection::query(const QString& sql, const QVariantList& values) {
    if (d->embedded) {
        QList<QVariant> cells;
        QList<bool> dates;
        QList<FieldInfo> fields = d->sqliteRows(sql, values, dates, {}, &cells);
        const qsizetype width = fields.size();
        fillExpressionTypes(fields, width ? cells.size() / width : 0,
                            [&cells, width](qsizetype r, int i) -> const QVariant& { return cells[r * width + i]; });
        return Recordset::fromCells(std::move(fields), std::move(cells), std::move(dates));
    }
    {
        QList<FieldInfo> fields;
        QStringList tables;
        QList<QVariantList> rows;
        QList<bool> dates;
        if (d->directQuery(sql, values, fields, &tables, rows, dates)) {
            for (int i = 0; i < fields.size(); ++i) {
                if (!tables[i].isEmpty()) takeDeclaredSize(fields[i], cachedColumns(tables[i]));
            }
            fillExpressionTypes(fields, rows);
            return Recordset(std::move(fields), std::move(rows), std::move(dates));
        }
    }
    QSqlQuery q = d->run(sql, values);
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
    if (!d->odbcRows(q, sql, rows, dates)) {
        while (q.next()) {
            QVariantList row;
            row.reserve(n);
            for (int i = 0; i < n; ++i)
                row.append(q.value(i));
            rows.append(std::move(row));
        }
        if (q.lastError().isValid()) throw d->error(q.lastError(), sql);
    }
    fillExpressionTypes(fields, rows);
    return Recordset(std::move(fields), std::move(rows), std::move(dates));
}

QVariant Connection::scalar(const QString& sql, const QVariantList& values) {
    if (d->embedded) {
        QVariant first;
        QList<bool> dates;
        d->sqliteRows(sql, values, dates, [&first](QVariantList& row) {
            first = row.value(0);
            return false;
        });
        return first;
    }
    QSqlQuery q = d->run(sql, values);
    if (q.next()) return q.value(0);
    if (q.lastError().isValid()) throw d->error(q.lastError(), sql);
    return QVariant();
}

qint64 Connection::insertReturningId(const QString& insertSql, const QVariantList& values,
                                     const QString& idColumn) {
    const QString sql = insertSql + QStringLiteral(" RETURNING ") + SqlDialect::checkedIdentifier(idColumn);
    if (d->embedded) {
        QVariant id;
        QList<bool> dates;
        d->sqliteRows(sql, values, dates, [&id](QVariantList& row) {
            if (!id.isValid()) id = row.value(0);
            return true;
        });
        if (!id.isValid())
            throw MirlError(err::ProviderFailure, d->source(),
                            QStringLiteral("The new row's number was not returned."));
        return id.toLongLong();
    }
    QSqlQuery q = d->run(sql, values);
    if (!q.next())
        throw MirlError(err::ProviderFailure, d->source(),
                        QStringLiteral("The new row's number was not returned."));
    const qint64 id = q.value(0).toLongLong();
    while (q.next()) {
    }
    return id;
}

Connection::ReadTogether::ReadTogether(Connection& conn) : conn_(conn) {
    ++conn_.d->readers;
}

Connection::ReadTogether::~ReadTogether() {
    if (--conn_.d->readers == 0) conn_.d->endReads();
}

void Connection::begin() {
    d->requireOpen();
    d->endReads();
    if (d->depth == 0) {
        // Taking the write lock at the start lets a second station's
        // read-then-write transaction wait for this one (busy timeout)
        // instead of failing when it comes to write.
        if (d->embedded)
            d->rawExec(QStringLiteral("BEGIN IMMEDIATE"));
        else if (!d->db().transaction())
            throw d->error(d->db().lastError());
    } else {
        d->rawExec(QStringLiteral("SAVEPOINT mirl_sp%1").arg(d->depth));
    }
    ++d->depth;
}

void Connection::commit() {
    d->leaveLevel();
    if (d->depth == 0) {
        QSqlDatabase db = d->db();
        if (!db.commit()) {
            const MirlError e = d->error(db.lastError());
            db.rollback();
            d->columnCache.clear(); // DDL may have been undone
            throw e;
        }
    } else {
        d->rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_sp%1").arg(d->depth));
    }
}

void Connection::rollback() {
    d->leaveLevel();
    if (d->depth == 0) {
        QSqlDatabase db = d->db();
        if (!db.rollback()) throw d->error(db.lastError());
    } else {
        d->rawExec(QStringLiteral("ROLLBACK TO SAVEPOINT mirl_sp%1").arg(d->depth));
        d->rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_sp%1").arg(d->depth));
    }
    d->columnCache.clear(); // DDL may have been undone
}

bool Connection::inTransaction() const {
    return d->open && d->depth > 0;
}

int Connection::transactionDepth() const {
    return d->open ? d->depth : 0;
}

QStringList Connection::tables() {
    d->requireOpen();
    QStringList out;
    const QString sql =
        d->dialect->isSQLite()
            ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                             "'sqlite_%' ORDER BY name")
            : QStringLiteral("SELECT c.relname FROM pg_class c WHERE %1 ORDER BY c.relname").arg(kServerTables);
    if (!d->dialect->isSQLite()) {
        for (const QVariantList& row : d->serverRows(sql, {}))
            out.append(row[0].toString());
        return out;
    }
    QSqlQuery q = d->run(sql, {});
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

bool Connection::hasTable(const QString& table) {
    d->requireOpen();
    const QString sql =
        d->dialect->isSQLite()
            ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE")
            : QStringLiteral("SELECT 1 FROM pg_class c WHERE %1 AND lower(c.relname) = lower(?)").arg(kServerTables);
    if (!d->dialect->isSQLite()) return !d->serverRows(sql, {table}).isEmpty();
    QSqlQuery q = d->run(sql, {table});
    return q.next();
}

// Sizes of result columns come from here. Another workstation may change a
// server's table at any time, so there columns() itself always asks the
// catalog; an embedded file says by its schema version whether anyone has.
QList<ColumnInfo> Connection::cachedColumns(const QString& table) {
    const auto cached = d->columnCache.constFind(table.toLower());
    if (cached != d->columnCache.constEnd()) return *cached;
    return columns(table);
}

QList<ColumnInfo> Connection::columns(const QString& table) {
    d->requireOpen();
    const QString key = table.toLower();

    QList<ColumnInfo> out;
    if (d->dialect->isSQLite()) {
        const qint64 version = d->sqliteSchemaVersion();
        if (version != d->columnsVersion) {
            d->columnCache.clear();
            d->columnsVersion = version;
        } else if (const auto cached = d->columnCache.constFind(key); cached != d->columnCache.constEnd()) {
            return *cached;
        }
        // pragma_table_info takes the name as a bound value; it ignores case as SQLite names do.
        QSqlQuery q =
            d->run(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"), {table});
        QString createSql;
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(0).toString();
            c.declaredType = q.value(1).toString();
            const auto t = sqliteTypeOf(c.declaredType);
            c.type = t.first == type::Empty ? type::VarWChar : t.first;
            c.size = t.second;
            c.notNull = q.value(2).toInt() != 0;
            c.autoNumber = q.value(3).toInt() != 0 &&
                           c.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            if (c.autoNumber) c.notNull = true;
            out.append(c);
        }
    } else {
        // What information_schema.columns answers, read from the catalog itself:
        // planning that view costs a fresh session tens of milliseconds.
        const QList<QVariantList> rows = d->serverRows(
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
        for (const QVariantList& row : rows) {
            ColumnInfo c;
            c.name = row[0].toString();
            c.declaredType = row[1].toString();
            const int charMax = row[2].isNull() ? 0 : row[2].toInt();
            const auto t = postgresTypeOf(c.declaredType, charMax);
            c.type = t.first;
            c.size = t.second;
            c.notNull = row[3].toInt() != 0;
            c.autoNumber = row[4].toInt() != 0;
            out.append(c);
        }
        if (!out.isEmpty()) {
            // citext carries its size in a CHECK (char_length(col) <= n).
            const QList<QVariantList> checks =
                d->serverRows(QStringLiteral(
                               "SELECT a.attname, pg_get_constraintdef(c.oid) FROM pg_constraint c "
                               "JOIN pg_class r ON r.oid = c.conrelid "
                               "JOIN pg_namespace n ON n.oid = r.relnamespace AND n.nspname = current_schema() "
                               "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey) "
                               "WHERE c.contype = 'c' AND lower(r.relname) = lower(?) AND array_length(c.conkey, "
                               "1) = 1"),
                              {table});
            static const QRegularExpression lenRe(QStringLiteral("char_length\\(.*\\)\\s*<=\\s*(\\d+)"));
            for (const QVariantList& check : checks) {
                const auto m = lenRe.match(check[1].toString());
                if (!m.hasMatch()) continue;
                const QString col = check[0].toString();
                for (ColumnInfo& c : out) {
                    if (c.name == col && c.size == 0) {
                        c.size = m.captured(1).toInt();
                        if (c.type == type::LongVarWChar) c.type = type::VarWChar;
                    }
                }
            }
        }
    }
    if (!out.isEmpty()) d->columnCache.insert(key, out);
    return out;
}

bool Connection::hasColumn(const QString& table, const QString& column) {
    for (const ColumnInfo& c : columns(table))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace mirl::db
