// Stands in for the helpers' guard (MirlHelperGuard), for the test of the
// program's end of a guard that never ends: it ignores the signals that end
// a guard, never ends by itself once its helper is killed, and below it
// (it is the reaper of all below it, as the guard is) a chain of processes
// comes up one at a time as each is killed. It says the chain's head is
// the helper once the whole chain runs. The chain is in a process group of
// its own, named by its head.

#include "platform/base/HelperContract.h"

#include <csignal>
#include <initializer_list>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kChain = 60;

[[noreturn]] void waitForEver() {
    for (;;)
        ::pause();
}

} // namespace

int main() {
    for (const int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        ::signal(s, SIG_IGN);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    const pid_t head = ::fork();
    if (head == 0) {
        ::setpgid(0, 0);
        // The helper's channels and the report are the guard's alone.
        for (int fd = 0; fd <= 3; ++fd)
            ::close(fd);
        for (int level = 1; level < kChain; ++level)
            if (::fork() != 0) waitForEver();
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        waitForEver();
    }
    ::close(ready[1]);
    char r = 0;
    if (head < 0 || ::read(ready[0], &r, 1) != 1) return 1;
    const mirl::childside::ChildReport runs{mirl::childside::kHelperRuns, 0, head};
    [[maybe_unused]] const ssize_t n = ::write(mirl::childside::kReportFd, &runs, sizeof runs);
    for (int fd = 0; fd <= 3; ++fd)
        ::close(fd);
    waitForEver();
}
