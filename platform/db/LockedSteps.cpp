#include "platform/db/LockedSteps.h"

#include <memory>
#include <utility>

namespace mirl::db {
namespace {

struct Steps {
    Connection& conn;
    CommandLock lock;
    int count = 0;
    std::function<bool(int)> step;
    std::function<void(int)> then;
    std::function<void(const MirlError&, int)> refused;
    int next = 0;
};

// Where a step's runLocked is when what follows its work runs, and whether
// the steps go on after one that ended on the stack.
enum class Where { OnStack, Returned, Done };
struct Call {
    Where where = Where::OnStack;
    bool goOn = false;
};

void runFrom(const std::shared_ptr<Steps>& steps);

void finish(const std::shared_ptr<Steps>& steps) {
    if (steps->then) steps->then(steps->next);
}

// Steps whose lock is had at once run here in turn; after one that waited,
// the rest go on from the event loop.
void runFrom(const std::shared_ptr<Steps>& steps) {
    while (steps->next < steps->count) {
        const int at = steps->next;
        auto call = std::make_shared<Call>();
        runLocked(
            steps->conn, steps->lock, [steps, at] { return steps->step(at); },
            [steps, call](bool stepGoesOn) {
                ++steps->next;
                if (call->where == Where::OnStack) {
                    *call = {Where::Done, stepGoesOn};
                    return;
                }
                if (stepGoesOn)
                    runFrom(steps);
                else
                    finish(steps);
            },
            [steps, at](const MirlError& e) {
                if (steps->refused) steps->refused(e, at);
            });
        if (call->where != Where::Done) {
            // Waiting, or refused and told.
            call->where = Where::Returned;
            return;
        }
        if (!call->goOn) break;
    }
    finish(steps);
}

} // namespace

void runLockedSteps(Connection& conn, const CommandLock& lock, int count, std::function<bool(int step)> step,
                    std::function<void(int done)> then,
                    std::function<void(const MirlError& e, int done)> refused) {
    runFrom(std::make_shared<Steps>(
        Steps{conn, lock, count, std::move(step), std::move(then), std::move(refused)}));
}

} // namespace mirl::db
