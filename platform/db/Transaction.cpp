#include "platform/db/Transaction.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace mirl::db {

Transaction::Transaction(Connection& conn) : conn_(conn) {
    conn_.begin();
    active_ = true;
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

void lockTable(Connection& conn, const QString& table, const QString& busyText) {
    if (!conn.dialect().isPostgres()) return;
    const QString lock =
        QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(SqlDialect::checkedIdentifier(table));
    if (busyText.isEmpty()) {
        conn.exec(lock);
        return;
    }
    conn.exec(QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(kLockWaitSeconds));
    try {
        conn.exec(lock);
    } catch (const MirlError& e) {
        // 55P03: the wait ran out; anything else is what it is.
        if (!e.description().contains(QLatin1String("lock timeout")) && !e.description().contains(QLatin1String("55P03")))
            throw;
        throw MirlError(e.number(), e.source(), busyText);
    }
    conn.exec(QStringLiteral("SET LOCAL lock_timeout TO DEFAULT"));
}

} // namespace mirl::db
