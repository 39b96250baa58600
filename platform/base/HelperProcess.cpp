#include "platform/base/HelperProcess.h"

#include "platform/base/PeerAction.h"
#include "platform/base/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Q_LOGGING_CATEGORY(lcHelper, "mirl.helper")

namespace mirl {

namespace {

constexpr int kSliceMs = 100;
constexpr qsizetype kMaxErrorLine = 4096;
constexpr int kMaxErrorLines = 200;
// Read at one go before Cancel is asked again.
constexpr qint64 kReadPerPump = 16 << 20;

// What the child failed at before it ran the helper.
struct ChildFailure {
    int stage = 0; // 1 its files, 2 its limits, 3 running the program
    int error = 0;
};

// One start, prepared before the fork: the child touches nothing but this
// (no allocation, no lock) until it runs the program.
struct Launch {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int fds[3] = {-1, -1, -1}; // the child's standard input, output and error
    pid_t parent = 0;
    int maxFd = 1024;
    // The outcome.
    pid_t pid = -1;
    ChildFailure failed;
    bool done = false;
};

[[noreturn]] void childFails(int report, int stage) {
    const ChildFailure f{stage, errno};
    [[maybe_unused]] const ssize_t n = ::write(report, &f, sizeof f);
    ::_exit(127);
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void childSide(const Launch& l, int report) {
    // Killed when the thread that started it ends (the launcher, which
    // lives as long as the program); gone at once if the program is.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childFails(report, 2);
    if (::getppid() != l.parent) ::_exit(helperexit::NoParent);
    int fd[4] = {l.fds[0], l.fds[1], l.fds[2], report};
    for (int& f : fd)
        if ((f = ::fcntl(f, F_DUPFD_CLOEXEC, 10)) < 0) childFails(report, 1);
    report = fd[3];
    for (int i = 0; i < 3; ++i)
        if (::dup2(fd[i], i) != i) childFails(report, 1);
    if (::dup3(report, 3, O_CLOEXEC) != 3) childFails(report, 1);
    report = 3;
    if (::syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
        for (int f = 4; f < l.maxFd; ++f)
            ::close(f);
    // Signals as a fresh program has them: none blocked (the launcher
    // blocks all), none ignored because the program ignores it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) childFails(report, 2);
    ::execve(l.path, l.argv, l.envp);
    childFails(report, 3);
}

void spawn(Launch& l) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        l.failed = {1, errno};
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) childSide(l, report[1]);
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        l.failed = {3, forkError};
        return;
    }
    // Nothing comes back once the program runs (the pipe closes on exec).
    ChildFailure f;
    ssize_t n;
    do
        n = ::read(report[0], &f, sizeof f);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof f) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        l.failed = f;
        return;
    }
    l.pid = pid;
}

// The thread every helper is started from: it lives as long as the program
// (never joined, never destroyed), so a helper's parent-death signal comes
// when the program ends, not when the thread that asked for it does.
class Launcher {
public:
    static Launcher& instance() {
        static Launcher* launcher = new Launcher;
        return *launcher;
    }
    void run(Launch& l) {
        std::unique_lock lock(m_);
        queue_.push_back(&l);
        asked_.notify_one();
        done_.wait(lock, [&] { return l.done; });
    }

private:
    Launcher() {
        std::thread([this] { loop(); }).detach();
    }
    void loop() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lock(m_);
        for (;;) {
            asked_.wait(lock, [&] { return !queue_.empty(); });
            Launch* l = queue_.front();
            queue_.pop_front();
            lock.unlock();
            spawn(*l);
            lock.lock();
            l->done = true;
            done_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable asked_;
    std::condition_variable done_;
    std::deque<Launch*> queue_;
};

std::mutex& hooksLock() {
    static std::mutex m;
    return m;
}

QHash<QString, QString>& standIns() {
    static QHash<QString, QString> s;
    return s;
}

HelperProcess::StartHook& startHook() {
    static HelperProcess::StartHook h;
    return h;
}

QString signalName(int s) {
    const char* name = ::sigabbrev_np(s);
    return name ? QStringLiteral("SIG") + QLatin1String(name) : QString::number(s);
}

} // namespace

QString HelperProcess::programPath(const QString& name) {
    {
        std::lock_guard lock(hooksLock());
        if (const auto it = standIns().constFind(name); it != standIns().constEnd()) return *it;
    }
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&HelperProcess::programPath), &info) == 0 || !info.dli_fname)
        return name;
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QLatin1Char('/') + name;
}

void HelperProcess::setStandIn(const QString& name, const QString& path) {
    std::lock_guard lock(hooksLock());
    if (path.isEmpty())
        standIns().remove(name);
    else
        standIns().insert(name, path);
}

HelperProcess::StartHook HelperProcess::setStartHook(StartHook hook) {
    std::lock_guard lock(hooksLock());
    return std::exchange(startHook(), std::move(hook));
}

