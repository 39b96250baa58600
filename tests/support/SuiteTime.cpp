#include "tests/support/SuiteTime.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

namespace mirl::test {
namespace {

// CLOCK_MONOTONIC: one clock for every process of the machine, so a child
// takes its parent's end as a number.
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// ctest's own default timeout.
constexpr int kDefaultSeconds = 300;

Clock::time_point g_waitsEnd = Clock::time_point::max();

long long envNumber(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtoll(v, nullptr, 10) : 0;
}

} // namespace

void startSuiteTime() {
    if (const long long end = envNumber("MIRL_TEST_DEADLINE"); end > 0) {
        g_waitsEnd = Clock::time_point(Ms(end));
    } else {
        long long seconds = envNumber("MIRL_TEST_TIMEOUT");
        if (seconds <= 0) seconds = kDefaultSeconds;
        const Clock::duration total = std::chrono::seconds(seconds);
        // Room before ctest's kill to tell what was waited for and end.
        const Clock::duration margin = std::max<Clock::duration>(std::chrono::seconds(10), total / 10);
        g_waitsEnd = Clock::now() + total - margin;
        const auto ms = std::chrono::duration_cast<Ms>(g_waitsEnd.time_since_epoch()).count();
        ::setenv("MIRL_TEST_DEADLINE", std::to_string(ms).c_str(), 1);
    }
}

int msLeft() {
    const auto left = std::chrono::duration_cast<Ms>(g_waitsEnd - Clock::now()).count();
    return int(std::clamp<long long>(left, 1, INT_MAX));
}

bool timeUp() {
    return Clock::now() >= g_waitsEnd;
}

} // namespace mirl::test
