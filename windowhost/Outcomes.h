#pragma once
// Turning what a core procedure ended with into its boxes, for the window
// that acted: each report's box in order, then the open question (a busy
// save's offer to try again, or core's own question) whose answer goes back
// to core, until the outcome is settled. Core never includes this; the
// window targets that settle outcomes link it (mirl_shell_base).

#include "core/Outcome.h"

#include <functional>
#include <optional>

namespace mirl::windowhost {

// Shows every box of `o` in order and answers its questions through core
// until none is open; returns how the procedure ended. A failure thrown
// while core goes on after an answer reaches the caller, as it would have
// from the procedure.
core::Outcome::Kind settle(core::Outcome o);
// One round of it: shows the boxes of `o`; with a question open, asks it
// and returns the answer to go on with (none when nothing is open).
std::optional<int> showRound(const core::Outcome& o);

template <class T>
T settle(core::Result<T> r) {
    settle(std::move(r.outcome));
    return std::move(r.value);
}

// A window's own save: runs `save`, offering to try again while a save
// elsewhere holds its file (core::writeOrOfferRetry). False when the user
// stops: nothing was written, and the window keeps the change on screen to
// save later. Any other failure is thrown.
bool saveUnlessBusy(const std::function<void()>& save);

} // namespace mirl::windowhost
