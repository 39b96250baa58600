/*
 * Tracks each thread's current action through Scope, which nests by restoring the previous one,
 * and turns a millisecond budget into a deadline.
 */
#include "platform/mail/MailAction.h"

#include <algorithm>

namespace mirl::mail {

namespace {
thread_local MailAction* currentAction = nullptr;
}

QDeadlineTimer MailAction::deadline(qint64 ms) const {
    return QDeadlineTimer(std::max<qint64>(0, ms - started_.elapsed()));
}

MailAction* MailAction::current() {
    return currentAction;
}

MailAction::Scope::Scope(MailAction& action) : previous_(currentAction) {
    currentAction = &action;
}

MailAction::Scope::~Scope() {
    currentAction = previous_;
}

} // namespace mirl::mail
