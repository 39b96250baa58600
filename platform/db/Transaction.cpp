#include "platform/db/Transaction.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"

#include <QLoggingCategory>

#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace mirl::db {

Transaction::Transaction(Connection& conn) : conn_(conn) {
    conn_.begin();
    active_ = true;
}

Transaction::Transaction(Connection& conn, const QString& table, const QString& busyText) : conn_(conn) {
    try {
        conn_.begin();
    } catch (const MirlError& e) {
        if (!lockWaitRanOut(e)) throw;
        throw MirlError(e.number(), e.source(), busyText);
    }
    active_ = true;
    try {
        lockTable(conn_, table, busyText);
    } catch (...) {
        // The destructor of an object not made does not run.
        rollback();
        throw;
    }
}

Transaction::~Transaction() {
    if (!active_) return;
    try {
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
    active_ = false;
    conn_.rollback();
}

namespace {
std::atomic<int> setLockWait{0};
}

int lockWaitMs() {
    const int ms = setLockWait.load();
    return ms > 0 ? ms : kLockWaitSeconds * 1000;
}

void setLockWaitMs(int ms) {
    setLockWait.store(ms);
}

bool lockWaitRanOut(const MirlError& e) {
    const QString& text = e.description();
    // SQLite's SQLITE_BUSY; PostgreSQL's 55P03 (lock_not_available).
    return text.contains(QLatin1String("database is locked")) ||
           text.contains(QLatin1String("lock timeout")) || text.contains(QLatin1String("55P03"));
}

void lockTable(Connection& conn, const QString& table, const QString& busyText) {
    if (!conn.dialect().isPostgres()) return;
    const QString lock =
        QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(SqlDialect::checkedIdentifier(table));
    if (busyText.isEmpty()) {
        conn.exec(lock);
        return;
    }
    conn.exec(QStringLiteral("SET LOCAL lock_timeout = '%1ms'").arg(lockWaitMs()));
    try {
        conn.exec(lock);
    } catch (const MirlError& e) {
        if (!lockWaitRanOut(e)) throw;
        throw MirlError(e.number(), e.source(), busyText);
    }
    conn.exec(QStringLiteral("SET LOCAL lock_timeout TO DEFAULT"));
}

} // namespace mirl::db
