#pragma once
// Turning what a core procedure ended with into its boxes, for the window
// that acted: each report's box in order, then the open question (a busy
// save's offer to try again, or core's own question) whose answer goes back
// to core, until the outcome is settled. Core never includes this.

#include "core/Outcome.h"

#include <QString>

namespace mirl::shell {

// Shows every box of `o` in order and answers its questions through core
// until none is open; returns how the procedure ended. A failure thrown
// while core goes on after an answer reaches the caller, as it would have
// from the procedure.
core::Outcome::Kind settle(core::Outcome o);

template <class T>
T settle(core::Result<T> r) {
    settle(std::move(r.outcome));
    return std::move(r.value);
}

// The text of one report's box: "<tag>: " and the error in the report's
// form, or the box as the procedure worded it.
QString reportText(const core::Outcome::Report& r);

} // namespace mirl::shell
