#include "platform/base/HelperProcess.h"

#include "platform/base/ChildSide.h"
#include "platform/base/HelperContract.h"
#include "platform/base/HelperLauncher.h"
#include "platform/base/PeerAction.h"
#include "platform/base/SystemError.h"

#include "platform/base/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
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
// How long the program waits for a helper it killed, and all below it.
constexpr qint64 kEndBoundMs = 2000;
// How long a guard whose helper is killed is given to end by itself.
constexpr qint64 kGuardOwnEndMs = 500;
constexpr qsizetype kMaxErrorLine = 4096;
constexpr int kMaxErrorLines = 200;
// Read at one go before Cancel is asked again.
constexpr qint64 kReadPerPump = 16 << 20;
// What is read of its error output at one go, and once it has ended.
constexpr qsizetype kErrorsPerPump = 64 << 10;
constexpr qsizetype kErrorsAtEnd = 1 << 20;
// What is read of a system program's output at one go.
constexpr qsizetype kOutputPerPump = 64 << 10;
constexpr int kAnswerPipeBytes = 1 << 20;

using childside::ChildReport;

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

HelperProcess::Clock& clockHook() {
    static HelperProcess::Clock c;
    return c;
}

QString signalName(int s) {
    const char* name = ::sigabbrev_np(s);
    return name ? QStringLiteral("SIG") + QLatin1String(name) : QString::number(s);
}

} // namespace

namespace {

QString standIn(const QString& name) {
    std::lock_guard lock(hooksLock());
    return standIns().value(name);
}

qint64 helperNow() {
    HelperProcess::Clock c;
    {
        std::lock_guard lock(hooksLock());
        c = clockHook();
    }
    if (c) return c();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A killed guard or hand-off not reaped within its bound, reaped later.
std::mutex& leftLock() {
    static std::mutex m;
    return m;
}

std::vector<pid_t>& left() {
    static std::vector<pid_t> l;
    return l;
}

// A start whose child had not said who it is when it was given up: its
// report is read later, and what it names is ended and reaped.
struct LeftStart {
    int report;
    bool tied;
};

std::vector<LeftStart>& leftStarts() {
    static std::vector<LeftStart> l;
    return l;
}

void leaveStart(int report, bool tied) {
    std::lock_guard lock(leftLock());
    leftStarts().push_back({report, tied});
}

void reapLeft() {
    std::lock_guard lock(leftLock());
    std::erase_if(leftStarts(), [](const LeftStart& s) {
        ChildReport f;
        const ssize_t n = ::read(s.report, &f, sizeof f);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        if (n == sizeof f && f.stage == childside::kSpawned && f.pid > 0) {
            // Its guard's watch ends what is below it as the guard goes.
            if (s.tied) ::kill(f.pid, SIGKILL);
            left().push_back(f.pid);
        }
        ::close(s.report);
        return true;
    });
    std::erase_if(left(), [](pid_t p) {
        const pid_t r = ::waitpid(p, nullptr, WNOHANG | __WALL);
        return r == p || (r < 0 && errno == ECHILD);
    });
}

void leaveToReap(pid_t p) {
    std::lock_guard lock(leftLock());
    left().push_back(p);
}

int pidfdOf(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// The status of `pid`, a child, if it has ended (reaped now); a debugger's
// stop of it is no end.
std::optional<int> reaped(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG | __WALL);
        if (r < 0 && errno == EINTR) continue;
        if (r == pid && (WIFSTOPPED(status) || WIFCONTINUED(status))) continue;
        if (r == pid) return status;
        // Reaped elsewhere: ended, how is not known.
        if (r < 0) return SIGKILL;
        return std::nullopt;
    }
}

// Waits for `pid`, a child, to end until `until` on the clock, through its
// pidfd `fd` where there is one; its status, or none when it still runs.
std::optional<int> awaitEnd(pid_t pid, int fd, qint64 until) {
    for (;;) {
        if (const std::optional<int> status = reaped(pid)) return status;
        const qint64 ms = until - helperNow();
        if (ms <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, fd >= 0 ? 1 : 0, int(std::min<qint64>(ms, fd >= 0 ? kSliceMs : 10)));
    }
}

} // namespace

