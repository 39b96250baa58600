#pragma once
// A poll timer on a clock the test moves by hand.

#include "imanage/JobPoll.h"

#include <algorithm>

namespace mirl::test {

class FakeClock final : public imanage::PollTimer {
public:
    qint64 now = 0;
    void setInterval(int v) override {
        ms_ = v;
        if (on_) due_ = now + ms_;
    }
    int interval() const override { return ms_; }
    void setEnabled(bool v) override {
        if (v && !on_) due_ = now + ms_;
        on_ = v;
    }
    bool enabled() const override { return on_; }
    // Moves the clock on by `by` ms, firing each tick that falls due; returns
    // the number of ticks.
    int advance(qint64 by) {
        const qint64 end = now + by;
        int ticks = 0;
        while (on_ && due_ <= end) {
            now = due_;
            ++ticks;
            onTick();
        }
        now = std::max(now, end);
        return ticks;
    }

private:
    int ms_ = 0;
    bool on_ = false;
    qint64 due_ = 0;
};

} // namespace mirl::test
