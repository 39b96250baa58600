#pragma once

// What runs in a helper's own processes before the helper's program does:
// its start, and the guard between it and the program. Only
// async-signal-safe calls, and nothing of Qt: the guard is a small program
// of its own (MirlHelperGuard), so that it holds no copy of the program's
// memory while the helper runs.

#include "platform/base/HelperContract.h"

#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mirl::childside {

// The helper's program as its child runs it.
struct ChildRun {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* workFolder = nullptr;
    int maxFd = 1024;
    // Through a guard, gone with the program; else a session of its own.
    bool tied = true;
};

// Writes why the child failed to `report` and ends it.
[[noreturn]] void childFails(int report, int stage);
void closeFrom(int first, int maxFd);
// Writes `n` in decimal at `at`; returns past it.
char* putNumber(char* at, long n);

// Calls `each` with every child of `pid` (a process of one thread, as a
// guard is) that the kernel lists, ended ones not yet reaped too; how many,
// or -1 when the list cannot be read. The list is read as it changes: a
// caller that must miss none asks again until waitpid() agrees.
// Async-signal-safe when `each` is.
template <typename Each> int forEachChild(pid_t pid, Each&& each) {
    char path[64];
    char* at = putNumber(std::strcpy(path, "/proc/") + 6, pid);
    at = putNumber(std::strcpy(at, "/task/") + 6, pid);
    std::strcpy(at, "/children");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[512];
    long n = 0;
    bool inNumber = false;
    int count = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                n = n * 10 + (buf[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                each(pid_t(n));
                ++count;
                n = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber) {
        each(pid_t(n));
        ++count;
    }
    ::close(fd);
    return count;
}

// A process's state letter and parent, from /proc; false once it is gone.
// Async-signal-safe.
bool processState(pid_t pid, char& state, pid_t& parent);

// Everything below the guard `guard` ended, whether the guard runs or not
// (stopped, it is still the reaper of what it leaves): each live child
// killed through a pidfd, once it is checked to be the guard's child still
// (so a number used again is never hit), and waited for, so that what it
// started comes up to the guard in turn and is killed the same way, until
// no live process is left below it or `until` on `now` (in milliseconds)
// passes. Whether none is left. Async-signal-safe when `now` is.
template <typename Now> bool endBelowGuard(pid_t guard, long long until, Now&& now) {
    constexpr int kAtOnce = 256;
    for (;;) {
        pollfd waiting[kAtOnce];
        int fds[kAtOnce];
        int n = 0;
        forEachChild(guard, [&](pid_t c) {
            if (n >= kAtOnce) return;
            const int fd = int(::syscall(SYS_pidfd_open, c, 0));
            if (fd < 0) return;
            char state = 0;
            pid_t parent = 0;
            if (processState(c, state, parent) && parent == guard && state != 'Z' && state != 'X' &&
                ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0) {
                waiting[n] = {fd, POLLIN, 0};
                fds[n++] = fd;
            } else {
                ::close(fd);
            }
        });
        if (n == 0) return true;
        bool inTime = true;
        for (int left = n; left > 0;) {
            const long long ms = until - now();
            if (ms <= 0) {
                inTime = false;
                break;
            }
            if (::poll(waiting, nfds_t(left), int(ms < 100 ? ms : 100)) < 0 && errno != EINTR) break;
            // The ended ones go to the end of the list.
            for (int i = 0; i < left;)
                if (waiting[i].revents != 0)
                    waiting[i] = waiting[--left];
                else
                    ++i;
        }
        for (int i = 0; i < n; ++i)
            ::close(fds[i]);
        if (!inTime) return false;
    }
}

// In the helper, its files in place (its report at kReportFd): runs its program,
// or reports why not. `parent` is the process it is started from.
[[noreturn]] void runHelper(const ChildRun& r, pid_t parent);

// The guard program: its arguments as GuardArgument places them, its
// standard files the helper's, its report at kReportFd. It starts with
// every signal blocked and SIGKILL as its parent-death signal. Between it
// and the helper stands its watch, a process of its own: either ends all
// below it when the other is killed or stopped and the program ends.
int guardMain(int argc, char** argv);

} // namespace mirl::childside
