#pragma once
#ifndef MIRL_SHOWS_BOXES
#error "the windows' pointer in a logic target: ask for the hourglass through platform/ui/Hourglass.h"
#endif
// The hourglass pointer, which the windows own. It is a value, not a stack:
// setting it twice and restoring it once leaves the default pointer, as the
// windows expect. Logic reaches it only through the requests of
// Hourglass.h, which this half of the service answers.

namespace mirl::ui {

void setBusy(bool on);
bool isBusy();

// Shows the hourglass for a scope and restores the default pointer on every
// way out.
class BusyScope {
public:
    BusyScope() { setBusy(true); }
    ~BusyScope() { setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

} // namespace mirl::ui
