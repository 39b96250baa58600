#pragma once
// The hourglass pointer. It is a value, not a stack: setting it twice and
// restoring it once leaves the default pointer, as the windows expect.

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
