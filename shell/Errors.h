#pragma once
// Handlers catch every failure and show it in the form their window uses.

#include "platform/base/MirlError.h"

namespace mirl::shell {

// The failure being handled, as a MirlError (number 0 for a failure that
// carries no number). Call it inside a catch block only.
MirlError currentError();

// "<source> - <number> - <description>"
QString sourceNumberDescription(const MirlError& e);

} // namespace mirl::shell
