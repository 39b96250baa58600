#include "platform/base/HelperLauncher.h"

#include "platform/base/ChildSide.h"
#include "platform/base/HelperContract.h"
#include "platform/base/Sanitized.h"

#include <QLoggingCategory>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLauncher, "mirl.helper.launcher")

namespace mirl::helperlaunch {

namespace {

using childside::childFails;
using childside::ChildReport;
using childside::kReportFd;

// What the child reads, made before it is: it touches nothing else (no
// allocation, no lock) until it runs its program. It shares the launcher's
// memory until then (or has a copy of it, forked).
struct ChildArgs {
    const Launch* launch = nullptr;
    childside::ChildRun run;
    const char* path = nullptr;
    char* const* argv = nullptr;
};

// Its standard input, output and error in place, its report at kReportFd, the rest closed.
void placeFds(const Launch& l, int maxFd) {
    int report = l.fds[3];
    int fd[4] = {l.fds[0], l.fds[1], l.fds[2], report};
    for (int& f : fd)
        if ((f = ::fcntl(f, F_DUPFD_CLOEXEC, 10)) < 0) childFails(report, childside::kFilesFailed);
    report = fd[3];
    for (int i = 0; i < 3; ++i)
        if (::dup2(fd[i], i) != i) childFails(report, childside::kFilesFailed);
    if (::dup3(report, kReportFd, O_CLOEXEC) != kReportFd) childFails(report, childside::kFilesFailed);
    childside::closeFrom(kReportFd + 1, maxFd);
}

int child(void* arg) {
    const ChildArgs& c = *static_cast<const ChildArgs*>(arg);
    const Launch& l = *c.launch;
    // Who it is, before anything can fail: the program reaps it by that.
    const ChildReport spawned{childside::kSpawned, 0, pid_t(::syscall(SYS_getpid))};
    [[maybe_unused]] const ssize_t n = ::write(l.fds[3], &spawned, sizeof spawned);
    placeFds(l, c.run.maxFd);
    // A hand-off's report closes as it runs its program; a guard keeps its own.
    if (!l.tied) childside::runHelper(c.run, l.parent);
    if (::fcntl(kReportFd, F_SETFD, 0) != 0) childFails(kReportFd, childside::kFilesFailed);
    // Gone with the program at once, stopped or not, until the guard is
    // ready to end what it starts first.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(kReportFd, childside::kGuardFailed);
    if (::getppid() != l.parent) ::_exit(helperexit::NoParent);
    ::execve(c.path, c.argv, c.run.envp);
    childFails(kReportFd, childside::kGuardFailed);
}

void reportFailure(const Launch& l, int error) {
    const ChildReport f{l.tied ? childside::kGuardFailed : childside::kProgramFailed, error, 0};
    [[maybe_unused]] const ssize_t n = ::write(l.fds[3], &f, sizeof f);
}

// AddressSanitizer and ThreadSanitizer cannot follow a child that runs in
// the launcher's memory on a stack of their own: built with either, the
// child is forked, and the launcher still waits for it to take its files.
constexpr bool kForkedChild = MIRL_ADDRESS_SANITIZED || MIRL_THREAD_SANITIZED;

// The child as a process of its own: the launcher is held until the child
// has placed its files (its end of `placed` closes then) or ended.
pid_t forkedChild(ChildArgs& c) {
    int placed[2];
    if (::pipe2(placed, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(placed[0]);
        child(&c);
        ::_exit(127);
    }
    const int error = errno;
    ::close(placed[1]);
    char none = 0;
    while (pid > 0 && ::read(placed[0], &none, 1) < 0 && errno == EINTR) {
    }
    ::close(placed[0]);
    errno = error;
    return pid;
}

// The child in the launcher's memory (none of it is copied, and the guard
// holds none once it runs its program), holding the launcher until it has
// run its program or failed.
pid_t clonedChild(ChildArgs& c) {
    constexpr size_t kStack = 64 << 10;
    void* stack =
        ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    const pid_t pid =
        ::clone(child, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
    const int error = errno;
    ::munmap(stack, kStack);
    errno = error;
    return pid;
}

// Runs the child, everything it reads made first.
void spawn(Launch& l) {
    std::vector<char*> argv, envp;
    for (QByteArray& a : l.args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : l.env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    ChildArgs c;
    c.launch = &l;
    c.path = l.path.constData();
    c.argv = argv.data();
    c.run.path = c.path;
    c.run.argv = argv.data();
    c.run.envp = envp.data();
    c.run.workFolder = l.workFolder.constData();
    c.run.maxFd = int(std::min<rlim_t>(files.rlim_cur, 65536));
    c.run.tied = l.tied;
    if ((kForkedChild ? forkedChild(c) : clonedChild(c)) < 0) reportFailure(l, errno);
}

// The launchers: at most kLaunchers threads, made as starts first need
// them, that live as long as the program (never joined, never destroyed).
// A start goes to a launcher that holds none; `held_` counts the starts
// given to launchers and not yet done, so none waits behind another.
class Launchers {
public:
    static Launchers& instance() {
        static Launchers* launchers = new Launchers;
        return *launchers;
    }
    bool run(std::unique_ptr<Launch> l) {
        {
            const std::lock_guard lock(m_);
            if (held_ == launchers_ && (launchers_ == kLaunchers || !addLauncher())) return false;
            ++held_;
            queue_.push_back(std::move(l));
        }
        asked_.notify_one();
        return true;
    }

private:
    // Its signals blocked from its first moment, as a child's start needs.
    bool addLauncher() {
        sigset_t all, was;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &was);
        bool made = true;
        try {
            std::thread([this] { loop(); }).detach();
            ++launchers_;
        } catch (const std::system_error& e) {
            qCWarning(lcLauncher) << "no launcher thread could be made:" << e.what();
            made = false;
        }
        ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
        return made;
    }
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            asked_.wait(lock, [&] { return !queue_.empty(); });
            std::unique_ptr<Launch> l = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            spawn(*l);
            l.reset();
            lock.lock();
            --held_;
        }
    }
    std::mutex m_;
    std::condition_variable asked_;
    std::deque<std::unique_ptr<Launch>> queue_;
    int held_ = 0;
    int launchers_ = 0;
};

} // namespace

Launch::~Launch() {
    for (const int fd : fds)
        if (fd >= 0) ::close(fd);
}

bool launch(std::unique_ptr<Launch> l) {
    return Launchers::instance().run(std::move(l));
}

} // namespace mirl::helperlaunch