HelperProcess::HelperProcess(Setup setup)
    : setup_(std::move(setup)), frames_(*setup_.wire), timeMs_(setup_.timeMs) {
    start();
}

HelperProcess::~HelperProcess() {
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFds();
}

void HelperProcess::start() {
    sinceFrame_.start();
    // Everything the child needs, made before the fork.
    std::vector<QByteArray> args{QFile::encodeName(programPath(setup_.program))};
    for (const QString& a : setup_.arguments)
        args.push_back(a.toLocal8Bit());
    QList<std::pair<QByteArray, QByteArray>> set = setup_.environment;
    set.append({kHelperTimeVariable, QByteArray::number(setup_.timeMs)});
    if (setup_.memoryBytes > 0) set.append({kHelperMemoryVariable, QByteArray::number(setup_.memoryBytes)});
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        if (std::none_of(set.cbegin(), set.cend(), [&](const auto& s) { return s.first == name; }))
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + '=' + value);
    std::vector<char*> argv, envp;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Its input on a socket, written without SIGPIPE should it go.
    int input[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
    const auto fail = [&](int e) {
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]})
            if (fd >= 0) ::close(fd);
        end_ = End::CannotStart;
        detail_ = systemErrorText(e);
        qCWarning(lcHelper) << setup_.program << "could not be started:" << detail_;
    };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(errors, O_CLOEXEC) != 0)
        return fail(errno);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    Launch l;
    l.path = args.front().constData();
    l.argv = argv.data();
    l.envp = envp.data();
    l.fds[0] = input[1];
    l.fds[1] = output[1];
    l.fds[2] = errors[1];
    l.parent = ::getpid();
    l.maxFd = int(std::min<rlim_t>(files.rlim_cur, 65536));
    Launcher::instance().run(l);
    for (int fd : {input[1], output[1], errors[1]})
        ::close(fd);
    in_ = input[0];
    out_ = output[0];
    err_ = errors[0];
    if (l.pid < 0) {
        closeFds();
        end_ = End::CannotStart;
        detail_ = l.failed.stage == 2
                      ? QStringLiteral("its limits cannot be set: %1").arg(systemErrorText(l.failed.error))
                      : systemErrorText(l.failed.error);
        qCWarning(lcHelper) << setup_.program << "could not be started:" << detail_;
        return;
    }
    pid_ = l.pid;
    for (int fd : {in_, out_, err_})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (setup_.input.isEmpty()) {
        ::close(in_);
        in_ = -1;
    }
    StartHook hook;
    {
        std::lock_guard lock(hooksLock());
        hook = startHook();
    }
    if (hook) hook(setup_.program, pid_);
}

void HelperProcess::setTimeBound(qint64 ms) {
    timeMs_ = ms;
}

std::optional<helperwire::Frame> HelperProcess::next(QDeadlineTimer deadline, const Watch& watch) {
    return take(true, deadline, watch);
}

std::optional<helperwire::Frame> HelperProcess::poll() {
    return take(false, QDeadlineTimer(QDeadlineTimer::Forever), {});
}

std::optional<helperwire::Frame> HelperProcess::take(bool wait, QDeadlineTimer deadline, const Watch& watch) {
    bool pumped = false;
    for (;;) {
        if (std::optional<helperwire::Frame> f = frames_.next()) {
            sinceFrame_.restart();
            return f;
        }
        if (end_ != End::Running) return std::nullopt;
        if (exited_ && out_ < 0) {
            settle(status_);
            continue;
        }
        if (PeerAction::currentCancelled()) {
            kill(End::Cancelled, {});
            continue;
        }
        if (watch) {
            if (const End w = watch(); w != End::Running) {
                kill(w, {});
                continue;
            }
        }
        const qint64 own = timeMs_ - sinceFrame_.elapsed();
        if (own <= 0 || (wait && deadline.hasExpired())) {
            kill(End::OutOfTime, {});
            continue;
        }
        if (!wait) {
            if (pumped) return std::nullopt;
            pumped = true;
            pump(0);
            continue;
        }
        qint64 ms = std::min<qint64>(kSliceMs, own);
        if (!deadline.isForever()) ms = std::min(ms, deadline.remainingTime());
        pump(int(ms));
    }
}

void HelperProcess::pump(int ms) {
    if (pid_ <= 0) return;
    if (!exited_) {
        pollfd fds[3];
        nfds_t n = 0;
        if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
        if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
        ::poll(fds, n, ms);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // All it wrote is in the pipes now.
            exited_ = true;
            status_ = status;
        }
    }
    writeInput();
    readErrors(exited_);
    // Its answer, up to a frame at a time: a helper that floods is read no
    // faster than its frames are taken.
    try {
        qint64 read = 0;
        while (out_ >= 0 && !frames_.ready() && read < kReadPerPump) {
            const qint64 got = frames_.readFrom(out_);
            if (got > 0) {
                read += got;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // Once it has ended, nothing more comes (a pipe someone else
            // still holds is not waited on).
            if (got < 0 && errno == EAGAIN && !exited_) break;
            ::close(out_);
            out_ = -1;
        }
    } catch (const helperwire::WireError& e) {
        kill(End::Unreadable, e.why());
    }
}

