#include "platform/base/ChildSide.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include <sys/prctl.h>
#include <sys/resource.h>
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

// In the guard, the reaper of everything below it: kills each child, reaps
// it, and does the same to whatever comes up to the guard as its parent
// goes, until no process is left below; `helperStatus` takes the helper's
// status when it is reaped.
void endBelow(pid_t helper, int& helperStatus) {
    const pid_t self = ::getpid();
    for (;;) {
        const int listed = forEachChild(self, [](pid_t c) { ::kill(c, SIGKILL); });
        int status = 0;
        const pid_t p = ::waitpid(-1, &status, __WALL | (listed > 0 ? 0 : WNOHANG));
        if (p == helper) helperStatus = status;
        if (p > 0 || (p < 0 && errno == EINTR)) continue;
        // None is left (ECHILD); or one came up as the list was read, and is
        // listed next time. What no list shows cannot be waited for.
        if (p < 0 || listed < 0) return;
    }
}

// The helper, for the guard's signal handler.
volatile pid_t g_guarded = 0;

void endGuarded(int) {
    int status = 0;
    if (g_guarded > 0) endBelow(g_guarded, status);
    ::_exit(kNoParentExit);
}

// The guard between the program and a helper, its files in place: the
// reaper of all below it, it starts the helper in a process group of its
// own and waits for it; when the program ends (its parent-death signal) or
// the helper does, it ends everything below it, whatever group or session
// it moved to, and then ends as the helper did.
[[noreturn]] void guard(const ChildRun& r, pid_t parent) {
    constexpr int report = 3;
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) childFails(report, 2);
    defaultSignals();
    struct sigaction end {};
    end.sa_handler = endGuarded;
    ::sigfillset(&end.sa_mask);
    for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
        ::sigaction(s, &end, nullptr);
    // Signals stay blocked (as the launcher has them) until the helper is
    // known.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) childFails(report, 2);
    if (::getppid() != parent) ::_exit(kNoParentExit);
    // What the helper starts and leaves comes up to the guard, not to init.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) childFails(report, 2);
    int inner[2];
    if (::pipe2(inner, O_CLOEXEC) != 0) childFails(report, 1);
    const pid_t self = ::getpid();
    const pid_t helper = ::fork();
    if (helper < 0) childFails(report, 3);
    if (helper == 0) {
        if (::dup3(inner[1], 3, O_CLOEXEC) != 3) childFails(inner[1], 1);
        closeFrom(4, r.maxFd);
        runHelper(r, self);
    }
    g_guarded = helper;
    ::setpgid(helper, helper);
    ::close(inner[1]);
    ChildFailure f;
    ssize_t n;
    do
        n = ::read(inner[0], &f, sizeof f);
    while (n < 0 && errno == EINTR);
    ::close(inner[0]);
    int status = 0;
    if (n == sizeof f) {
        while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        [[maybe_unused]] const ssize_t w = ::write(report, &f, sizeof f);
        ::_exit(127);
    }
    // Its channels are the helper's alone before the program hears it runs:
    // the end of its output is the helper's doing.
    for (int fd = 0; fd < 3; ++fd)
        ::close(fd);
    const ChildFailure started{0, 0, helper};
    [[maybe_unused]] const ssize_t w = ::write(report, &started, sizeof started);
    ::close(report);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The helper's end; what came up to the guard and ended meanwhile is
    // reaped on the way.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | __WALL) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (info.si_pid == helper) break;
        ::waitpid(info.si_pid, nullptr, __WALL | WNOHANG);
    }
    status = SIGKILL;
    endBelow(helper, status);
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signal, &dfl, nullptr);
    ::kill(::getpid(), signal);
    ::_exit(128 + signal);
}

} // namespace

void childFails(int report, int stage) {
    const ChildFailure f{stage, errno, 0};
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
    constexpr int report = 3;
    if (r.tied) {
        // Killed when its guard ends; gone at once if the guard is.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(report, 2);
        if (::getppid() != parent) ::_exit(kNoParentExit);
        if (::setpgid(0, 0) != 0) childFails(report, 2);
    } else if (::setsid() < 0) {
        childFails(report, 2);
    }
    // A hand-off whose home folder is gone works from the root.
    if (::chdir(r.workFolder) != 0 && (r.tied || ::chdir("/") != 0)) childFails(report, 1);
    defaultSignals();
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) childFails(report, 2);
    ::execve(r.path, r.argv, r.envp);
    childFails(report, 3);
}

int guardMain(int argc, char** argv) {
    constexpr int report = 3;
    char* end = nullptr;
    errno = 0;
    const long parent = argc >= 5 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc < 5 || errno != 0 || !end || *end || parent <= 0 || parent > INT_MAX) {
        errno = EINVAL;
        childFails(report, 1);
    }
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    ChildRun r;
    r.workFolder = argv[2];
    r.path = argv[3];
    r.argv = argv + 4;
    r.envp = environ;
    r.maxFd = int(files.rlim_cur < 65536 ? files.rlim_cur : 65536);
    r.tied = true;
    guard(r, pid_t(parent));
}

} // namespace mirl::childside
