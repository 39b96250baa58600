#include "platform/base/ChildSide.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

namespace mirl::childside {

namespace {

// Signals as a fresh program has them: none ignored or handled because the
// program does (what is blocked, each caller sets).
void defaultSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
}

// In the guard or its watch, the reaper of everything below it: kills each
// child, reaps it, and does the same to whatever comes up to it as its
// parent goes, until no process is left below; `endedStatus` takes the
// status of `ended` when it is reaped.
void endBelow(pid_t ended, int& endedStatus) {
    const pid_t self = ::getpid();
    for (;;) {
        const int listed = forEachChild(self, [](pid_t c) { ::kill(c, SIGKILL); });
        int status = 0;
        const pid_t p = ::waitpid(-1, &status, __WALL | (listed > 0 ? 0 : WNOHANG));
        if (p == ended) endedStatus = status;
        if (p > 0 || (p < 0 && errno == EINTR)) continue;
        // None is left (ECHILD); or one came up as the list was read, and is
        // listed next time. What no list shows cannot be waited for.
        if (p < 0 || listed < 0) return;
    }
}

// The child whose end this one mirrors (the guard's watch, the watch's
// helper), for the signal handler.
volatile pid_t g_guarded = 0;

// The end of the one above it (the program, for the guard; the guard, for
// its watch): all below goes first.
void endGuarded(int) {
    int status = 0;
    endBelow(g_guarded, status);
    ::_exit(helperexit::NoParent);
}

// Ends as `status` says the child it mirrors ended.
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signal, &dfl, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
}

long long monotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// What reportWithin says when no report came: the time passed, or the
// program ended first.
constexpr ssize_t kNoReportInTime = -2;
constexpr ssize_t kProgramGone = -3;

