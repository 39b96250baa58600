#pragma once
// The refusal a workspace command shows to a user without its right (one
// box for every window: core::AccessDenied).

#include "core/accounts/History.h"

namespace mirl::workspace {

using core::AccessDenied;

} // namespace mirl::workspace