QString HelperProcess::programPath(const QString& name) {
    if (const QString s = standIn(name); !s.isEmpty()) return s;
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

HelperProcess::Clock HelperProcess::setClock(Clock clock) {
    std::lock_guard lock(hooksLock());
    return std::exchange(clockHook(), std::move(clock));
}

namespace {

// What a program without a wire is read with: no frame is ever whole.
const helperwire::Wire kNoWire{"", 0, "", 0};

} // namespace

HelperProcess::HelperProcess(Setup setup)
    : setup_(std::move(setup)), frames_(setup_.wire ? *setup_.wire : kNoWire), timeMs_(setup_.timeMs) {
    frames_.useStash(setup_.stash);
    start();
}

HelperProcess::~HelperProcess() {
    // A hand-off to the desktop goes on, and is reaped once it ends; anything
    // else is ended, with all it started.
    if ((starting_ || (pid_ > 0 && !exited_)) && !setup_.detached) kill(End::Cancelled, {});
    if (setup_.detached && pid_ < 0 && report_ >= 0) {
        leaveStart(report_, false);
        report_ = -1;
    }
    if (pid_ > 0 && !exited_ && setup_.detached && !reap()) leaveToReap(pid_);
    closeFds();
    if (report_ >= 0) ::close(report_);
    if (endFd_ >= 0) ::close(endFd_);
    reapLeft();
}

namespace {

bool isLocale(const QByteArray& name) {
    return name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_");
}

bool isNamed(const QByteArray& name, const QList<QByteArray>& names) {
    return std::any_of(names.cbegin(), names.cend(), [&](const QByteArray& n) {
        return n.endsWith('*') ? name.startsWith(n.chopped(1)) : name == n;
    });
}

// A helper that does not run (through the guard `guard`): the reason, worded.
QString startFailure(const ChildReport& f, const QString& guard) {
    switch (f.stage) {
    case childside::kLimitsFailed:
        return QStringLiteral("its limits cannot be set: %1").arg(systemErrorText(f.error));
    case childside::kGuardFailed:
        return QStringLiteral("its guard %1 did not run: %2").arg(guard, systemErrorText(f.error));
    case childside::kNoRunInTime:
        return QStringLiteral("its program did not run within its time");
    default:
        return systemErrorText(f.error);
    }
}

// A clean environment: what it is given, and what it needs by name.
std::vector<QByteArray> environmentOf(const HelperProcess::Setup& setup, const QByteArray& folder) {
    QList<std::pair<QByteArray, QByteArray>> set = setup.environment;
    if (!setup.system) {
        set.append({kHelperTimeVariable, QByteArray::number(setup.timeMs)});
        if (setup.memoryBytes > 0) set.append({kHelperMemoryVariable, QByteArray::number(setup.memoryBytes)});
    }
    if (!setup.detached) set.append({"TMPDIR", folder});
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        const QByteArray name = entry.left(entry.indexOf('='));
        if (!isLocale(name) && !isNamed(name, setup.passed)) continue;
        if (std::none_of(set.cbegin(), set.cend(), [&](const auto& s) { return s.first == name; }))
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + '=' + value);
    return env;
}

// What the child runs: the helper's program, through its guard where it is
// tied.
std::unique_ptr<helperlaunch::Launch> launchOf(const QString& path, const QString& guardPath,
                                               const HelperProcess::Setup& setup, const QByteArray& folder) {
    auto l = std::make_unique<helperlaunch::Launch>();
    std::vector<QByteArray> args{QFile::encodeName(path)};
    for (const QString& a : setup.arguments)
        args.push_back(a.toLocal8Bit());
    l->env = environmentOf(setup, folder);
    l->tied = !setup.detached;
    l->parent = ::getpid();
    if (setup.detached) {
        l->path = args.front();
        l->workFolder = folder;
        l->args = std::move(args);
        return l;
    }
    l->path = QFile::encodeName(guardPath);
    l->args.resize(childside::kGuardArgv);
    l->args[0] = l->path;
    l->args[childside::kGuardParent] = QByteArray::number(l->parent);
    l->args[childside::kGuardTimeMs] =
        QByteArray::number(std::max(setup.timeMs, HelperProcess::kStartBoundMs));
    l->args[childside::kGuardFolder] = folder;
    l->args[childside::kGuardPath] = args.front();
    l->args.insert(l->args.end(), args.begin(), args.end());
    return l;
}

// The three channels, ours at 0 and the child's at 1.
struct Channels {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    void closeAll() {
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]})
            if (fd >= 0) ::close(fd);
    }
};

