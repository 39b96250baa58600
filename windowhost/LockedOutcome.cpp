/*
 * Runs a core procedure, and each step core goes on with, under a database command lock, and shows
 * its boxes between steps with the lock let go. One shared Locked record carries the connection,
 * the lock and the callbacks through the whole chain. stepLocked runs one step under the lock and
 * hands its outcome to settleFrom. settleFrom shows one round of boxes and, when a question was
 * answered, calls stepLocked again. The chain ends when a round leaves no question open, or when
 * the user leaves a wait.
 */
#include "windowhost/LockedOutcome.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "windowhost/Outcomes.h"

#include <memory>
#include <utility>

namespace mirl::windowhost {
namespace {

// Every lambda of the chain holds this record through the shared pointer, so it lives until the
// last callback has run. `conn` is a reference, so the connection must outlive the chain.
struct Locked {
    db::Connection& conn;
    db::CommandLock lock;
    LockedFailure failed;
    LockedEnd ended;
    // Empty from runLocked; only settleLocked fills it.
    std::function<void()> left;
};
using LockedPtr = std::shared_ptr<const Locked>;

void stepLocked(const LockedPtr& l, std::function<core::Outcome()> step);

// The boxes once the lock is let go; where core goes on, it goes on locked.
void settleFrom(const LockedPtr& l, const core::Outcome& o) {
    const std::optional<int> answer = showRound(o);
    if (!answer) {
        if (l->ended) l->ended(o.kind());
        return;
    }
    // The answer is applied inside the next locked step, so core goes on under the lock. For
    // example, a Yes to a deletion runs o.answer(Yes) only once the lock is held again.
    stepLocked(l, [o, a = *answer] { return o.answer(a); });
}

void stepLocked(const LockedPtr& l, std::function<core::Outcome()> step) {
    db::runLocked(
        l->conn, l->lock,
        [l, step] {
            // A thrown failure becomes the outcome `failed` builds, so its box is shown in the
            // next round. A std::exception gets number 0 and an empty source.
            try {
                return step();
            } catch (const MirlError& e) {
                return l->failed(e);
            } catch (const std::exception& e) {
                return l->failed(MirlError(0, QString(), QString::fromLocal8Bit(e.what())));
            }
        },
        [l](const core::Outcome& out) { settleFrom(l, out); },
        [l](const MirlError& e) {
            // Any other error from the lock's run, such as a lock not had in time, goes through
            // `failed` and is settled. A left wait calls `left` when it is set, and `ended` with
            // Cancelled only when it is not.
            if (e.number() != mirl::err::DialogCancelled) return settleFrom(l, l->failed(e));
            if (l->left) return l->left();
            if (l->ended) l->ended(core::Outcome::Kind::Cancelled);
        });
}

} // namespace

void runLocked(db::Connection& conn, const db::CommandLock& lock, std::function<core::Outcome()> procedure,
               LockedFailure failed, LockedEnd ended) {
    stepLocked(std::make_shared<const Locked>(Locked{conn, lock, std::move(failed), std::move(ended), {}}),
               std::move(procedure));
}

void settleLocked(db::Connection& conn, const db::CommandLock& lock, core::Outcome o, LockedFailure failed,
                  LockedEnd ended, std::function<void()> left) {
    // Unlike runLocked, this starts by showing the outcome's boxes, so core's first question is
    // asked before the lock is taken.
    settleFrom(std::make_shared<const Locked>(
                   Locked{conn, lock, std::move(failed), std::move(ended), std::move(left)}),
               o);
}

} // namespace mirl::windowhost
