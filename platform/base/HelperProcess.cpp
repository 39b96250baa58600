#include "platform/base/HelperProcess.h"

#include "platform/base/ChildSide.h"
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
#include <spawn.h>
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
// How long the program waits for a helper it killed, and all below it.
constexpr qint64 kEndBoundMs = 2000;
// How long a guard whose helper is killed is given to end by itself.
constexpr qint64 kGuardOwnEndMs = 500;
constexpr qsizetype kMaxErrorLine = 4096;
constexpr int kMaxErrorLines = 200;
// Read at one go before Cancel is asked again.
constexpr qint64 kReadPerPump = 16 << 20;
constexpr int kAnswerPipeBytes = 1 << 20;

using childside::childFails;
using childside::ChildFailure;
static_assert(childside::kNoParentExit == helperexit::NoParent);

// One start, prepared before the fork: the child touches nothing but this
// (no allocation, no lock) until it runs the program.
struct Launch {
    childside::ChildRun run;
    // Tied: the guard program and its arguments.
    const char* guardPath = nullptr;
    char* const* guardArgv = nullptr;
    int fds[3] = {-1, -1, -1}; // the child's standard input, output and error
    // The outcome.
    pid_t pid = -1;    // what the program waits on
    pid_t helper = -1; // the helper itself
    ChildFailure failed;
    bool done = false;
};

// Its standard input, output and error in place, `report` at 3, the rest closed.
void placeFds(const Launch& l, int report) {
    int fd[4] = {l.fds[0], l.fds[1], l.fds[2], report};
    for (int& f : fd)
        if ((f = ::fcntl(f, F_DUPFD_CLOEXEC, 10)) < 0) childFails(report, 1);
    report = fd[3];
    for (int i = 0; i < 3; ++i)
        if (::dup2(fd[i], i) != i) childFails(report, 1);
    if (::dup3(report, 3, O_CLOEXEC) != 3) childFails(report, 1);
    childside::closeFrom(4, l.run.maxFd);
}

// Starts the guard program with the helper's three files and `report` at
// 3, and no copy of the program's memory: a forked guard would share it as
// long as the helper runs, and each page the program then wrote would be
// copied. 0, or the error that stopped it.
int spawnGuard(const Launch& l, int report, pid_t& pid) {
    // Out of the way of 0 to 3 before they are put there.
    const int from[4] = {l.fds[0], l.fds[1], l.fds[2], report};
    int high[4] = {-1, -1, -1, -1};
    int error = 0;
    for (int i = 0; i < 4 && error == 0; ++i)
        if ((high[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, 10)) < 0) error = errno;
    if (error == 0) {
        posix_spawn_file_actions_t files;
        posix_spawnattr_t attr;
        ::posix_spawn_file_actions_init(&files);
        for (int i = 0; i < 4; ++i)
            ::posix_spawn_file_actions_adddup2(&files, high[i], i);
        ::posix_spawn_file_actions_addclosefrom_np(&files, 4);
        ::posix_spawnattr_init(&attr);
        // All blocked, as the launcher has them, until the guard knows its helper.
        sigset_t all;
        ::sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr, &all);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        error = ::posix_spawn(&pid, l.guardPath, &files, &attr, l.guardArgv, l.run.envp);
        ::posix_spawnattr_destroy(&attr);
        ::posix_spawn_file_actions_destroy(&files);
    }
    for (const int fd : high)
        if (fd >= 0) ::close(fd);
    return error;
}

void spawn(Launch& l) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        l.failed = {1, errno, 0};
        return;
    }
    pid_t pid = -1;
    int startError = 0;
    if (l.run.tied) {
        startError = spawnGuard(l, report[1], pid);
    } else {
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            placeFds(l, report[1]);
            childside::runHelper(l.run, parent);
        }
        startError = errno;
    }
    ::close(report[1]);
    if (pid < 0 || (l.run.tied && startError != 0)) {
        ::close(report[0]);
        l.failed = {l.run.tied ? 4 : 3, startError, 0};
        return;
    }
    // A guard says the helper runs; a helper run directly says nothing once
    // it runs (the pipe closes on exec).
    ChildFailure f;
    ssize_t n;
    do
        n = ::read(report[0], &f, sizeof f);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    const bool runs = l.run.tied ? n == sizeof f && f.stage == 0 && f.pid > 0 : n == 0;
    if (!runs) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        l.failed = n == sizeof f ? f : ChildFailure{1, EPIPE, 0};
        return;
    }
    l.pid = pid;
    l.helper = l.run.tied ? f.pid : pid;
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