// Its input on a socket, written without SIGPIPE should it go. A hand-off
// to the desktop has none of the three. 0, or the error that stopped it,
// with nothing left open.
int openChannels(Channels& c, bool detached) {
    if (detached) {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0) return errno;
        c.input[1] = null;
        c.output[1] = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
        c.errors[1] = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
        if (c.output[1] < 0 || c.errors[1] < 0) {
            const int e = errno;
            c.closeAll();
            return e;
        }
    } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, c.input) != 0 ||
               ::pipe2(c.output, O_CLOEXEC) != 0 || ::pipe2(c.errors, O_CLOEXEC) != 0) {
        const int e = errno;
        c.closeAll();
        return e;
    }
    // A large answer (a scanned page) crosses in a sixteenth of the wake-ups
    // of the default 64 KB; refused (over the user's pipe allowance), the
    // default serves.
    if (!detached) ::fcntl(c.output[0], F_SETPIPE_SZ, kAnswerPipeBytes);
    return 0;
}

void callStartHook(const QString& program, pid_t helper) {
    HelperProcess::StartHook hook;
    {
        std::lock_guard lock(hooksLock());
        hook = startHook();
    }
    if (hook) hook(program, helper);
}

} // namespace

void HelperProcess::start() {
    reapLeft();
    frameAt_ = helperNow();
    const auto fail = [&](const QString& why) {
        end_ = End::CannotStart;
        detail_ = why;
        qCWarning(lcHelper) << setup_.program << "could not be started:" << detail_;
    };
    // Everything the child needs, made before it is.
    QString path = standIn(setup_.program);
    if (path.isEmpty())
        path = setup_.system ? QStandardPaths::findExecutable(setup_.program) : programPath(setup_.program);
    if (path.isEmpty()) return fail(systemErrorText(ENOENT));
    QByteArray folder;
    if (setup_.detached) {
        folder = QFile::encodeName(QDir::homePath());
    } else {
        workFolder_ = std::make_unique<QTemporaryDir>(folders::workFolderTemplate());
        if (!workFolder_->isValid())
            return fail(
                QStringLiteral("its working folder cannot be made: %1").arg(workFolder_->errorString()));
        folder = QFile::encodeName(workFolder_->path());
    }
    if (!setup_.detached) guard_ = programPath(QLatin1String(childside::kGuardProgram));
    auto l = launchOf(path, guard_, setup_, folder);
    Channels ch;
    if (const int e = openChannels(ch, setup_.detached)) return fail(systemErrorText(e));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int e = errno;
        ch.closeAll();
        return fail(systemErrorText(e));
    }
    l->fds[0] = ch.input[1];
    l->fds[1] = ch.output[1];
    l->fds[2] = ch.errors[1];
    l->fds[3] = report[1];
    in_ = ch.input[0];
    out_ = ch.output[0];
    err_ = ch.errors[0];
    report_ = report[0];
    for (int fd : {in_, out_, err_, report_})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (setup_.input.isEmpty() && in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    // It runs once its guard (or a hand-off's child) says so, heard as its
    // answer is: nothing waits for that here, nor for another start.
    starting_ = true;
    if (!helperlaunch::launch(std::move(l))) {
        starting_ = false;
        ::close(report_);
        report_ = -1;
        closeFds();
        fail(QStringLiteral("too many helper programs are starting at once"));
    }
}

void HelperProcess::readReport() {
    while (starting_) {
        ChildReport f;
        const ssize_t n = ::read(report_, &f, sizeof f);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n == sizeof f && f.stage == childside::kSpawned && f.pid > 0 && pid_ < 0) {
            pid_ = f.pid;
            endFd_ = pidfdOf(pid_);
            continue;
        }
        // A guard says the helper runs; a hand-off's child says nothing once
        // it runs (its report closes on its exec).
        const bool runs =
            pid_ > 0 &&
            (setup_.detached ? n == 0 : n == sizeof f && f.stage == childside::kHelperRuns && f.pid > 0);
        starting_ = false;
        ::close(report_);
        report_ = -1;
        if (runs) {
            // Its own time counts from here.
            frameAt_ = helperNow();
            helper_ = setup_.detached ? pid_ : f.pid;
            callStartHook(setup_.program, helper_);
            return;
        }
        end_ = End::CannotStart;
        detail_ = n == sizeof f && f.stage > childside::kHelperRuns ? startFailure(f, guard_)
                                                                    : systemErrorText(EPIPE);
        qCWarning(lcHelper) << setup_.program << "could not be started:" << detail_;
        endUnstarted(helperNow() + kEndBoundMs);
        closeFds();
        return;
    }
}