// Reads the helper's report from `fd` within `ms`: its size, 0 once it ran
// its program (the pipe closed on its exec), or why none came.
ssize_t reportWithin(int fd, int programFd, ChildReport& f, long long ms) {
    const long long until = monotonicMs() + ms;
    for (;;) {
        const long long left = until - monotonicMs();
        if (left <= 0) return kNoReportInTime;
        pollfd p[2] = {{fd, POLLIN, 0}, {programFd, POLLIN, 0}};
        const int ready = ::poll(p, 2, int(left < INT_MAX ? left : INT_MAX));
        if (ready < 0 && errno != EINTR) return -1;
        if (ready <= 0) continue;
        if (p[1].revents != 0) return kProgramGone;
        const ssize_t n = ::read(fd, &f, sizeof f);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// The program is gone: everything below the watch goes at once, and then
// the guard, whatever state it is in (stopped, it could not end them).
[[noreturn]] void programEnded(int guardFd) {
    int status = 0;
    endBelow(g_guarded, status);
    if (guardFd >= 0) ::syscall(SYS_pidfd_send_signal, guardFd, SIGKILL, nullptr, 0);
    ::_exit(helperexit::NoParent);
}

// In the watch, the helper's status once it ends; what came up to the
// watch and ended meanwhile is reaped on the way. The program's end ends
// all at once.
int helperEnd(pid_t helper, int programFd, int ended, int guardFd) {
    for (;;) {
        for (;;) {
            int status = 0;
            const pid_t p = ::waitpid(-1, &status, WNOHANG | __WALL);
            if (p == helper) return status;
            if (p > 0 || (p < 0 && errno == EINTR)) continue;
            // Reaped elsewhere, which cannot be: as if killed.
            if (p < 0 && errno == ECHILD) return SIGKILL;
            break;
        }
        pollfd w[2] = {{ended, POLLIN, 0}, {programFd, POLLIN, 0}};
        if (::poll(w, 2, -1) < 0 && errno != EINTR) {
            // Nothing to hear the ends by: the next is waited for as it comes.
            siginfo_t info{};
            ::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | __WALL);
            continue;
        }
        if (w[1].revents != 0) programEnded(guardFd);
        signalfd_siginfo si{};
        while (::read(ended, &si, sizeof si) > 0) {
        }
    }
}

// The guard's watch, between it and the helper: the helper's parent and
// the reaper of all the helper starts, in a process group of its own (not
// stopped with the program's). It ends all below it when the helper ends,
// when the guard goes (its parent-death signal), so that a guard killed
// outright leaves nothing running, and when the program ends (`programFd`,
// where the kernel has process descriptors), whatever state the guard is
// in. It reports to the program as the guard would: that the helper runs,
// or why not.
[[noreturn]] void watch(const ChildRun& r, int programFd, pid_t guard, long long timeMs) {
    constexpr int report = kReportFd;
    ::setpgid(0, 0);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        childFails(report, kLimitsFailed);
    if (::getppid() != guard) ::_exit(helperexit::NoParent);
    // Still its parent: the descriptor is the guard's.
    const int guardFd = int(::syscall(SYS_pidfd_open, guard, 0));
    // The ends of what is below it, heard beside the program's; SIGCHLD is
    // blocked, as every signal is until the helper is known.
    sigset_t child;
    ::sigemptyset(&child);
    ::sigaddset(&child, SIGCHLD);
    const int ended = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
    int inner[2];
    if (ended < 0 || ::pipe2(inner, O_CLOEXEC) != 0) childFails(report, kFilesFailed);
    const pid_t self = ::getpid();
    const pid_t helper = ::fork();
    if (helper < 0) childFails(report, kProgramFailed);
    if (helper == 0) {
        if (::dup3(inner[1], kReportFd, O_CLOEXEC) != kReportFd) childFails(inner[1], kFilesFailed);
        closeFrom(4, r.maxFd);
        runHelper(r, self);
    }
    g_guarded = helper;
    ::setpgid(helper, helper);
    ::close(inner[1]);
    // The helper is known: the guard's end, from now, ends it.
    ::sigprocmask(SIG_SETMASK, &child, nullptr);
    ChildReport f;
    const ssize_t n = reportWithin(inner[0], programFd, f, timeMs);
    ::close(inner[0]);
    if (n == kProgramGone) programEnded(guardFd);
    int status = 0;
    if (n == sizeof f || n == kNoReportInTime) {
        if (n == kNoReportInTime) {
            ::kill(helper, SIGKILL);
            f = {kNoRunInTime, ETIMEDOUT, 0};
        }
        [[maybe_unused]] const ssize_t w = ::write(report, &f, sizeof f);
        endBelow(helper, status);
        ::_exit(127);
    }
    // Its channels are the helper's alone before the program hears it runs:
    // the end of its output is the helper's doing.
    for (int fd = 0; fd < 3; ++fd)
        ::close(fd);
    const ChildReport started{kHelperRuns, 0, helper};
    [[maybe_unused]] const ssize_t w = ::write(report, &started, sizeof started);
    ::close(report);
    status = helperEnd(helper, programFd, ended, guardFd);
    endBelow(helper, status);
    endAs(status);
}

// The guard between the program and a helper, its files in place: the
// reaper of all below it, it starts its watch (which starts the helper)
// and waits for it. When the program ends (its parent-death signal) or the
// watch does (killed outright too), it ends everything below it, whatever
// group or session that moved to, and then ends as the watch did, which
// ends as the helper did.
[[noreturn]] void guard(const ChildRun& r, pid_t parent, long long timeMs) {
    constexpr int report = kReportFd;
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) childFails(report, kLimitsFailed);
    defaultSignals();
    // A report to a program that is gone fails; it does not end the guard.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction end {};
    end.sa_handler = endGuarded;
    ::sigfillset(&end.sa_mask);
    for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        ::sigaction(s, &end, nullptr);
    // What the watch leaves, should it be killed, comes up to the guard.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) childFails(report, kLimitsFailed);
    // The program, for the watch: a descriptor taken while the program is
    // surely the guard's parent (checked below).
    const int programFd = int(::syscall(SYS_pidfd_open, parent, 0));
    // Until now the program's end killed the guard at once (SIGKILL, set
    // before it ran), stopped or not; from now on it ends all below it first.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) childFails(report, kLimitsFailed);
    if (::getppid() != parent) ::_exit(helperexit::NoParent);
    const pid_t self = ::getpid();
    const pid_t watcher = ::fork();
    if (watcher < 0) childFails(report, kProgramFailed);
    if (watcher == 0) watch(r, programFd, self, timeMs);
    g_guarded = watcher;
    if (programFd >= 0) ::close(programFd);
    // The helper's channels and the report are the watch's.
    for (int fd = 0; fd <= report; ++fd)
        ::close(fd);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The watch's end; what came up to the guard and ended meanwhile is
    // reaped on the way.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | __WALL) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (info.si_pid == watcher) break;
        ::waitpid(info.si_pid, nullptr, __WALL | WNOHANG);
    }
    int status = SIGKILL;
    endBelow(watcher, status);
    endAs(status);
}

} // namespace

