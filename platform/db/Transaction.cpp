#include "platform/db/Transaction.h"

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

void lockTable(Connection& conn, const QString& table) {
    if (conn.dialect().isPostgres())
        conn.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(SqlDialect::checkedIdentifier(table)));
}

} // namespace mirl::db
