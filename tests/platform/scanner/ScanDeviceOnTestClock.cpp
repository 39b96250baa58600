// MirlScanDevice as the tests build it: the same program, its own time on a
// clock the test moves (OwnClock.h), named by the script that a test puts
// in the helper's place. So whether that time runs out hangs on what the
// test does, never on how long the machine takes.

#include "platform/base/HelperSide.h"
#include "platform/base/HelperWatchdog.h"
#include "tests/platform/scanner/OwnClock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace mirl;
using test::ownclock::Shared;

class MovedClock final : public helperside::WatchClock {
public:
    MovedClock(Shared* shared, int bell, int looked) : shared_(shared), looked_(looked) {
        std::thread([this, bell] { listen(bell); }).detach();
    }
    Time now() override {
        const Time t = start_ + std::chrono::milliseconds(nowMs());
        // Counted once read, so a count seen after a move tells of the moved time.
        std::atomic_ref<qint64>(shared_->asked).fetch_add(1);
        return t;
    }
    void waitUntil(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, Time until,
                   const std::function<bool()>& sooner) override {
        {
            std::lock_guard l(m_);
            woken_ = &woken;
            watch_ = lock.mutex();
        }
        woken.wait(lock, [&] {
            const qint64 at = nowMs();
            const bool done = sooner() || start_ + std::chrono::milliseconds(at) >= until;
            told(at);
            return done;
        });
    }
    void wake(std::condition_variable& woken) override { woken.notify_all(); }

private:
    qint64 nowMs() const { return std::atomic_ref<qint64>(shared_->now).load(); }

    // The test learns of each look, before the watch acts on it.
    void told(qint64 at) {
        std::atomic_ref<qint64>(shared_->seen).store(at);
        // A byte the test has not read yet tells as much.
        [[maybe_unused]] const ssize_t n = ::write(looked_, "", 1);
    }

    // Each ring: the watch looks at the time again.
    void listen(int bell) {
        for (;;) {
            char c;
            const ssize_t n = ::read(bell, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            std::condition_variable* woken = nullptr;
            std::mutex* watch = nullptr;
            {
                std::lock_guard l(m_);
                woken = woken_;
                watch = watch_;
            }
            // None yet: its first look reads the time as it is.
            if (!woken) continue;
            // Taken, so that the watch is not between its look and its wait.
            { std::lock_guard w(*watch); }
            woken->notify_all();
        }
    }

    const Time start_ = std::chrono::steady_clock::now();
    Shared* shared_;
    int looked_;
    std::mutex m_;
    std::condition_variable* woken_ = nullptr;
    std::mutex* watch_ = nullptr;
};

// Before main(), so before the helper's bounds are set.
[[maybe_unused]] const bool onTheTestsClock = [] {
    const char* folder = std::getenv(test::ownclock::kVariable);
    if (!folder) return false;
    Shared* shared = test::ownclock::map(folder, false);
    const int bell = ::open(test::ownclock::bellPath(folder).constData(), O_RDWR | O_CLOEXEC);
    const int looked =
        ::open(test::ownclock::lookedPath(folder).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (!shared || bell < 0 || looked < 0) {
        std::fprintf(stderr, "cannot reach the test's clock in %s\n", folder);
        std::_Exit(2);
    }
    static MovedClock clock(shared, bell, looked);
    helperside::setClock(clock);
    return true;
}();

} // namespace
