/*
 * Bounds a test in real time: a thread waits up to the given seconds for the destructor's signal,
 * and if it does not come, the thread names the current test on stderr and ends the whole process
 * with status 124.
 */
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirl::test {

Watchdog::Watchdog(int seconds) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
    thread_ = std::thread([this, seconds, name] {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate covers both the destructor setting the flag before this thread first waits
        // and spurious wakes, so only a real timeout gets past here.
        if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) return;
        std::fprintf(stderr, "%s still ran after %d seconds: the watchdog ends it\n", name.c_str(), seconds);
        // std::_Exit runs no destructors or atexit handlers, so the message is flushed by hand
        // first.
        std::fflush(stderr);
        std::_Exit(124);
    });
}

Watchdog::~Watchdog() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

} // namespace mirl::test
