#pragma once

// What runs in a helper's own processes before the helper's program does:
// its start, and the guard between it and the program. Only
// async-signal-safe calls, and nothing of Qt: the guard is a small program
// of its own (MirlHelperGuard), so that it holds no copy of the program's
// memory while the helper runs.

#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace mirl::childside {

// The guard's exit when the program was gone before the helper ran.
constexpr int kNoParentExit = 5;
// The guard program's name, beside the program's libraries.
inline constexpr char kGuardProgram[] = "MirlHelperGuard";

// What the child failed at before it ran the helper; stage 0: the helper
// runs, as `pid`.
struct ChildFailure {
    int stage = 0; // 1 its files, 2 its limits, 3 running the program, 4 its guard
    int error = 0;
    pid_t pid = 0;
};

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

// In the helper, its files in place (its report at 3): runs its program,
// or reports why not. `parent` is the process it is started from.
[[noreturn]] void runHelper(const ChildRun& r, pid_t parent);

// The guard program: its arguments are the program's process, the helper's
// working folder, the helper's program and its arguments; its standard
// files are the helper's, its report at 3.
int guardMain(int argc, char** argv);

} // namespace mirl::childside
