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

// The lock a log-in's read of the accounts takes (findOwnUser), so that it
// meets no other station's change halfway.
inline db::CommandLock accountsReadLock(QObject* owner) {
    return {{QStringLiteral("tblUser")}, db::LockKind::Reads, owner};
}

// The lock the read of the log-in mode takes (readAuthMode).
inline db::CommandLock authModeReadLock(QObject* owner) {
    return {{QStringLiteral("tblAuth")}, db::LockKind::Reads, owner};
}

} // namespace mirl::accounts
