/*
 * Runs one thread per watchdog, started at the first arm, that waits on the clock until the
 * deadline and calls expire once it passes unextended. arm moves the deadline under the mutex; the
 * destructor sets ending and wakes the thread before joining it.
 */
#include "platform/base/HelperWatchdog.h"

#include <utility>

namespace mirl::helperside {
namespace {

class SteadyClock final : public WatchClock {
public:
    Time now() override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, Time until,
                   const std::function<bool()>& sooner) override {
        woken.wait_until(lock, until, sooner);
    }
    void wake(std::condition_variable& woken) override { woken.notify_all(); }
};

WatchClock& steadyClock() {
    static SteadyClock* c = new SteadyClock; // watchdogs may outlive static objects
    return *c;
}

} // namespace

HelperWatchdog::HelperWatchdog(std::function<void()> expire, WatchClock* clock)
    : expire_(std::move(expire)), clock_(clock ? *clock : steadyClock()) {}

HelperWatchdog::~HelperWatchdog() {
    {
        std::lock_guard lock(m_);
        ending_ = true;
    }
    clock_.wake(changed_);
    if (thread_.joinable()) thread_.join();
}

void HelperWatchdog::arm(qint64 ms) {
    bool sooner = false;
    {
        std::lock_guard lock(m_);
        const WatchClock::Time until = clock_.now() + std::chrono::milliseconds(ms);
        sooner = until < until_;
        until_ = until;
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
    }
    if (sooner) clock_.wake(changed_);
}

void HelperWatchdog::watch() {
    std::unique_lock lock(m_);
    while (!ending_) {
        const WatchClock::Time until = until_;
        // The predicate wakes it only for ending or for a deadline earlier than the one it waits
        // toward; a later one is noticed on waking.
        clock_.waitUntil(changed_, lock, until, [&] { return ending_ || until_ < until; });
        if (ending_) return;
        // A rearm that moved the deadline later while it waited sends it back to wait.
        if (clock_.now() < until_) continue;
        expire_();
        return;
    }
}

} // namespace mirl::helperside
