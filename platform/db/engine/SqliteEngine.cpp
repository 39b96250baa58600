#include "platform/db/engine/SqliteEngine.h"

#include "platform/db/CaseFold.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

namespace mirl::db {

namespace {

// takeStatement's answer to a text holding a second statement.
constexpr int kMoreThanOneStatement = -1;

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
    return compareFoldedUtf8(static_cast<const char*>(a), size_t(n1), static_cast<const char*>(b),
                             size_t(n2));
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

SqliteEngine::SqliteEngine(const ConnectionState& state) : Engine(state, SqlDialect::sqlite()) {
    // Only the connection's own thread's event loop may end the shared reads.
    if (state.home && state.home != releaseContext_.thread()) releaseContext_.moveToThread(state.home);
}

SqliteEngine::~SqliteEngine() = default;

std::shared_ptr<Engine> SqliteEngine::open(const ConnectionState& state, const QString& file, bool create) {
    if (!create && !QFileInfo(file).isFile())
        throw MirlError(err::ProviderFailure, QStringLiteral("SQLite"),
                        QStringLiteral("Could not find file '%1'.").arg(file));
    auto engine = std::make_shared<SqliteEngine>(state);
    engine->openFile(file);
    return engine;
}

void SqliteEngine::openFile(const QString& file) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), state_.name);
        db.setDatabaseName(file);
        if (!db.open()) {
            const MirlError e = error(db.lastError());
            forget(db);
            // The engine's words name neither the file nor the reason.
            const QString why = openRefusal(file);
            const QString text = QStringLiteral("%1 %2%3").arg(
                e.description(), file, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            qCWarning(lcDb).noquote() << text;
            throw failure(err::ProviderFailure, text);
        }
    }
    dbName_ = file;
    const QVariant h = db().driver()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        handle_ = *static_cast<sqlite3* const*>(h.constData());
    // Every statement, reads and the transaction's start alike, waits for
    // another's lock up to the one bound and then fails as busy.
    if (handle_) sqlite3_busy_handler(handle_, &SqliteEngine::waitForLock, this);
    // Double quotes name a column only: a misspelt quoted field name is an
    // error, as on the server, rather than a text constant.
    if (handle_) sqlite3_db_config(handle_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    // Letter case folds as on the server, for every letter.
    if (!handle_ || !registerCaseFolding(handle_)) {
        close();
        throw failure(err::ProviderFailure,
                      QStringLiteral("'%1' cannot be opened: the text comparison functions could not be set up.")
                          .arg(file));
    }
    // A file that is not a database fails here rather than at the first
    // query. One that another station holds is not waited for: its first
    // statement sets it up, waiting as every statement does.
    noWait_ = true;
    try {
        setUp();
        noWait_ = false;
    } catch (const MirlError& e) {
        noWait_ = false;
        if (!lockWaitRanOut(e)) {
            close();
            // One that is no database says so with its name already.
            if (e.description().startsWith(QStringLiteral("'%1' ").arg(file))) throw;
            throw failure(err::ProviderFailure,
                          QStringLiteral("'%1' cannot be read: %2").arg(file, e.description()));
        }
    }
}

void SqliteEngine::setUp() {
    if (setUp_) return;
    rawExec(QStringLiteral("PRAGMA schema_version"));
    try {
        // A committed transaction survives a power cut: FULL syncs the
        // rollback journal and the file at each commit, EXTRA also the
        // folder once the journal is deleted (the commit itself), without
        // which the journal may come back and undo the commit. A
        // write-ahead log would need two more files beside the database,
        // a copy of the file alone being incomplete.
        rawExec(QStringLiteral("PRAGMA synchronous = EXTRA"));
    } catch (const MirlError& e) {
        if (lockWaitRanOut(e)) throw;
        qCWarning(lcDb) << "sync level not set for" << dbName_ << e.description();
    }
    setUp_ = true;
}

void SqliteEngine::beforeStatement() {
    setUp();
}

