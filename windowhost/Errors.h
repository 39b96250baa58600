#pragma once
// Handlers catch every failure and show it in the form their window uses.

#include "platform/base/MirlError.h"

namespace mirl::windowhost {

// The failure being handled, as a MirlError (number 0 and source "Mirl" for a
// failure that carries no number). Call it inside a catch block only.
inline MirlError currentError() {
    return mirl::currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
}

} // namespace mirl::windowhost