void HelperProcess::writeInput() {
    if (in_ < 0) return;
    while (inputAt_ < setup_.input.size()) {
        const ssize_t n = ::send(in_, setup_.input.constData() + inputAt_,
                                 size_t(setup_.input.size() - inputAt_), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            inputAt_ += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        break; // it stopped reading: what is left is not for it
    }
    ::close(in_);
    in_ = -1;
}

void HelperProcess::readErrors(bool all) {
    if (err_ < 0) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(err_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && !all) return;
        if (n <= 0) {
            ::close(err_);
            err_ = -1;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                if (errorLine_.size() < kMaxErrorLine)
                    errorLine_ += buf[i];
                else
                    errorLineCut_ = true;
                continue;
            }
            if (setup_.errorLine) {
                if (!errorLineCut_) setup_.errorLine(errorLine_);
            } else if (errorLinesLogged_ < kMaxErrorLines) {
                if (++errorLinesLogged_ == kMaxErrorLines)
                    qCInfo(lcHelper).noquote() << setup_.program << "says more; the rest is not logged";
                else
                    qCInfo(lcHelper).noquote() << setup_.program + QStringLiteral(":")
                                               << QString::fromLocal8Bit(errorLine_) +
                                                      (errorLineCut_ ? QStringLiteral("…") : QString());
            }
            errorLine_.clear();
            errorLineCut_ = false;
        }
    }
}

void HelperProcess::settle(int status) {
    if (end_ != End::Running) return;
    readErrors(true);
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        if (s == SIGALRM || s == SIGXCPU) {
            end_ = End::OutOfTime;
            detail_ = s == SIGXCPU ? QStringLiteral("was stopped when its processor time ran out (SIGXCPU)")
                                   : QStringLiteral("was stopped by its own alarm (SIGALRM)");
        } else {
            end_ = End::Stopped;
            detail_ = signalName(s);
        }
    } else if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        if (code == 0 && frames_.midFrame()) {
            end_ = End::Unreadable;
            detail_ = QStringLiteral("its last frame is cut short");
        } else if (code == 0) {
            end_ = End::Finished;
        } else if (code == helperexit::OutOfMemory) {
            end_ = End::OutOfMemory;
        } else if (code == helperexit::OutOfTime) {
            end_ = End::OutOfTime;
            detail_ = QStringLiteral("ended itself when its own time ran out");
        } else if (code == helperexit::CannotBound) {
            end_ = End::CannotStart;
            detail_ = QStringLiteral("its bounds cannot be set");
        } else {
            end_ = End::Stopped;
            detail_ = QStringLiteral("status %1").arg(code);
        }
    } else {
        end_ = End::Stopped;
    }
    if (end_ != End::Finished) qCInfo(lcHelper).noquote() << setup_.program << reason();
    closeFds();
}

void HelperProcess::stop(End why, const QString& detail) {
    if (end_ == End::Running) kill(why, detail);
}

void HelperProcess::kill(End why, const QString& detail) {
    // Nothing it said after this is taken.
    frames_ = helperwire::FrameReader(*setup_.wire);
    if (!exited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exited_ = true;
        status_ = status;
    }
    if (end_ == End::Running) {
        end_ = why;
        detail_ = detail;
        if (why != End::Cancelled) qCInfo(lcHelper).noquote() << setup_.program << reason();
    }
    closeFds();
}

void HelperProcess::closeFds() {
    for (int* fd : {&in_, &out_, &err_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

QString HelperProcess::reason() const {
    switch (end_) {
    case End::Running:
        return QStringLiteral("is running");
    case End::Finished:
        return QStringLiteral("ended without an answer");
    case End::CannotStart:
        return QStringLiteral("could not be started: %1").arg(detail_);
    case End::OutOfMemory:
        return QStringLiteral("needed more memory than it is allowed");
    case End::OutOfTime:
        // Its own bound says what it was; the program's is silence.
        return detail_.isEmpty() ? QStringLiteral("did not answer within its time") : detail_;
    case End::Cancelled:
        return QStringLiteral("was cancelled");
    case End::Stopped:
        return detail_.isEmpty() ? QStringLiteral("stopped unexpectedly")
                                 : QStringLiteral("stopped unexpectedly (%1)").arg(detail_);
    case End::Unreadable:
        return QStringLiteral("wrote an answer that cannot be read: %1").arg(detail_);
    }
    return {};
}

} // namespace mirl