int SqliteEngine::exec(const QString& sql, const QVariantList& values) {
    QList<bool> dates;
    rows(sql, values, dates, [](QVariantList&) { return true; });
    return sqlite3_changes(handle_);
}

Recordset SqliteEngine::query(const QString& sql, const QVariantList& values) {
    QList<QVariant> cells;
    QList<bool> dates;
    QList<FieldInfo> fields = rows(sql, values, dates, {}, &cells);
    const qsizetype width = fields.size();
    fillExpressionTypes(
        fields, width ? cells.size() / width : 0,
        [&cells, width](qsizetype r, int i) -> const QVariant& { return cells[r * width + i]; });
    return Recordset::fromCells(std::move(fields), std::move(cells), std::move(dates));
}

int SqliteEngine::forEachRow(const QString& sql, const QVariantList& values,
                             const std::function<bool(const QVariantList& row)>& take) {
    int handed = 0;
    QList<bool> dates;
    rows(sql, values, dates, [&](QVariantList& row) {
        ++handed;
        return take(row);
    });
    return handed;
}

void SqliteEngine::startTransaction() {
    // Taking the write lock at the start lets a second station's
    // read-then-write transaction wait for this one (waitForLock) instead
    // of failing when it comes to write; it waits as long as a server's
    // lock would.
    stepOrThrow(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteEngine::startHold(const QStringList&, LockKind kind, bool wait) {
    noWait_ = !wait;
    const auto waitAgain = qScopeGuard([this] { noWait_ = false; });
    setUp();
    // The whole file: a writer holds what every other writer needs, and a
    // reader what keeps every writer from committing.
    if (kind != LockKind::Reads) {
        stepOrThrow(QStringLiteral("BEGIN IMMEDIATE"));
        return;
    }
    stepOrThrow(QStringLiteral("BEGIN"));
    try {
        exec(QStringLiteral("PRAGMA schema_version"), {});
    } catch (const MirlError&) {
        stepOnce(QStringLiteral("ROLLBACK"));
        throw;
    }
}

int SqliteEngine::waitForLock(void* engine, int turn) {
    auto* self = static_cast<SqliteEngine*>(engine);
    if (self->noWait_) return 0;
    const qint64 now = lockWaitClockMs();
    if (turn == 0) self->waitingSince_ = now;
    const qint64 left = lockWaitMs() - (now - self->waitingSince_);
    if (left <= 0) return 0;
    lockWaitTurn();
    QThread::msleep(ulong(qMin<qint64>(left, lockWaitStepMs(turn))));
    return 1;
}

void SqliteEngine::commitTransaction() {
    stepOrThrow(QStringLiteral("COMMIT"));
}

void SqliteEngine::rollbackTransaction() {
    stepOrThrow(QStringLiteral("ROLLBACK"));
}

long SqliteEngine::errorNumber(const QSqlError& e, QString& text) const {
    const int code = e.nativeErrorCode().toInt();
    // Only a file that is not a database is called one; a busy or damaged
    // database is told in its own words.
    if ((code & 0xff) == SQLITE_NOTADB)
        text = QStringLiteral("'%1' is not a database file: %2").arg(dbName_, text);
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("no such table"))) return err::TableNotFound;
    if ((code & 0xff) == SQLITE_CONSTRAINT || lower.contains(QLatin1String("constraint failed")))
        return err::IntegrityViolation;
    if (code != 0 && (code & 0xff) != SQLITE_ERROR && (code & 0xff) != SQLITE_MISUSE)
        return err::ProviderFailure; // busy, locked, I/O, not a database ...
    return err::CommandError;
}

bool SqliteEngine::waitedOut(const QSqlError& e, const QString&) const {
    return (e.nativeErrorCode().toInt() & 0xff) == SQLITE_BUSY;
}

void SqliteEngine::release() {
    endReads();
    // The driver cannot close a database with statements still prepared.
    finalizeStatements();
}

