#pragma once
// Programs run as whole processes beside the bench, each timed by the wall
// clock and by the CPU time the kernel counts for it (wait4), with its
// largest resident memory. Every process runs in a process group of its own
// (so that a bound reached kills whatever it started) and dies should the
// bench end first; it is forked, not spawned into the bench's memory, whose
// high-water mark the kernel would count as its own.

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace mirl::bench {

// What a run cost: the wall clock, the CPU time of the processes it ran
// (each with the children it waited for), and memory.
struct Cost {
    double wall = 0;
    double cpu = 0;
    double peakMb = 0;
};

inline double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Starts `args` as said above; `fds` go in place of its input, output and
// error output (-1: the bench's own). -1 when it cannot be started.
inline pid_t startBounded(const QStringList& args, const std::array<int, 3>& fds) {
    const QString program = args[0].contains(u'/') ? args[0] : QStandardPaths::findExecutable(args[0]);
    if (program.isEmpty()) return -1;
    std::vector<QByteArray> owned;
    for (const QString& a : args)
        owned.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);
    const pid_t bench = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child of a process with threads: system calls only, up to exec.
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != bench) ::_exit(127);
    for (int to = 0; to < 3; ++to)
        if (fds[size_t(to)] >= 0 && ::dup2(fds[size_t(to)], to) < 0) ::_exit(127);
    ::execve(path.constData(), argv.data(), environ);
    ::_exit(127);
}

// Milliseconds left until `until`, none past it.
inline int msLeft(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return int(std::max<qint64>(left.count(), 0));
}

// Waits for `pid` (the leader of a process group of its own) for at most
// `boundS` seconds; past that (or when the system gives no way to wait
// within a bound) the group is killed, and false returned once it is reaped.
inline bool reapWithin(pid_t pid, int boundS, int& status, rusage& used) {
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    bool inTime = true;
    if (ended >= 0) {
        pollfd p{ended, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(boundS);
        for (;;) {
            const int left = msLeft(until);
            const int n = left > 0 ? ::poll(&p, 1, left) : 0;
            if (n > 0) break;
            if (n < 0 && errno == EINTR) continue;
            inTime = false;
            ::kill(-pid, SIGKILL);
            break;
        }
        ::close(ended);
    } else {
        // No way to wait for it within a bound: it is not waited for.
        inTime = false;
        ::kill(-pid, SIGKILL);
    }
    while (::wait4(pid, &status, 0, &used) < 0 && errno == EINTR) {
    }
    return inTime;
}

// Runs `args` with its output in `log`, for at most `boundS` seconds; its
// cost, or in `wrong` why and the log's end when it did not end well
// (killed, when it ran past its bound).
inline Cost run(const QStringList& args, const QString& log, int boundS, std::string& wrong) {
    const int logFd =
        ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    Cost cost;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = logFd < 0 ? -1 : startBounded(args, {-1, logFd, logFd});
    if (logFd >= 0) ::close(logFd);
    if (pid < 0) {
        wrong = args[0].toStdString() + " cannot be started";
        return cost;
    }
    int status = 0;
    rusage used{};
    const bool inTime = reapWithin(pid, boundS, status, used);
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost.cpu = seconds(used.ru_utime) + seconds(used.ru_stime);
    cost.peakMb = double(used.ru_maxrss) / 1024;
    if (!inTime) {
        wrong = args[0].toStdString() + " did not end within " + std::to_string(boundS) +
                " seconds and was killed";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        wrong = args[0].toStdString() + " failed: " + f.readAll().right(2000).toStdString();
    }
    return cost;
}

} // namespace mirl::bench
