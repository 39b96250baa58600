#include "platform/base/HelperSide.h"

#include "platform/base/HelperContract.h"
#include "platform/base/HelperWatchdog.h"
#include "platform/base/Sanitized.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace mirl::helperside {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void cannotBound(const char* what) {
    std::fprintf(stderr, "cannot bound its %s: %s\n", what, std::strerror(errno));
    std::_Exit(helperexit::CannotBound);
}

// The address space in use now, from /proc/self/statm (pages).
qint64 addressSpace() {
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return -1;
    long long pages = -1;
    if (std::fscanf(f, "%lld", &pages) != 1) pages = -1;
    std::fclose(f);
    return pages < 0 ? -1 : pages * ::sysconf(_SC_PAGESIZE);
}

WatchClock* ownClock = nullptr;

HelperWatchdog& watchdog() {
    // Lives until the process ends.
    static HelperWatchdog* w = new HelperWatchdog(
        [] {
            static const char said[] = "its time is up\n";
            [[maybe_unused]] const ssize_t n = ::write(2, said, sizeof said - 1);
            std::_Exit(helperexit::OutOfTime);
        },
        ownClock);
    return *w;
}

qint64 startSpace = 0;
qint64 allowed = 0;
qint64 ownTimeMs = 0;

// Its processor time: what it used and its own time, with 2 s over. Set
// again at most four times a second: the bound is seconds ahead, and the
// three calls at every read of a page would cost more than the read.
void boundCpu(qint64 ms) {
    static std::mutex m;
    static Clock::time_point lastSet;
    static qint64 lastMs = -1;
    const std::lock_guard lock(m);
    const Clock::time_point now = Clock::now();
    if (ms == lastMs && now - lastSet < std::chrono::milliseconds(250)) return;
    lastSet = now;
    lastMs = ms;
    rusage used{};
    if (::getrusage(RUSAGE_SELF, &used) != 0) cannotBound("processor time");
    rlimit cpu{};
    if (::getrlimit(RLIMIT_CPU, &cpu) != 0) cannotBound("processor time");
    const rlim_t seconds = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + ms / 1000 + 2);
    cpu.rlim_cur = cpu.rlim_max == RLIM_INFINITY ? seconds : std::min(seconds, cpu.rlim_max);
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) cannotBound("processor time");
}

} // namespace

void begin(qint64 defaultTimeMs) {
    const char* time = std::getenv(kHelperTimeVariable);
    const qint64 ms = time ? QByteArray(time).toLongLong() : defaultTimeMs;
    if (ms <= 0) {
        errno = EINVAL;
        cannotBound("time");
    }
    // The watchdog's thread first, so that its stack is counted in the start.
    ownTimeMs = ms;
    rearm(ms);
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) cannotBound("core file");
    // AddressSanitizer's allocator, which holds freed memory back, and its
    // shadow cannot live in a bounded address space: there it is not bounded.
    if (const char* memory = std::getenv(kHelperMemoryVariable); memory && !MIRL_ADDRESS_SANITIZED) {
        allowed = QByteArray(memory).toLongLong();
        startSpace = addressSpace();
        if (allowed <= 0 || startSpace < 0) {
            errno = EINVAL;
            cannotBound("memory");
        }
        const rlimit bound{rlim_t(startSpace + allowed), rlim_t(startSpace + allowed)};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) cannotBound("memory");
    }
}

void setClock(WatchClock& clock) {
    ownClock = &clock;
}

void rearm(qint64 ms) {
    watchdog().arm(ms);
    boundCpu(ms);
}

void rearm() {
    rearm(ownTimeMs);
}

bool boundMemory(qint64 bytes) {
    if (allowed <= 0) return true;
    rlimit bound{};
    if (::getrlimit(RLIMIT_AS, &bound) != 0) return false;
    bound.rlim_cur = rlim_t(startSpace + std::min(bytes, allowed));
    return ::setrlimit(RLIMIT_AS, &bound) == 0;
}

bool put(const QByteArray& frame) {
    const char* at = frame.constData();
    qint64 left = frame.size();
    while (left > 0) {
        const ssize_t n = ::write(1, at, size_t(std::min<qint64>(left, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= n;
    }
    return true;
}

std::optional<helperwire::Frame> take(helperwire::FrameReader& reader) {
    for (;;) {
        if (std::optional<helperwire::Frame> f = reader.next()) return f;
        const qint64 n = reader.readFrom(0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (reader.midFrame())
            throw helperwire::WireError(reader.wire(), QStringLiteral("its last frame is cut short"));
        return std::nullopt;
    }
}

} // namespace mirl::helperside
