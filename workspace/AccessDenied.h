#pragma once
// The refusal a workspace command shows to a user without its right (one
// box for every window: core::AccessDenied).

#include "core/accounts/History.h"
#include "windowhost/Outcomes.h"

namespace mirl::workspace {

inline void AccessDenied(const QString& subject) {
    windowhost::settle(core::AccessDenied(subject));
}

} // namespace mirl::workspace
