/*
 * Holds each thread's action in a thread-local pointer that nested scopes set and restore.
 */
#include "platform/base/PeerAction.h"

#include <algorithm>

namespace mirl {

namespace {
thread_local PeerAction* currentAction = nullptr;
}

QDeadlineTimer PeerAction::deadline(qint64 ms) const {
    // Clamped at 0 because a negative count would make QDeadlineTimer never expire; e.g. 30000
    // after 12000 ms elapsed leaves 18000.
    return QDeadlineTimer(std::max<qint64>(0, ms - started_.elapsed()));
}

PeerAction* PeerAction::current() {
    return currentAction;
}

PeerAction::Scope::Scope(PeerAction& action) : previous_(currentAction) {
    currentAction = &action;
}

PeerAction::Scope::~Scope() {
    currentAction = previous_;
}

} // namespace mirl
