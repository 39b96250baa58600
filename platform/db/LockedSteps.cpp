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
    bool goOn = false;
};

// Where a step's runLocked is when what follows its work runs.
enum class Call { OnStack, Returned, Done };

void runFrom(const std::shared_ptr<Steps>& steps);

void finish(const std::shared_ptr<Steps>& steps) {
    if (steps->then) steps->then(steps->next);
}

// Steps whose lock is had at once run here in turn; after one that waited,
// the rest go on from the event loop.
void runFrom(const std::shared_ptr<Steps>& steps) {
    while (steps->next < steps->count) {
        const int at = steps->next;
        auto call = std::make_shared<Call>(Call::OnStack);
        runLocked(
            steps->conn, steps->lock, [steps, at] { steps->goOn = steps->step(at); },
            [steps, call] {
                ++steps->next;
                if (*call == Call::OnStack) {
                    *call = Call::Done;
                    return;
                }
                if (steps->goOn)
                    runFrom(steps);
                else
                    finish(steps);
            },
            [steps, at](const MirlError& e) {
                if (steps->refused) steps->refused(e, at);
            });
        if (*call != Call::Done) {
            // Waiting, or refused and told.
            *call = Call::Returned;
            return;
        }
        if (!steps->goOn) break;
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
