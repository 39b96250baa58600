// The launchers of helpers' first processes: a start that finds every
// launcher held (its child not yet at its program) fails at once, and a
// child whose parent is not the program it was started for runs nothing.
// The children are real processes; each is held, where the test needs it,
// by its own first report written to a pipe the test filled.

#include "platform/base/HelperContract.h"
#include "platform/base/HelperLauncher.h"
#include "platform/base/HelperProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirl;
using childside::ChildReport;

namespace {

// A start of /bin/true, tied to `parent`, reporting on `report` (owned).
std::unique_ptr<helperlaunch::Launch> startOfTrue(int report, pid_t parent) {
    auto l = std::make_unique<helperlaunch::Launch>();
    l->path = "/bin/true";
    l->args = {l->path};
    l->parent = parent;
    for (int i = 0; i < 3; ++i)
        l->fds[i] = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    l->fds[3] = report;
    return l;
}

// The first report read from `fd`, after `skip` bytes of filler; none when
// it ends first. Only so much is read: until they run their programs, other
// children hold copies of every pipe's writing end.
std::optional<ChildReport> reportOn(int fd, size_t skip = 0) {
    std::vector<char> bytes(skip + sizeof(ChildReport));
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        at += size_t(n);
    }
    ChildReport r;
    std::memcpy(&r, bytes.data() + skip, sizeof r);
    return r;
}

// How the child `pid` of this process ended.
int endOf(pid_t pid) {
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A report pipe full to the last byte: the child's first report waits on
// it, holding its launcher, until the test reads.
struct FullPipe {
    FullPipe() {
        EXPECT_EQ(::pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0);
        ::fcntl(fd[1], F_SETPIPE_SZ, 4096);
        while (::write(fd[1], "x", 1) == 1)
            ++filled;
        EXPECT_EQ(errno, EAGAIN);
        ::fcntl(fd[1], F_SETFL, ::fcntl(fd[1], F_GETFL) & ~O_NONBLOCK);
        ::fcntl(fd[0], F_SETFL, ::fcntl(fd[0], F_GETFL) & ~O_NONBLOCK);
    }
    // Emptied first, so that a child still held goes on to its program.
    ~FullPipe() {
        if (fd[1] >= 0) ::close(fd[1]);
        ::fcntl(fd[0], F_SETFL, ::fcntl(fd[0], F_GETFL) | O_NONBLOCK);
        char buf[4096];
        while (::read(fd[0], buf, sizeof buf) > 0) {
        }
        ::close(fd[0]);
    }
    // The write end, for the start.
    int give() { return std::exchange(fd[1], -1); }
    int fd[2] = {-1, -1};
    size_t filled = 0;
};

} // namespace

TEST(HelperLauncher, AStartThatFindsEveryLauncherHeldFailsAtOnce) {
    std::vector<std::unique_ptr<FullPipe>> held;
    for (int i = 0; i < helperlaunch::kLaunchers; ++i) {
        held.push_back(std::make_unique<FullPipe>());
        ASSERT_TRUE(helperlaunch::launch(startOfTrue(held.back()->give(), ::getpid())))
            << "start " << i + 1 << " of " << helperlaunch::kLaunchers << " found no launcher";
    }
    int more[2];
    ASSERT_EQ(::pipe2(more, O_CLOEXEC), 0);
    EXPECT_FALSE(helperlaunch::launch(startOfTrue(more[1], ::getpid()))) << "one start more than launchers";
    EXPECT_FALSE(reportOn(more[0])) << "it started";
    ::close(more[0]);
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("true");
    setup.system = true;
    HelperProcess p(setup);
    EXPECT_EQ(p.end(), HelperProcess::End::CannotStart);
    EXPECT_EQ(p.reason(), QStringLiteral("could not be started: too many helper programs are starting at once"));

    // Let go, each child runs its program.
    std::vector<pid_t> children;
    for (const auto& pipe : held) {
        const std::optional<ChildReport> spawned = reportOn(pipe->fd[0], pipe->filled);
        ASSERT_TRUE(spawned && spawned->stage == childside::kSpawned);
        children.push_back(spawned->pid);
    }
    for (const pid_t child : children) {
        const int status = endOf(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// The program is checked to be the child's parent once the child is tied
// to it: one gone before that (here, a parent that is not the child's)
// would never send its parent-death signal.
TEST(HelperLauncher, AChildWhoseParentIsNotItsProgramRunsNothing) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_TRUE(helperlaunch::launch(startOfTrue(report[1], ::getppid())));
    const std::optional<ChildReport> spawned = reportOn(report[0]);
    ASSERT_TRUE(spawned && spawned->stage == childside::kSpawned);
    const int status = endOf(spawned->pid);
    EXPECT_FALSE(reportOn(report[0])) << "it said more";
    ::close(report[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == helperexit::NoParent) << "status " << status;
}
