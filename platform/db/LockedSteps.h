#pragma once
// A command of several steps, each a transaction of its own (a document
// each, say), whose steps take the command's lock one by one
// (db::runLocked): another station's change met before any step is waited
// for as the first is, in sight in a window, and each step's transaction
// takes its lock over. What earlier steps wrote stays when a later lock is
// not had.

#include "platform/db/CommandLock.h"

#include <functional>

namespace mirl::db {

// Runs `step(0)` .. `step(count - 1)`, each under `lock`, while they return
// true (a step that fails says so and keeps what it will tell). `then(done)`
// follows once `done` steps have run (all, or up to the one that stopped);
// `refused(e, done)` is told as runLocked tells, when the lock of step
// `done` was not had. A window closed meanwhile ends the steps untold.
// Exceptions of the steps are runLocked's rule: steps catch their own.
void runLockedSteps(Connection& conn, const CommandLock& lock, int count, std::function<bool(int step)> step,
                    std::function<void(int done)> then,
                    std::function<void(const MirlError& e, int done)> refused);

} // namespace mirl::db
