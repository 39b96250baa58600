#pragma once
// The lock a user's command that changes accounts or groups takes before
// its first statement (db::runLocked): the accounts' table as its only
// writer, as every save of them locks it; waited for in the accounts'
// words.

#include "platform/db/CommandLock.h"

namespace mirl::accounts {

inline db::CommandLock accountsLock(QObject* owner) {
    return {{QStringLiteral("tblUser")}, db::LockKind::SoleWriter, owner, QStringLiteral("tblUser")};
}

} // namespace mirl::accounts