void HelperProcess::endUnstarted(qint64 until) {
    if (pid_ <= 0 || exited_) return;
    if (!setup_.detached) childside::endBelowGuard(pid_, until, helperNow);
    ::kill(pid_, SIGKILL);
    if (const std::optional<int> status = awaitEnd(pid_, endFd_, until))
        status_ = *status;
    else
        leaveToReap(pid_);
    exited_ = true;
}

bool HelperProcess::awaitStart(QDeadlineTimer deadline, const Watch& watch) {
    take(true, deadline, watch, true);
    return end_ == End::Running;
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

HelperProcess::End HelperProcess::wait(QDeadlineTimer deadline, const Watch& watch) {
    while (take(true, deadline, watch)) {
    }
    return end_;
}

std::optional<helperwire::Frame> HelperProcess::take(bool wait, QDeadlineTimer deadline, const Watch& watch,
                                                     bool toStart) {
    bool pumped = false;
    for (;;) {
        if (toStart && !starting_) return std::nullopt;
        if (std::optional<helperwire::Frame> f = starting_ || toStart ? std::nullopt : frames_.next()) {
            frameAt_ = helperNow();
            return f;
        }
        if (end_ != End::Running) return std::nullopt;
        if (exited_ && out_ < 0) {
            settle(status_);
            continue;
        }
        // The end of its answer is its end: a moment to end by itself and
        // say how, and no more.
        const qint64 afterAnswer =
            setup_.wire && out_ < 0 && !exited_ ? kAfterAnswerMs - (helperNow() - outputEndedAt_) : kSliceMs;
        if (afterAnswer <= 0 && !reap()) {
            kill(End::Unreadable, frames_.midFrame()
                                      ? QStringLiteral("its last frame is cut short, and it did not end")
                                      : QStringLiteral("it closed its output unfinished and did not end"));
            continue;
        }
        if (!setup_.detached && PeerAction::currentCancelled()) {
            kill(End::Cancelled, {});
            continue;
        }
        if (watch && !setup_.detached) {
            if (const End w = watch(); w != End::Running) {
                kill(w, {});
                continue;
            }
        }
        // A hand-off to the desktop is only waited for a while, never ended.
        // Its start has its own time, at least kStartBoundMs.
        const qint64 own = setup_.detached ? kSliceMs
                                           : (starting_ ? std::max(timeMs_, kStartBoundMs) : timeMs_) -
                                                 (helperNow() - frameAt_);
        if (setup_.detached && wait && deadline.hasExpired()) return std::nullopt;
        if (own <= 0 && starting_) {
            kill(End::CannotStart, QStringLiteral("its guard did not answer within its time"));
            continue;
        }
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
        qint64 ms = std::min({qint64(kSliceMs), own, afterAnswer});
        if (!deadline.isForever()) ms = std::min(ms, deadline.remainingTime());
        pump(int(std::max<qint64>(ms, 0)));
    }
}

void HelperProcess::pump(int ms) {
    if (starting_) {
        pollfd p{report_, POLLIN, 0};
        ::poll(&p, 1, ms);
        readReport();
        if (starting_) return;
        ms = 0;
    }
    if (pid_ <= 0) return;
    if (!exited_) {
        pollfd fds[4];
        nfds_t n = 0;
        if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
        if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
        if (endFd_ >= 0) fds[n++] = {endFd_, POLLIN, 0};
        ::poll(fds, n, ms);
        // Once it has ended, all it wrote is in the pipes.
        reap();
    }
    writeInput();
    readErrors(exited_);
    if (!setup_.wire) return readOutput();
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
            outputEndedAt_ = helperNow();
        }
    } catch (const helperwire::WireError& e) {
        kill(End::Unreadable, e.why());
    }
}

