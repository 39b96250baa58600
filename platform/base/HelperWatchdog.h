#pragma once
// The watchdog a helper keeps of its own time (HelperSide.h): it ends the
// helper once its time passes without being armed again, whatever the
// helper's own thread waits on. Armed at each piece of data (a scanned
// page's every read), so its thread is woken only for a bound sooner than
// the one it waits for; a later one it finds when it wakes.

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mirl::helperside {

// The clock it counts on: the steady clock; tests give one they move by hand.
class WatchClock {
public:
    using Time = std::chrono::steady_clock::time_point;
    virtual ~WatchClock() = default;
    virtual Time now() = 0;
    // Waits on `woken`, `lock` held as it is on return, until `until` on
    // this clock or until it is woken and `sooner` holds.
    virtual void waitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, Time until,
                           const std::function<bool()>& sooner) = 0;
    // Wakes what waits on `woken`, to look at `sooner` again.
    virtual void wake(std::condition_variable& woken) = 0;
};

class HelperWatchdog {
public:
    // `expire` runs on the watchdog's thread, once, when the time is up.
    explicit HelperWatchdog(std::function<void()> expire, WatchClock* clock = nullptr);
    // Ends its thread (one that expired has ended).
    ~HelperWatchdog();
    HelperWatchdog(const HelperWatchdog&) = delete;
    HelperWatchdog& operator=(const HelperWatchdog&) = delete;

    // The time is up `ms` from now.
    void arm(qint64 ms);

private:
    void watch();

    std::function<void()> expire_;
    WatchClock& clock_;
    std::mutex m_;
    std::condition_variable changed_;
    WatchClock::Time until_ = WatchClock::Time::max();
    bool ending_ = false;
    std::thread thread_;
};

} // namespace mirl::helperside
