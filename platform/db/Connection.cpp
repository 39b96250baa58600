/*
 * Connection hands each call to an Engine chosen when it opens: SqliteEngine when the connection
 * string is an embedded one, OdbcEngine otherwise. Impl keeps the per-connection ConnectionState,
 * which is passed to whichever engine opens. Every statement and catalog call first takes its own
 * shared_ptr copy of the engine through opened(), which throws err::ObjectClosed while closed, and
 * runs its work inside engine->statement(...). Transactions, locks and shared reads are passed
 * straight to the engine, and calls that only report state return an empty or zero answer when
 * closed instead of throwing.
 */
#include "platform/db/Connection.h"

#include "platform/base/MirlError.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/db/engine/OdbcEngine.h"
#include "platform/db/engine/SqliteEngine.h"

#include <QAtomicInteger>
#include <QThread>

Q_LOGGING_CATEGORY(lcDb, "mirl.db", QtInfoMsg)

namespace mirl::db {

namespace {

// fetchAndAddRelaxed returns the value before the add, so the first connection is named
// "mirl-db-1", the second "mirl-db-2"; being atomic, connections made on different threads still
// get distinct numbers.
QAtomicInteger<quint64> g_connectionCounter;

} // namespace

struct Connection::Impl {
    // The thread recorded is the one the Connection was constructed on.
    ConnectionState state{QStringLiteral("mirl-db-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1),
                          QThread::currentThread()};
    QString connStr;
    // Chosen when the connection opens; held by each call as well, so that
    // a caller's row handler that closes the connection does not pull the
    // engine from under the rows it is reading.
    std::shared_ptr<Engine> engine;

    // The single gate for calls that need an open engine; callers copy the returned pointer into a
    // local so the engine outlives the call.
    const std::shared_ptr<Engine>& opened() const {
        if (!engine)
            throw MirlError(err::ObjectClosed, QStringLiteral("Connection"),
                            QStringLiteral("Operation is not allowed when the object is closed."));
        return engine;
    }
};

Connection::Connection() : d(std::make_unique<Impl>()) {}

Connection::~Connection() {
    // A destructor may not throw: a failed close is only logged.
    try {
        close();
    } catch (...) {
        qCWarning(lcDb)
            << "closing the connection failed:"
            << currentError(QStringLiteral("Connection"), QStringLiteral("Unknown failure")).description();
    }
}

void Connection::open(const QString& connectionString) {
    // Any earlier engine is closed first. connStr is set before the engine opens, so if the engine
    // throws, the connection is left closed while connectionString() already returns the new
    // string.
    close();
    const ConnectionString cs(connectionString);
    d->connStr = connectionString;
    if (cs.isEmbedded()) {
        const QString file = cs.embeddedFile();
        // An embedded string without a file is refused here, before any engine is made.
        if (file.isEmpty())
            throw MirlError(err::ProviderFailure, QStringLiteral("SQLite"),
                            QStringLiteral("The connection string names no database file."));
        d->engine = SqliteEngine::open(d->state, file, false);
    } else {
        d->engine = OdbcEngine::open(d->state, connectionString);
    }
    qCDebug(lcDb) << "opened" << d->state.name << kind() << databaseName();
}

void Connection::openEmbedded(const QString& file, bool create) {
    close();
    d->connStr = ConnectionString::forSQLiteFile(file);
    d->engine = SqliteEngine::open(d->state, file, create);
}

void Connection::close() {
    if (!d->engine) return;
    // The engine is moved out before its close runs, so isOpen() is false even when close()
    // throws; the local copy keeps the engine alive until its close returns.
    const std::shared_ptr<Engine> engine = std::move(d->engine);
    engine->close();
}

bool Connection::isOpen() const {
    return d->engine != nullptr;
}

QString Connection::kind() const {
    if (!d->engine) return QString();
    // The SQLite dialect reports the stored kind "ACCESS"; any other dialect reports "SQL".
    return d->engine->dialect().isSQLite() ? QStringLiteral("ACCESS") : QStringLiteral("SQL");
}

bool Connection::isKindName(const QString& kind) {
    return kind.compare(QLatin1String("ACCESS"), Qt::CaseInsensitive) == 0 ||
           kind.compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0;
}

const SqlDialect& Connection::dialect() const {
    return d->opened()->dialect();
}

const QString& Connection::connectionString() const {
    return d->connStr;
}

QString Connection::databaseName() const {
    return d->engine ? d->engine->databaseName() : QString();
}

int Connection::exec(const QString& sql, const QVariantList& values) {
    const std::shared_ptr<Engine> engine = d->opened();
    return engine->statement([&] { return engine->exec(sql, values); });
}

int Connection::execMany(const QString& sql, const QList<QVariantList>& rows) {
    const std::shared_ptr<Engine> engine = d->opened();
    return engine->statement([&] { return engine->execMany(sql, rows); });
}

int Connection::forEachRow(const QString& sql, const QVariantList& values,
                           const std::function<bool(const QVariantList& row)>& take) {
    const std::shared_ptr<Engine> engine = d->opened();
    return engine->statement([&] { return engine->forEachRow(sql, values, take); });
}

Recordset Connection::query(const QString& sql, const QVariantList& values) {
    const std::shared_ptr<Engine> engine = d->opened();
    return engine->statement([&] { return engine->query(sql, values); });
}

QVariant Connection::scalar(const QString& sql, const QVariantList& values) {
    // The handler returns false after the first row, so reading stops there; with no rows `first`
    // stays an invalid QVariant.
    QVariant first;
    forEachRow(sql, values, [&first](const QVariantList& row) {
        first = row.value(0);
        return false;
    });
    return first;
}

qint64 Connection::insertReturningId(const QString& insertSql, const QVariantList& values,
                                     const QString& idColumn) {
    // The id column goes through checkedIdentifier because it is pasted into the text, not bound;
    // for idColumn "id" the statement ends " RETURNING " plus the checked name.
    const QString sql = insertSql + QStringLiteral(" RETURNING ") + SqlDialect::checkedIdentifier(idColumn);
    QVariant id;
    // Returning true reads every row the statement gives, but only the first row's value is kept.
    forEachRow(sql, values, [&id](const QVariantList& row) {
        if (!id.isValid()) id = row.value(0);
        return true;
    });
    // The failure is built by the engine, so it carries the engine's source; toLongLong gives 0
    // for a value that is not a number.
    if (!id.isValid())
        throw d->opened()->failure(err::ProviderFailure, QStringLiteral("The new row's number was not returned."));
    return id.toLongLong();
}

Connection::ReadTogether::ReadTogether(Connection& conn) : conn_(conn) {
    // Nested ReadTogether objects share one counter; only the last to go ends the shared reads,
    // and only when the connection is still open.
    ++conn_.d->state.readers;
}

Connection::ReadTogether::~ReadTogether() {
    if (--conn_.d->state.readers == 0 && conn_.d->engine) conn_.d->engine->endReads();
}

bool Connection::hold(const QStringList& tables, LockKind kind, bool wait) {
    return d->opened()->hold(tables, kind, wait);
}

void Connection::letGo() {
    // letGo and holding do nothing and report false on a closed connection instead of throwing.
    if (d->engine) d->engine->letGo();
}

bool Connection::holding() const {
    return d->engine && d->engine->held() != Engine::Hold::None;
}

void Connection::begin() {
    d->opened()->begin();
}

void Connection::commit() {
    d->opened()->commit();
}

void Connection::rollback() {
    d->opened()->rollback();
}

bool Connection::inTransaction() const {
    return transactionDepth() > 0;
}

// Depth 0 when closed, so inTransaction() is false there rather than throwing.
int Connection::transactionDepth() const {
    return d->engine ? d->engine->depth() : 0;
}

QStringList Connection::tables() {
    const std::shared_ptr<Engine> engine = d->opened();
    return engine->statement([&] { return engine->tables(); });
}

namespace {

// A catalog read names its table in no statement text: a lock not had in
// time is told in the words of the table asked about.
template <class Read> auto aboutTable(const QString& table, const Read& read) {
    try {
        return read();
    } catch (const MirlError& e) {
        // Only a lock wait that ran out is reworded to the table's busy sentence, keeping its
        // number and source; any other failure is rethrown unchanged.
        if (!lockWaitRanOut(e)) throw;
        throw MirlError(e.number(), e.source(), tableBusyText(table));
    }
}

} // namespace

bool Connection::hasTable(const QString& table) {
    const std::shared_ptr<Engine> engine = d->opened();
    return aboutTable(table, [&] { return engine->statement([&] { return engine->hasTable(table); }); });
}

QList<ColumnInfo> Connection::columns(const QString& table) {
    const std::shared_ptr<Engine> engine = d->opened();
    return aboutTable(table, [&] { return engine->statement([&] { return engine->columns(table); }); });
}

bool Connection::hasColumn(const QString& table, const QString& column) {
    // Compared without case; a missing table gives no columns and so false.
    for (const ColumnInfo& c : columns(table))
        if (c.name.compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace mirl::db