void HelperProcess::readOutput() {
    char buf[4096];
    // A slice at a time, as its errors are: a program that floods its output
    // holds no one who reads it.
    for (qsizetype read = 0; out_ >= 0 && read < kOutputPerPump;) {
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && !exited_) return;
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return;
        }
        read += n;
        output_.append(buf,
                       std::min<qsizetype>(n, std::max<qsizetype>(setup_.maxOutput - output_.size(), 0)));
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
    // A slice at a time, as its answer is: a program that writes faster
    // than it is read never lets its pipe run empty. Once it has ended, what
    // is left there is read, up to a bound, and the rest dropped.
    const qsizetype budget = all ? kErrorsAtEnd : kErrorsPerPump;
    char buf[4096];
    for (qsizetype read = 0; err_ >= 0;) {
        const ssize_t n = read < budget ? ::read(err_, buf, sizeof buf) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && !all) return;
        if (n <= 0 && read >= budget && !all) return;
        if (n <= 0) {
            ::close(err_);
            err_ = -1;
            // Its last words, though no line end followed them.
            if (n == 0 && read < budget && !errorLine_.isEmpty()) takeErrorLine();
            return;
        }
        read += n;
        for (const char* at = buf; at < buf + n;) {
            const char* nl = static_cast<const char*>(std::memchr(at, '\n', size_t(buf + n - at)));
            const char* upTo = nl ? nl : buf + n;
            const qsizetype room = kMaxErrorLine - errorLine_.size();
            errorLine_.append(at, std::min<qsizetype>(upTo - at, room));
            errorLineCut_ = errorLineCut_ || upTo - at > room;
            if (!nl) break;
            at = nl + 1;
            takeErrorLine();
        }
    }
}

void HelperProcess::takeErrorLine() {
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
        exitCode_ = code;
        if (setup_.system && code != 0) {
            // Its codes are its own.
            end_ = End::Stopped;
            detail_ = QStringLiteral("status %1").arg(code);
        } else if (code == 0 && frames_.midFrame()) {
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
    frames_ = helperwire::FrameReader(setup_.wire ? *setup_.wire : kNoWire);
    if (starting_) {
        // Its child says who it is first thing; until it has said that the
        // helper runs, there is nothing of the helper to keep: it is ended
        // at once with all below it.
        const qint64 until = helperNow() + kEndBoundMs;
        readReport();
        while (starting_ && pid_ < 0 && helperNow() < until) {
            pollfd p{report_, POLLIN, 0};
            ::poll(&p, 1, kSliceMs);
            readReport();
        }
        if (starting_) {
            if (pid_ < 0) {
                qCWarning(lcHelper) << setup_.program << "is left to end once it says who it is";
                leaveStart(report_, !setup_.detached);
            } else {
                ::close(report_);
                endUnstarted(until);
            }
            report_ = -1;
            starting_ = false;
        }
    }
    if (pid_ > 0 && !reap()) {
        // Never a wait on what is not killed: everything below the guard,
        // then the guard, whatever state it is in; a bounded wait for it.
        const qint64 until = helperNow() + kEndBoundMs;
        if (pid_ == helper_)
            ::kill(-helper_, SIGKILL);
        else if (!childside::endBelowGuard(pid_, until, helperNow))
            qCWarning(lcHelper) << setup_.program << "left processes that do not end";
        // A guard that runs reaps what is left below it and ends by itself
        // at once, keeping the helper's account (its peak) for the program;
        // one that is stopped, or slow, is killed.
        char state = 0;
        pid_t parent = 0;
        std::optional<int> status;
        if (pid_ != helper_ && childside::processState(pid_, state, parent) && state != 'T' && state != 't')
            status = awaitEnd(pid_, endFd_, std::min(until, helperNow() + kGuardOwnEndMs));
        if (!status) {
            ::kill(pid_, SIGKILL);
            status = awaitEnd(pid_, endFd_, until);
        }
        if (status) {
            status_ = *status;
        } else {
            leaveToReap(pid_);
            status_ = SIGKILL;
        }
        exited_ = true;
    }
    if (end_ == End::Running) {
        end_ = why;
        detail_ = detail;
        if (why != End::Cancelled) qCInfo(lcHelper).noquote() << setup_.program << reason();
    }
    closeFds();
}

bool HelperProcess::reap() {
    if (exited_ || pid_ <= 0) return true;
    if (const std::optional<int> status = reaped(pid_)) {
        exited_ = true;
        status_ = *status;
    }
    return exited_;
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
