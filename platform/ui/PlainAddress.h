#pragma once
#ifndef MIRL_SHOWS_BOXES
#error "a box header in a logic target: hand the box to the window in an outcome (core/Outcome.h)"
#endif
// The warning a log-on gives before it sends a user name and password to an
// address that is not https: Basic credentials over plain http can be read
// by anyone on the way.

#include <QString>

namespace mirl::ui {

// True for an https address; otherwise asks (exclamation, Yes and No, No
// the default) whether to log on anyway, and returns the answer.
bool confirmUnprotectedAddress(const QString& address, const QString& title);

} // namespace mirl::ui
