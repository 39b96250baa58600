// A helper's own watchdog, on a clock the test moves by hand: a helper that
// arms it again within its time goes on however long it works, and is
// ended once its time passes unarmed; a sooner bound wakes the watch.

#include "platform/base/HelperWatchdog.h"
#include "tests/support/SuiteTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace mirl;
using namespace std::chrono_literals;

namespace {

// What the test waits at most for the watch's own thread to take in a time
// or a bound it was woken for: on the passing road it does so at once.
constexpr auto kRescue = 10s;

// The time the test moves by hand. The watch waits on it until the time it
// waits for has come on it, or until it is woken, as on the steady clock;
// the hand clock knows which of the two can move it, so the test sees what
// the watch waits for without waiting itself. advance() returns once the
// watch has taken in a time that was due (it waits again, or it has ended
// the helper).
class HandWatchClock final : public helperside::WatchClock {
public:
    Time now() override {
        std::lock_guard l(m_);
        return now_;
    }
    void waitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, Time until,
                   const std::function<bool()>& sooner) override {
        {
            std::lock_guard l(m_);
            woken_ = &woken;
            watchMutex_ = lock.mutex();
        }
        woken.wait(lock, [&] {
            std::lock_guard l(m_);
            woke_ = false;
            waiting_ = !sooner() && now_ < until;
            if (waiting_) waitsFor_ = until;
            changed_.notify_all();
            return !waiting_;
        });
    }
    void wake(std::condition_variable& woken) override {
        {
            std::lock_guard l(m_);
            woke_ = true;
        }
        woken.notify_all();
    }
    // The helper's end, from the watchdog's thread.
    void expire() {
        std::lock_guard l(m_);
        expired_ = true;
        changed_.notify_all();
    }
    bool expired() {
        std::lock_guard l(m_);
        return expired_;
    }
    // Whether the watch, once nothing can move it but the clock, waits for
    // the time `ms` after the start.
    bool watchWaitsFor(int ms) {
        std::unique_lock l(m_);
        settle(l);
        return waiting_ && waitsFor_ == start_ + 1ms * ms;
    }
    void advance(int ms) {
        std::unique_lock l(m_);
        now_ += 1ms * ms;
        if (waiting_ && now_ >= waitsFor_) {
            woke_ = true;
            l.unlock();
            {
                // Taken, so the watch cannot miss it between looking and waiting.
                std::lock_guard watch(*watchMutex_);
                woken_->notify_all();
            }
            l.lock();
        }
        settle(l);
    }

private:
    // Until the watch waits with nothing to wake it before its time, or has
    // ended the helper.
    void settle(std::unique_lock<std::mutex>& l) {
        changed_.wait_for(l, std::chrono::milliseconds(test::msLeft()),
                          [&] { return expired_ || (waiting_ && !woke_ && now_ < waitsFor_); });
    }

    const Time start_ = std::chrono::steady_clock::now();
    std::mutex m_;
    std::condition_variable changed_;
    Time now_ = start_;
    std::condition_variable* woken_ = nullptr;
    std::mutex* watchMutex_ = nullptr;
    bool woke_ = false;
    bool waiting_ = false;
    Time waitsFor_;
    bool expired_ = false;
};

} // namespace

// Armed again every 50 ms on a 300 ms bound, a helper goes on for a
// second and more; once it stops arming, it ends 300 ms after the last.
TEST(HelperWatchdog, AHelperThatArmsItAgainInTimeGoesOnAndEndsOnceItStops) {
    HandWatchClock clock;
    helperside::HelperWatchdog dog([&clock] { clock.expire(); }, &clock);
    dog.arm(300);
    ASSERT_TRUE(clock.watchWaitsFor(300));
    for (int ms = 50; ms <= 1000; ms += 50) {
        clock.advance(50);
        ASSERT_FALSE(clock.expired()) << "ended at " << ms << " ms, armed at " << ms - 50 << " ms for 300";
        dog.arm(300);
    }
    clock.advance(299);
    EXPECT_FALSE(clock.expired()) << "ended before its time";
    clock.advance(1);
    EXPECT_TRUE(clock.expired()) << "not ended at its time";
}

// Armed for ten minutes, then for 100 ms: the watch that waits for the
// ten minutes is woken and waits for the 100 ms instead, and the helper
// ends then.
TEST(HelperWatchdog, ASoonerBoundWakesTheWatch) {
    HandWatchClock clock;
    helperside::HelperWatchdog dog([&clock] { clock.expire(); }, &clock);
    dog.arm(600000);
    ASSERT_TRUE(clock.watchWaitsFor(600000));
    dog.arm(100);
    ASSERT_TRUE(clock.watchWaitsFor(100)) << "the watch still waits for the ten minutes";
    clock.advance(99);
    EXPECT_FALSE(clock.expired());
    clock.advance(1);
    EXPECT_TRUE(clock.expired());
}
