#pragma once
// A core procedure whose writes wait in sight for another station's change
// (db::runLocked): it runs under its command's lock, its boxes and questions
// are shown once the lock is let go, and every step core goes on with after
// a box or an answer (a deletion the user said Yes to, a history row) takes
// the lock again before it runs.

#include "core/Outcome.h"
#include "platform/db/CommandLock.h"

#include <functional>

namespace mirl::windowhost {

// How a procedure run so ended: as core said, Cancelled when the user left
// a wait (nothing of that step ran), Failed after `failed`'s box.
using LockedEnd = std::function<void(core::Outcome::Kind)>;
// The box of a failure thrown by a step, or of a lock not had in time.
using LockedFailure = std::function<core::Outcome(const MirlError&)>;

// Runs `procedure` under `lock`, then settles what it ended with as
// settle() does, each step after a box or an answer under `lock` again.
// `ended` follows the last box.
void runLocked(db::Connection& conn, const db::CommandLock& lock, std::function<core::Outcome()> procedure,
               LockedFailure failed, LockedEnd ended = {});
// The same for an outcome core gave before any write (its question first).
// `left`, when given, is told instead of `ended` when the user left a wait.
void settleLocked(db::Connection& conn, const db::CommandLock& lock, core::Outcome o, LockedFailure failed,
                  LockedEnd ended = {}, std::function<void()> left = {});

} // namespace mirl::windowhost