sqlite3_stmt* SqliteEngine::takeStatement(const QString& sql, int& rc) {
    rc = SQLITE_OK;
    // Taken out while in use: a caller reading rows that runs the same
    // statement again gets a second one.
    if (sqlite3_stmt* st = idleStatements_.take(sql).st) return st;
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    rc = sqlite3_prepare_v3(handle_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                            &tail);
    // One statement at a time, as the driver runs them: a second one is
    // refused, never silently left out.
    if (rc == SQLITE_OK && tail &&
        !QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty()) {
        sqlite3_finalize(st);
        st = nullptr;
        rc = kMoreThanOneStatement;
    }
    return st;
}

sqlite3_stmt* SqliteEngine::prepared(const QString& sql) {
    int rc = SQLITE_OK;
    sqlite3_stmt* st = takeStatement(sql, rc);
    if (rc == kMoreThanOneStatement)
        throw failure(err::CommandError, QStringLiteral("Unable to execute multiple statements at a time"));
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw stepError(rc, sql);
    }
    return st;
}

void SqliteEngine::giveBack(const QString& sql, sqlite3_stmt* st) {
    if (!st) return;
    // Reset, it holds no lock and no read transaction.
    sqlite3_reset(st);
    constexpr qsizetype kKept = 32;
    if (closed_ || idleStatements_.contains(sql)) {
        sqlite3_finalize(st);
        return;
    }
    if (idleStatements_.size() >= kKept) {
        // Not any one: the statements of a folder load came back to be
        // parsed again on every load once others had filled the list.
        auto oldest = idleStatements_.begin();
        for (auto it = idleStatements_.begin(); it != idleStatements_.end(); ++it)
            if (it->lastUse < oldest->lastUse) oldest = it;
        sqlite3_finalize(oldest->st);
        idleStatements_.erase(oldest);
    }
    idleStatements_.insert(sql, {st, ++statementUses_});
}

void SqliteEngine::finalizeStatements() {
    for (const IdleStatement& idle : std::as_const(idleStatements_))
        sqlite3_finalize(idle.st);
    idleStatements_.clear();
}

int SqliteEngine::stepOnce(const QString& sql) {
    int rc = SQLITE_OK;
    sqlite3_stmt* st = takeStatement(sql, rc);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    giveBack(sql, st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void SqliteEngine::stepOrThrow(const QString& sql) {
    const int rc = stepOnce(sql);
    if (rc != SQLITE_OK) throw stepError(rc, sql);
}

void SqliteEngine::joinSharedReads(sqlite3_stmt* st) {
    if (state_.readers == 0) return;
    if (!sqlite3_stmt_readonly(st))
        endReads();
    else if (!readTransaction_ && depth() == 0 && sqlite3_get_autocommit(handle_))
        startReads();
}

void SqliteEngine::startReads() {
    // Failing, the reads simply go one by one.
    if (stepOnce(QStringLiteral("BEGIN")) != SQLITE_OK) return;
    readTransaction_ = true;
    // Only a thread's own event loop may end it; elsewhere the scope does.
    if (releasePosted_ || releaseContext_.thread() != QThread::currentThread()) return;
    releasePosted_ = true;
    QMetaObject::invokeMethod(
        &releaseContext_,
        [this] {
            releasePosted_ = false;
            endReads();
        },
        Qt::QueuedConnection);
}

void SqliteEngine::endReads() {
    if (!readTransaction_) return;
    readTransaction_ = false;
    if (!handle_ || sqlite3_get_autocommit(handle_)) return;
    if (stepOnce(QStringLiteral("COMMIT")) != SQLITE_OK) {
        qCWarning(lcDb) << "ending the shared reads failed:" << sqlite3_errmsg(handle_);
        stepOnce(QStringLiteral("ROLLBACK"));
    }
}

MirlError SqliteEngine::stepError(int code, const QString& sql) const {
    return error(QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(handle_)), QSqlError::StatementError,
                           QString::number(code)),
                 sql);
}

} // namespace mirl::db
