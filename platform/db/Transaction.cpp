/*
 * Transaction guards begin a level on the Connection when built and undo it when destroyed unless
 * commit() or rollback() ran first. active_ records whether this guard still owns that level, so
 * commit, rollback and the destructor each act on it at most once. The constructor taking a table
 * also locks that table. It turns a begin that waited out its bound into that table's busy
 * sentence. The free functions alongside keep the process-wide lock-wait bound, a test seam of
 * clock and per-turn callback, the backoff steps of a wait, and the busy sentences chosen by table
 * name.
 */
#include "platform/db/Transaction.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <atomic>
#include <iterator>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace mirl::db {

Transaction::Transaction(Connection& conn) : conn_(conn) {
    conn_.begin();
    active_ = true;
}

Transaction::Transaction(Connection& conn, const QString& table) : conn_(conn) {
    try {
        conn_.begin();
    } catch (const MirlError& e) {
        // The file kind's begin names no table: the one it was begun for.
        if (!lockWaitRanOut(e)) throw;
        // The error's number and source are kept and only the description changes to this table's
        // sentence, e.g. tblUser gives kAccountsBusy.
        throw MirlError(e.number(), e.source(), tableBusyText(table));
    }
    // Set only after begin succeeded, so a begin that threw leaves nothing for the destructor or
    // rollback() to undo.
    active_ = true;
    try {
        lockTable(conn_, table);
    } catch (...) {
        // The destructor of an object not made does not run.
        rollback();
        throw;
    }
}

Transaction::~Transaction() {
    if (!active_) return;
    try {
        // Errors are logged rather than thrown, since the destructor may run while another
        // exception is unwinding the stack.
        conn_.rollback();
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "rollback failed:" << e.what();
    }
}

void Transaction::commit() {
    if (!active_) return;
    active_ = false; // a failed commit leaves the engine to roll back; never retried
    conn_.commit();
}

void Transaction::rollback() {
    if (!active_) return;
    // Cleared before the call, so a rollback that throws is not tried again by the destructor.
    active_ = false;
    conn_.rollback();
}

namespace {
// Atomic, so a bound set on one thread is read by statements on other threads without a lock.
std::atomic<int> setLockWait{0};

struct WaitSeam {
    std::mutex lock;
    std::function<qint64()> clock;
    std::function<void()> turn;
};
// A function-local static, so the seam is built on first use whatever order the statics of other
// files start in.
WaitSeam& waitSeam() {
    static WaitSeam seam;
    return seam;
}
} // namespace

int lockWaitMs() {
    const int ms = setLockWait.load();
    // E.g. nothing set gives 10 * 1000 = 10000 ms, setLockWaitMs(250) gives 250, and -5 falls back
    // to 10000.
    return ms > 0 ? ms : kLockWaitSeconds * 1000;
}

void setLockWaitMs(int ms) {
    setLockWait.store(ms);
}

void setLockWaitSeam(std::function<qint64()> clock, std::function<void()> turn) {
    WaitSeam& s = waitSeam();
    const std::lock_guard<std::mutex> g(s.lock);
    s.clock = std::move(clock);
    s.turn = std::move(turn);
}

qint64 lockWaitClockMs() {
    WaitSeam& s = waitSeam();
    {
        const std::lock_guard<std::mutex> g(s.lock);
        // The test clock is called with the mutex held, so it must not call setLockWaitSeam
        // itself.
        if (s.clock) return s.clock();
    }
    // Started on first use, so this clock counts from the first call that found no test clock.
    static QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.elapsed();
}

void lockWaitTurn() {
    std::function<void()> turn;
    {
        WaitSeam& s = waitSeam();
        const std::lock_guard<std::mutex> g(s.lock);
        // Copied under the lock and called after it is released, so the callback may install a new
        // seam itself.
        turn = s.turn;
    }
    if (turn) turn();
}

int lockWaitStepMs(int turn) {
    static constexpr int kStepsMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kLast = int(std::size(kStepsMs)) - 1;
    // turn is clamped: turns 0 to 3 give 1, 2, 5 and 10 ms, a negative turn gives 1 ms, and every
    // turn from 11 on gives 100 ms.
    return kStepsMs[qBound(0, turn, kLast)];
}

QString tableBusyText(const QString& table) {
    // Only tblUser has a sentence of its own; every other name, the empty one included, gets
    // kDatabaseBusy.
    if (table.compare(QLatin1String("tblUser"), Qt::CaseInsensitive) == 0) return kAccountsBusy;
    return kDatabaseBusy;
}

QString busyText(const QString& sql) {
    // Captures the identifier after from, join, into, update or table, past an optional opening
    // double quote; for a schema-qualified name only the part before the dot is captured.
    static const QRegularExpression named(
        QStringLiteral("\\b(?:from|join|into|update|table)\\s+\"?([A-Za-z_][A-Za-z0-9_]*)"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = named.globalMatch(sql); it.hasNext();) {
        const QString text = tableBusyText(it.next().captured(1));
        // Names are tried in statement order, e.g. SELECT ... FROM tblOrders JOIN tblUser gives
        // kAccountsBusy on the second match.
        if (text != kDatabaseBusy) return text;
    }
    return kDatabaseBusy;
}

bool lockWaitRanOut(const MirlError& e) {
    const QString& text = e.description();
    // Decided by the text alone: any error whose description is one of the two busy sentences
    // counts, whatever its number.
    return text == kDatabaseBusy || text == kAccountsBusy;
}

void lockTable(Connection& conn, const QString& table) {
    // The name passes SqlDialect::checkedIdentifier before it is put into the statement.
    if (!conn.dialect().isPostgres()) return;
    // Waits at most the bound every statement waits (the session's lock_timeout).
    conn.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                  .arg(SqlDialect::checkedIdentifier(table)));
}

} // namespace mirl::db