qint64 now() {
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

void reapLeft() {
    std::lock_guard lock(leftLock());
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
        const qint64 ms = until - now();
        if (ms <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, fd >= 0 ? 1 : 0, int(std::min<qint64>(ms, fd >= 0 ? kSliceMs : 10)));
    }
}

// A process's state letter and parent, from /proc; false once it is gone.
bool statOf(pid_t pid, char& state, pid_t& parent) {
    char path[32];
    std::strcpy(childside::putNumber(std::strcpy(path, "/proc/") + 6, pid), "/stat");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // "pid (name) S ppid ...": the name may hold anything but ends at the last ')'.
    const char* at = std::strrchr(buf, ')');
    if (!at || at[1] != ' ' || !at[2]) return false;
    state = at[2];
    parent = pid_t(std::strtol(at + 3, nullptr, 10));
    return true;
}

// The program's end of everything below the guard `guard`, whether the
// guard runs or not (stopped, it is still the reaper of what it leaves):
// each live child killed through a pidfd, once it is checked to be the
// guard's child still (so a number used again is never hit), and waited for,
// so that what it started comes up to the guard in turn and is killed the
// same way, until no live process is left below it or `until` on the clock
// passes. Whether none is left.
bool endBelowGuard(pid_t guard, qint64 until) {
    constexpr std::size_t kAtOnce = 256;
    for (;;) {
        std::vector<int> fds;
        childside::forEachChild(guard, [&](pid_t c) {
            if (fds.size() >= kAtOnce) return;
            const int fd = pidfdOf(c);
            if (fd < 0) return;
            char state = 0;
            pid_t parent = 0;
            if (statOf(c, state, parent) && parent == guard && state != 'Z' && state != 'X' &&
                ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0)
                fds.push_back(fd);
            else
                ::close(fd);
        });
        if (fds.empty()) return true;
        std::vector<pollfd> waiting;
        for (int fd : fds)
            waiting.push_back({fd, POLLIN, 0});
        bool inTime = true;
        while (!waiting.empty()) {
            const qint64 ms = until - now();
            if (ms <= 0) {
                inTime = false;
                break;
            }
            if (::poll(waiting.data(), nfds_t(waiting.size()), int(std::min<qint64>(ms, kSliceMs))) < 0 &&
                errno != EINTR)
                break;
            std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
        }
        for (int fd : fds)
            ::close(fd);
        if (!inTime) return false;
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
    if (pid_ > 0 && !exited_ && !setup_.detached) kill(End::Cancelled, {});
    if (pid_ > 0 && !exited_ && setup_.detached && !reap()) leaveToReap(pid_);
    closeFds();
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

// A helper that does not run: the reason, worded.
QString startFailure(const ChildFailure& f) {
    switch (f.stage) {
    case 2:
        return QStringLiteral("its limits cannot be set: %1").arg(systemErrorText(f.error));
    case 4:
        return QStringLiteral("its guard %1 did not run: %2")
            .arg(HelperProcess::programPath(QLatin1String(childside::kGuardProgram)),
                 systemErrorText(f.error));
    default:
        return systemErrorText(f.error);
    }
}

// Its arguments and environment as the child takes them: `argv` and
// `envp` point into `args` and `env`.
struct Command {
    std::vector<QByteArray> args;
    std::vector<QByteArray> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    // Tied: the guard's, which end with the helper's.
    std::vector<QByteArray> guardArgs;
    std::vector<char*> guardArgv;
};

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

Command commandOf(const QString& path, const HelperProcess::Setup& setup, const QByteArray& folder) {
    Command c;
    c.args.push_back(QFile::encodeName(path));
    for (const QString& a : setup.arguments)
        c.args.push_back(a.toLocal8Bit());
    c.env = environmentOf(setup, folder);
    for (QByteArray& a : c.args)
        c.argv.push_back(a.data());
    c.argv.push_back(nullptr);
    for (QByteArray& e : c.env)
        c.envp.push_back(e.data());
    c.envp.push_back(nullptr);
    if (!setup.detached) {
        c.guardArgs = {QFile::encodeName(HelperProcess::programPath(QLatin1String(childside::kGuardProgram))),
                       QByteArray::number(::getpid()), folder};
        c.guardArgs.insert(c.guardArgs.end(), c.args.begin(), c.args.end());
        for (QByteArray& a : c.guardArgs)
            c.guardArgv.push_back(a.data());
        c.guardArgv.push_back(nullptr);
        // The helper's program, then its own arguments from its name on.
        c.guardArgv.insert(c.guardArgv.begin() + 4, c.guardArgs[3].data());
    }
    return c;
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

Launch launchOf(const Command& c, const QByteArray& folder, const Channels& ch, bool detached) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    Launch l;
    l.run.path = c.args.front().constData();
    l.run.argv = c.argv.data();
    l.run.envp = c.envp.data();
    l.run.workFolder = folder.constData();
    l.run.maxFd = int(std::min<rlim_t>(files.rlim_cur, 65536));
    l.run.tied = !detached;
    if (!detached) {
        l.guardPath = c.guardArgs.front().constData();
        l.guardArgv = c.guardArgv.data();
    }
    l.fds[0] = ch.input[1];
    l.fds[1] = ch.output[1];
    l.fds[2] = ch.errors[1];
    return l;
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
    frameAt_ = now();
    const auto fail = [&](const QString& why) {
        end_ = End::CannotStart;
        detail_ = why;
        qCWarning(lcHelper) << setup_.program << "could not be started:" << detail_;
    };
    // Everything the child needs, made before the fork.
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
    Command command = commandOf(path, setup_, folder);
    Channels ch;
    if (const int e = openChannels(ch, setup_.detached)) return fail(systemErrorText(e));
    Launch l = launchOf(command, folder, ch, setup_.detached);
    Launcher::instance().run(l);
    for (int fd : {ch.input[1], ch.output[1], ch.errors[1]})
        ::close(fd);
    in_ = ch.input[0];
    out_ = ch.output[0];
    err_ = ch.errors[0];
    if (l.pid < 0) {
        closeFds();
        return fail(startFailure(l.failed));
    }
    pid_ = l.pid;
    helper_ = l.helper;
    endFd_ = pidfdOf(pid_);
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (setup_.input.isEmpty() && in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    callStartHook(setup_.program, helper_);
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

std::optional<helperwire::Frame> HelperProcess::take(bool wait, QDeadlineTimer deadline, const Watch& watch) {
    bool pumped = false;
    for (;;) {
        if (std::optional<helperwire::Frame> f = frames_.next()) {
            frameAt_ = now();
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
            setup_.wire && out_ < 0 && !exited_ ? kAfterAnswerMs - (now() - outputEndedAt_) : kSliceMs;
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
        const qint64 own = setup_.detached ? kSliceMs : timeMs_ - (now() - frameAt_);
        if (setup_.detached && wait && deadline.hasExpired()) return std::nullopt;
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
            outputEndedAt_ = now();
        }
    } catch (const helperwire::WireError& e) {
        kill(End::Unreadable, e.why());
    }
}

void HelperProcess::readOutput() {
    char buf[4096];
    while (out_ >= 0) {
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && !exited_) return;
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return;
        }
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
    if (pid_ > 0 && !reap()) {
        // Never a wait on what is not killed: everything below the guard,
        // then the guard, whatever state it is in; a bounded wait for it.
        const qint64 until = now() + kEndBoundMs;
        if (pid_ == helper_)
            ::kill(-helper_, SIGKILL);
        else if (!endBelowGuard(pid_, until))
            qCWarning(lcHelper) << setup_.program << "left processes that do not end";
        // A guard that runs reaps what is left below it and ends by itself
        // at once, keeping the helper's account (its peak) for the program;
        // one that is stopped, or slow, is killed.
        char state = 0;
        pid_t parent = 0;
        std::optional<int> status;
        if (pid_ != helper_ && statOf(pid_, state, parent) && state != 'T' && state != 't')
            status = awaitEnd(pid_, endFd_, std::min(until, now() + kGuardOwnEndMs));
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
