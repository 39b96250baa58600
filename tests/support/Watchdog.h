#pragma once
// A test that waits on a scanner or a server bounds itself: should it still
// run after `seconds`, the watchdog names it and ends the test program, long
// before CI's own timeout would, instead of hanging there.
//
//   test::Watchdog dog(60);   // first thing in the test

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mirl::test {

// A real-time bound for what a quiet machine does in well under a second
// (a cancelled scan's end, a device let go, a window closed after its
// work): so generous that only a fault reaches it, whatever the load.
inline constexpr int kGenerousMs = 30000;

class Watchdog {
public:
    explicit Watchdog(int seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace mirl::test