bool processState(pid_t pid, char& state, pid_t& parent) {
    char path[32];
    std::strcpy(putNumber(std::strcpy(path, "/proc/") + 6, pid), "/stat");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // "pid (name) S ppid ...": the name may hold anything but ends at the last ')'.
    const char* at = std::strrchr(buf, ')');
    if (!at || at[1] != ' ' || !at[2] || at[3] != ' ') return false;
    state = at[2];
    long p = 0;
    for (at += 4; *at >= '0' && *at <= '9'; ++at)
        p = p * 10 + (*at - '0');
    parent = pid_t(p);
    return true;
}

void childFails(int report, int stage) {
    const ChildReport f{stage, errno, 0};
    [[maybe_unused]] const ssize_t n = ::write(report, &f, sizeof f);
    ::_exit(127);
}

void closeFrom(int first, int maxFd) {
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0U) != 0)
        for (int f = first; f < maxFd; ++f)
            ::close(f);
}

char* putNumber(char* at, long n) {
    char digits[24];
    int k = 0;
    do
        digits[k++] = char('0' + n % 10);
    while ((n /= 10) > 0);
    while (k > 0)
        *at++ = digits[--k];
    return at;
}

void runHelper(const ChildRun& r, pid_t parent) {
    constexpr int report = kReportFd;
    if (r.tied) {
        // Killed when its guard ends; gone at once if the guard is.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(report, kLimitsFailed);
        if (::getppid() != parent) ::_exit(helperexit::NoParent);
        if (::setpgid(0, 0) != 0) childFails(report, kLimitsFailed);
    } else if (::setsid() < 0) {
        childFails(report, kLimitsFailed);
    }
    // A hand-off whose home folder is gone works from the root.
    if (::chdir(r.workFolder) != 0 && (r.tied || ::chdir("/") != 0)) childFails(report, kFilesFailed);
    defaultSignals();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) childFails(report, kLimitsFailed);
    ::execve(r.path, r.argv, r.envp);
    childFails(report, kProgramFailed);
}

int guardMain(int argc, char** argv) {
    constexpr int report = kReportFd;
    const auto number = [&](int i, long long max) {
        char* end = nullptr;
        errno = 0;
        const long long n = i < argc ? std::strtoll(argv[i], &end, 10) : 0;
        return errno == 0 && end && !*end && n > 0 && n <= max ? n : 0;
    };
    const long long parent = number(kGuardParent, INT_MAX);
    const long long timeMs = number(kGuardTimeMs, LLONG_MAX / 2);
    // The helper's arguments hold its name at least.
    if (argc <= kGuardArgv || parent == 0 || timeMs == 0) {
        errno = EINVAL;
        childFails(report, kFilesFailed);
    }
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    ChildRun r;
    r.workFolder = argv[kGuardFolder];
    r.path = argv[kGuardPath];
    r.argv = argv + kGuardArgv;
    r.envp = environ;
    r.maxFd = int(files.rlim_cur < 65536 ? files.rlim_cur : 65536);
    r.tied = true;
    guard(r, pid_t(parent), timeMs);
}

} // namespace mirl::childside
