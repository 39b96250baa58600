#pragma once
// A user's command that reads or writes what another station or program may
// hold locked takes that lock first (Connection::hold), before any
// statement of its work, so that none of them waits afterwards.
//
// In a window the lock is tried without waiting; while another holds it the
// command waits on the event loop, trying again in growing steps, never
// inside a statement: no statement is open and no nested event loop runs
// meanwhile. The windows take no other command from the start of the wait,
// and after a moment a window says what is waited for, with Cancel
// (desktop::showWaiting, the desktop waits' window). Cancel ends the wait as
// the bound (lockWaitMs(), on lockWaitClockMs()) does: nothing of the work
// has run. Closing the window the command runs under ends the wait untold,
// and what the command's functions keep goes with it at once; whatever of
// the window's they keep (a guard, a count), they keep by a handle that
// knows when the window is gone, since its members go before its signal.
// Outside a window (logic, a thread, a program without windows) the lock
// is waited for as any statement waits: up to the bound, then the busy
// sentence.

#include "platform/db/Connection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <utility>

namespace mirl {
class MirlError;
}

namespace mirl::db {

struct CommandLock {
    // The tables the command reads or writes, as `kind` says.
    QStringList tables;
    LockKind kind = LockKind::Writes;
    // The window the command runs under; without one the lock is waited
    // for as a statement waits.
    QPointer<QObject> owner;
    // What is waited for, in the window and in the busy sentence: a table
    // with words of its own (tableBusyText), else the database.
    QString about{};
};

// What the window says while a command waits for `about` (as CommandLock's).
QString lockWaitText(const QString& about);

namespace detail {
// The work under the lock, giving what follows it once the lock is gone.
using LockedWork = std::function<std::function<void()>()>;
bool runLockedWork(Connection& conn, const CommandLock& lock, LockedWork work,
                   std::function<void(const MirlError&)> refused);
} // namespace detail

// Runs `work` with the lock held; the lock then goes, unless the work's
// first transaction took it over (and ended it), keeping what the work did;
// then `then` runs with what the work returned (nothing for a work that
// returns nothing), so that what it shows does not hold up other stations.
// When the lock is not had: `refused` gets the busy sentence once the bound
// has passed, err::DialogCancelled when the user cancelled, or what else
// failed (a file that is no database). Returns true when the command waits
// on the event loop (what follows is told from there), false when it has
// ended. Exceptions of `work` and `then` are the caller's: a command that
// waited has them logged, as nothing above the event loop takes them.
template <class Work, class Then>
bool runLocked(Connection& conn, const CommandLock& lock, Work work, Then then,
               std::function<void(const MirlError&)> refused) {
    using Result = std::invoke_result_t<Work&>;
    return detail::runLockedWork(
        conn, lock,
        [work = std::move(work), then = std::move(then)]() mutable -> std::function<void()> {
            if constexpr (std::is_void_v<Result>) {
                work();
                return [then]() mutable { then(); };
            } else {
                return [then, result = work()]() mutable { then(std::move(result)); };
            }
        },
        std::move(refused));
}

// Commands waiting now for a lock (tests wait for their ends).
int lockWaitsRunning();

} // namespace mirl::db
