// Every helper goes with its program: the program (a small one of the
// test's, running the helper as the suite does) is killed, with SIGKILL
// and with SIGTERM, while each helper works (a scan whose host stops
// mid-page, the scanner's settings read from a host that never answers its
// opening, the scanner listing held by a silent host, a mail reader of a
// large message), and the helper is gone within 3 s. Its end is waited on
// through a pidfd, not looked for.
//
// And each helper ends by itself at its own bound, with no program to end it;
// what a helper starts goes with it, and with the program; the program ends
// a helper that keeps no bound of its own at its time and at Cancel; and a
// helper starts with a clean environment in a working folder of its own.

#include "platform/base/DesktopHelper.h"
#include "platform/base/Folders.h"
#include "platform/base/HelperContract.h"
#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/base/PeerAction.h"
#include "platform/mail/MessageReader.h"
#include "platform/mail/MessageWire.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/SourceSearch.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/ScanHost.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/StoppedAtStart.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mirl;

namespace {

// The probe's next line that starts with `word`, its rest; "" when it ended first.
QByteArray lineOf(QProcess& probe, const QByteArray& word) {
    for (;;) {
        while (probe.canReadLine()) {
            const QByteArray line = probe.readLine().trimmed();
            if (line.startsWith(word + ' ')) return line.mid(word.size() + 1);
        }
        if (!probe.waitForReadyRead(test::msLeft())) return {};
    }
}

// Whether the process `pidfd` refers to ends within `ms`.
bool endsWithin(int pidfd, int ms) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// A file at `path` holding `bytes`.
QString written(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    return path;
}

// An executable script at `path`: the shell's, with the lines `body`.
QString script(const QString& path, const QByteArray& body) {
    QFile::setPermissions(written(path, "#!/bin/sh\n" + body),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A FIFO at `path`, and its name as a script quotes it.
QByteArray fifo(const QString& path) {
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return "'" + QFile::encodeName(path) + "'";
}

// A helper played by a script that starts three processes of its own: a
// child in its process group, and a child that moves to a session of its
// own (setsid) with a child of its own. It says their ids on the FIFO
// `said`, then runs `then` (by default, it waits).
QString forkingHelper(const QString& dir, const QString& said, const QByteArray& then = "exec sleep 1000") {
    return script(
        dir + QStringLiteral("/forking"),
        "sleep 1000 >/dev/null 2>&1 &\n"
        "kept=$!\n"
        "moved=$(setsid -f sh -c 'sleep 1000 >/dev/null 2>&1 & echo $$ $!; exec sleep 1000 >/dev/null "
        "2>&1')\n"
        "echo $kept $moved > " +
            fifo(said) + "\n" + then + "\n");
}

// The ids the forking helper says: its child, the child that moved, and that one's child.
QList<pid_t> childrenSaid(const QString& said) {
    QFile f(said);
    QList<pid_t> ids;
    if (!f.open(QIODevice::ReadOnly)) return ids;
    for (const QByteArray& id : f.readLine().simplified().split(' '))
        ids << pid_t(id.toInt());
    return ids;
}

int pidfdOf(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// A helper the test plays (its stand-in "MirlStandIn"), speaking the
// mail reader's wire, with its own time.
HelperProcess::Setup standIn(qint64 timeMs) {
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("MirlStandIn");
    setup.wire = &mail::wire::kAnswers;
    setup.timeMs = timeMs;
    return setup;
}

// A process's state letter and parent, from /proc; false when it is gone.
bool stateOf(pid_t pid, char& state, pid_t* parent = nullptr) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> fields = stat.readAll().split(')').last().simplified().split(' ');
    if (fields.size() < 2) return false;
    state = fields[0].at(0);
    if (parent) *parent = pid_t(fields[1].toLongLong());
    return true;
}

// A process's parent; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return stateOf(pid, state, &parent) ? parent : 0;
}

// A helper and what it started (as the forking helper says), watched
// through pidfds; whatever still runs when this goes is killed.
class Family {
public:
    Family(pid_t helper, const QList<pid_t>& children, pid_t guard = 0, pid_t watch = 0) {
        add(helper, "the helper");
        if (guard > 0) add(guard, "its guard");
        if (watch > 0) add(watch, "its guard's watch");
        const char* names[] = {"its child", "its child in a session of its own", "that child's child"};
        for (qsizetype i = 0; i < children.size() && i < 3; ++i)
            add(children[i], names[i]);
        if (!children.isEmpty() && children.size() != 3) complete_ = false;
    }
    ~Family() {
        for (const auto& [fd, name] : members_) {
            ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            ::close(fd);
        }
    }
    Family(const Family&) = delete;
    Family& operator=(const Family&) = delete;

    bool watched() const { return complete_; }
    // Kills every one of them; any thread.
    void endAll() const {
        for (const auto& [fd, name] : members_)
            ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    }
    // Whether the one so named has ended, or does within `ms`.
    bool gone(const char* name, int ms) const {
        for (const auto& [fd, n] : members_)
            if (std::strcmp(n, name) == 0) return endsWithin(fd, ms);
        return false;
    }
    // Those that still run `ms` from now.
    QStringList running(int ms) const {
        QDeadlineTimer until(ms);
        QStringList out;
        for (const auto& [fd, name] : members_)
            if (!endsWithin(fd, int(until.remainingTime()))) out << QLatin1String(name);
        return out;
    }

private:
    void add(pid_t pid, const char* name) {
        const int fd = pid > 0 ? pidfdOf(pid) : -1;
        if (fd < 0) {
            complete_ = false;
            return;
        }
        members_.push_back({fd, name});
    }
    std::vector<std::pair<int, const char*>> members_;
    bool complete_ = true;
};

// The program's clock for its bounds on helpers while this lives: it moves
// only as the test moves it, and by `step` at each read.
class ProgramClock {
public:
    explicit ProgramClock(qint64 step = 0)
        : before_(HelperProcess::setClock([this, step] {
              reads_.fetch_add(1);
              return ms_ += step;
          })) {}
    ~ProgramClock() { HelperProcess::setClock(before_); }
    ProgramClock(const ProgramClock&) = delete;
    ProgramClock& operator=(const ProgramClock&) = delete;

    qint64 now() const { return ms_; }
    void advance(qint64 ms) { ms_ += ms; }
    int reads() const { return reads_; }

private:
    std::atomic<qint64> ms_{0};
    std::atomic<int> reads_{0};
    HelperProcess::Clock before_;
};

// Ends what the program waits on should the program go kStallTicks ticks
// of a thread of the test's own (5 ms each on a quiet machine) without
// reading its clock, which it reads at least ten times a second while it
// waits: a wait that does not end, or one held in a call that blocks,
// fails in about two seconds instead of hanging, whatever the load, as the
// ticks slow with the machine as the program does. finish() says whether
// it had to.
class Rescue {
public:
    static constexpr int kStallTicks = 400;
    Rescue(const ProgramClock& clock, std::function<void()> rescue)
        : thread_([this, &clock, rescue = std::move(rescue)] {
              std::unique_lock lock(m_);
              int seen = clock.reads();
              for (int still = 0; still < kStallTicks; ++still) {
                  if (changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return done_; })) return;
                  if (const int now = clock.reads(); now != seen) {
                      seen = now;
                      still = 0;
                  }
              }
              fired_ = true;
              rescue();
          }) {}
    ~Rescue() { finish(); }
    Rescue(const Rescue&) = delete;
    Rescue& operator=(const Rescue&) = delete;

    bool finish() {
        {
            const std::lock_guard lock(m_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Stops `pid`, a child of this process, and returns once it is stopped: the
// program then finds it so, on any machine.
void stopChild(pid_t pid) {
    ::kill(pid, SIGSTOP);
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WSTOPPED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

struct Case {
    const char* name;
    std::function<QStringList()> setUp;     // the probe's arguments
    std::function<void(QProcess&)> working; // returns once the helper is at work
    std::function<void()> released = [] {}; // checks the device was let go
};

} // namespace

TEST(HelperLife, NoHelperOutlivesItsProgramKilledWhileItWorks) {
    const QString dir = test::freshDir(QStringLiteral("life"));
    // A large message: some 15 MB of text.
    const QString message = dir + QStringLiteral("/large.eml");
    {
        QFile f(message);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("From: a@example.org\r\nSubject: large\r\n\r\n");
        const QByteArray line = QByteArray(76, 'x') + "\r\n";
        f.write(line.repeated(200000));
    }
    std::unique_ptr<test::ScanHost> host;
    std::unique_ptr<test::SilentScanHost> silent;
    // The reader stops as it starts, before it can answer, so that it is
    // still there whenever the program is killed.
    test::StoppedAtStart reader(QStringLiteral("MirlMailRead"), false);
    const Case cases[] = {
        {"a scan whose host stops mid-page",
         [&] {
             host = std::make_unique<test::ScanHost>(test::ScanHost::Fault::StopsMidPage);
             return QStringList{"scan", host->device(), dir + QStringLiteral("/scan.tif")};
         },
         [&](QProcess& probe) {
             // Part of the page has come: the host now sends nothing more.
             for (QByteArray p; !(p = lineOf(probe, "progress")).isEmpty();)
                 if (p.split(' ').value(1).toInt() > 0) return;
             ADD_FAILURE() << "no part of a page came";
         },
         [&] {
             EXPECT_TRUE(test::waitUntil([&] { return host->connected() == 0; })) << "the device is held";
         }},
        {"the settings of a scanner that never answers its opening",
         [&] {
             host = std::make_unique<test::ScanHost>(test::ScanHost::Fault::SilentOnOpen);
             return QStringList{"describe", host->device()};
         },
         [&](QProcess&) { ASSERT_TRUE(test::waitUntil([&] { return host->openAsked(); })); },
         [&] {
             EXPECT_TRUE(test::waitUntil([&] { return host->connected() == 0; })) << "the device is held";
         }},
        {"the scanner listing on a silent host",
         [&] {
             silent = std::make_unique<test::SilentScanHost>();
             return QStringList{"list"};
         },
         [&](QProcess&) { ASSERT_TRUE(test::waitUntil([&] { return silent->asked(); })); },
         [&] { EXPECT_TRUE(silent->waitForHangUp()) << "the listing is held"; }},
        {"the mail reader of a large message",
         [&] {
             return QStringList{"read", message, reader.script()};
         },
         [](QProcess&) {}},
    };
    for (const Case& c : cases) {
        for (const int signal : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(std::string(c.name) + (signal == SIGKILL ? ", SIGKILL" : ", SIGTERM"));
            QProcess probe;
            probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            probe.start(QStringLiteral(MIRL_LIFE_PROBE), c.setUp());
            const pid_t helper = lineOf(probe, "helper").toInt();
            ASSERT_GT(helper, 0) << "no helper started";
            const int pidfd = int(::syscall(SYS_pidfd_open, helper, 0));
            ASSERT_GE(pidfd, 0);
            c.working(probe);
            ASSERT_FALSE(endsWithin(pidfd, 0)) << "the helper ended before its program";
            ::kill(pid_t(probe.processId()), signal);
            ASSERT_TRUE(probe.waitForFinished(test::msLeft()));
            EXPECT_TRUE(endsWithin(pidfd, test::msLeft())) << "the helper outlived its program";
            ::close(pidfd);
            c.released();
            host.reset();
            silent.reset();
        }
    }
}

// Each helper keeps its own bound, whatever its program does: run with no
// program to end it, against a host that stops mid-page, one that never
// answers an opening or a listing, and a message that never comes, it ends
// itself once its time (here half a second) passes without progress.
TEST(HelperLife, EveryHelperEndsItselfAtItsOwnBound) {
    const QString dir = test::freshDir(QStringLiteral("own"));
    const QString never = dir + QStringLiteral("/never");
    ASSERT_EQ(::mkfifo(QFile::encodeName(never).constData(), 0600), 0);
    std::unique_ptr<test::ScanHost> host;
    std::unique_ptr<test::SilentScanHost> silent;
    const struct {
        const char* name;
        std::function<QStringList()> setUp; // the helper and its arguments
        QByteArray input = {};
    } cases[] = {
        {"a scan whose host stops mid-page",
         [&] {
             host = std::make_unique<test::ScanHost>(test::ScanHost::Fault::StopsMidPage);
             return QStringList{"MirlScanDevice", "scan", host->device(), "[]"};
         }},
        {"the settings of a scanner that never answers its opening",
         [&] {
             host = std::make_unique<test::ScanHost>(test::ScanHost::Fault::SilentOnOpen);
             return QStringList{"MirlScanDevice", "describe", host->device(), "[]"};
         }},
        {"the scanner listing on a silent host",
         [&] {
             silent = std::make_unique<test::SilentScanHost>();
             return QStringList{"MirlScanSources"};
         }},
        {"a listing's reader of a message that never comes",
         [&] {
             return QStringList{"MirlMailRead", "summaries"};
         },
         mail::wire::requestFrame({never, 1 << 30, 500})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = c.setUp();
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHelperTimeVariable), QStringLiteral("500"));
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(HelperProcess::programPath(args.takeFirst()), args);
        ASSERT_TRUE(helper.waitForStarted(test::msLeft()));
        helper.write(c.input);
        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(test::msLeft())) << "it went on past its bound";
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), helperexit::OutOfTime);
        host.reset();
        silent.reset();
    }
}

// A helper and everything it started go with the program, however it ends:
// the helper (here one that keeps no bound of its own), its child, and a
// child that moved to a session of its own with its own child, are gone
// within 3 s of the program's SIGKILL or SIGTERM; so is a guard stopped
// (SIGSTOP, as a debugger or job control does) before it said its helper
// runs, and, with all below them, a guard or its watch stopped while the
// helper works.
TEST(HelperLife, AHelperAndAllItStartedGoWithTheProgram) {
    enum class Stopped { None, GuardBeforeItsReport, Guard, Watch };
    const struct {
        const char* name;
        int signal;
        Stopped stopped;
    } rows[] = {
        {"SIGKILL", SIGKILL, Stopped::None},
        {"SIGTERM", SIGTERM, Stopped::None},
        {"SIGKILL, its guard stopped before it said its helper runs", SIGKILL, Stopped::GuardBeforeItsReport},
        {"SIGKILL, its guard stopped while its helper works", SIGKILL, Stopped::Guard},
        {"SIGKILL, its guard's watch stopped while its helper works", SIGKILL, Stopped::Watch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = test::freshDir(QStringLiteral("children"));
        const QString said = dir + QStringLiteral("/said");
        QStringList args{QStringLiteral("child"), forkingHelper(dir, said)};
        test::StoppedAtStart stopped(QStringLiteral("MirlHelperGuard"), false);
        if (row.stopped == Stopped::GuardBeforeItsReport) args << stopped.script();
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(MIRL_LIFE_PROBE), args);
        if (row.stopped == Stopped::GuardBeforeItsReport) {
            // It stops before it runs the real guard: no helper ever starts.
            const int guard = pidfdOf(stopped.pid());
            ASSERT_GE(guard, 0);
            ::kill(pid_t(probe.processId()), row.signal);
            ASSERT_TRUE(probe.waitForFinished(test::msLeft()));
            EXPECT_TRUE(endsWithin(guard, test::msLeft())) << "its guard outlived the program";
            ::syscall(SYS_pidfd_send_signal, guard, SIGKILL, nullptr, 0);
            ::close(guard);
            continue;
        }
        const pid_t helper = lineOf(probe, "helper").toInt();
        ASSERT_GT(helper, 0) << "no helper started";
        const pid_t watch = parentOf(helper);
        const pid_t guard = parentOf(watch);
        const Family family(helper, childrenSaid(said), guard, watch);
        ASSERT_TRUE(family.watched());
        // Stopped before the program ends, it does nothing more of its own:
        // a stop is taken before any return from the kernel.
        if (row.stopped == Stopped::Guard) ::kill(guard, SIGSTOP);
        if (row.stopped == Stopped::Watch) ::kill(watch, SIGSTOP);
        ::kill(pid_t(probe.processId()), row.signal);
        ASSERT_TRUE(probe.waitForFinished(test::msLeft()));
        EXPECT_EQ(family.running(test::msLeft()), QStringList()) << "outlived the program";
    }
}

// The program ends a helper that keeps no bound of its own, and everything
// it started whatever group or session that moved to, on every road: its
// time (on the test's clock, moved past it), Cancel, either with its guard
// or the helper stopped (SIGSTOP, as a debugger or job control does), and
// the helper's own end (with its guard stopped too, when the program is
// left to end what it started once its answer has ended): all is gone by
// the time the program has its end. Its guard or the guard's watch killed
// outright, the other ends all the helper started, its child in a session
// of its own too. The clock moves only as the test moves it: a stopped
// guard is killed, never waited for to end by itself, and a guard stopped
// holds none of the helper's output. Should the end not come by those, the
// test's watch ends the wait at its fourth ask once all the program needs
// is there (the end is then the wrong one), or the rescue kills all.
TEST(HelperLife, TheProgramEndsAHelperAndAllItStartedOnEveryRoad) {
    using End = HelperProcess::End;
    ProgramClock clock;
    constexpr qint64 kTimeMs = 600000;
    enum class Stop { None, Guard, Helper, GuardKilled, WatchKilled };
    const struct {
        const char* name;
        Stop stop;
        bool cancel;
        bool itsTime;
        End end;
        bool endsItself = false; // once the test has it in sight
    } roads[] = {
        {"its time", Stop::None, false, true, End::OutOfTime},
        {"Cancel", Stop::None, true, false, End::Cancelled},
        {"Cancel, its guard stopped", Stop::Guard, true, false, End::Cancelled},
        {"its time, its guard stopped", Stop::Guard, false, true, End::OutOfTime},
        {"Cancel, the helper stopped", Stop::Helper, true, false, End::Cancelled},
        {"the helper's own end", Stop::None, false, false, End::Finished, true},
        {"the helper's own end, its guard stopped", Stop::Guard, false, false, End::Unreadable, true},
        {"its guard killed", Stop::GuardKilled, false, false, End::Stopped},
        {"its guard's watch killed", Stop::WatchKilled, false, false, End::Stopped},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const QString dir = test::freshDir(QStringLiteral("bound"));
        const QString said = dir + QStringLiteral("/said");
        const QString go = dir + QStringLiteral("/go");
        const QByteArray then = road.endsItself ? "read line < " + fifo(go) + "\nexit 0" : "exec sleep 1000";
        HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), forkingHelper(dir, said, then));
        PeerAction action;
        PeerAction::Scope scope(action);
        HelperProcess p(standIn(kTimeMs));
        HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), QString());
        ASSERT_TRUE(p.awaitStart()) << p.reason().toStdString();
        const pid_t watch = parentOf(p.pid());
        const pid_t guard = parentOf(watch);
        const Family family(p.pid(), childrenSaid(said), guard, watch);
        ASSERT_TRUE(family.watched());
        if (road.stop == Stop::Guard) stopChild(guard);
        if (road.stop == Stop::Helper) ::kill(p.pid(), SIGSTOP);
        if (road.stop == Stop::GuardKilled) ::kill(guard, SIGKILL);
        if (road.stop == Stop::WatchKilled) ::kill(watch, SIGKILL);
        if (road.cancel) action.cancel();
        if (road.itsTime) clock.advance(kTimeMs);
        if (road.endsItself) {
            QFile g(go);
            ASSERT_TRUE(g.open(QIODevice::WriteOnly));
            g.write("go\n");
        }
        int asked = 0;
        const HelperProcess::Watch fallback = [&] {
            // The second after its answer passes at the asks, not in idle slices.
            if (road.end == End::Unreadable) clock.advance(HelperProcess::kAfterAnswerMs);
            const bool due = road.itsTime || (road.end == End::Unreadable && family.gone("the helper", 0));
            return due && ++asked > 3 ? End::Stopped : End::Running;
        };
        Rescue rescue(clock, [&] { family.endAll(); });
        EXPECT_FALSE(p.next(QDeadlineTimer(QDeadlineTimer::Forever), fallback));
        EXPECT_FALSE(rescue.finish()) << "the program did not end it: it was rescued";
        EXPECT_EQ(p.end(), road.end) << p.reason().toStdString();
        // Killed outright, the guard leaves its watch to end what is below it.
        EXPECT_EQ(family.running(road.stop == Stop::GuardKilled ? test::msLeft() : 0), QStringList())
            << "outlived the helper's end";
    }
}

// The program's end of a helper whose guard never ends (it ignores its end,
// and below it processes come up one after another as each is killed)
// keeps its bound on the program's clock, here 100 ms on at each read: the
// program kills what it can within it, then the guard.
TEST(HelperLife, TheProgramsEndOfAGuardThatNeverEndsKeepsItsBound) {
    using End = HelperProcess::End;
    ProgramClock clock(100);
    // What is left below the guard comes up to this test, which ends it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    HelperProcess::setStandIn(QStringLiteral("MirlHelperGuard"), QStringLiteral(MIRL_GUARD_THAT_NEVER_ENDS));
    HelperProcess p(standIn(600000));
    HelperProcess::setStandIn(QStringLiteral("MirlHelperGuard"), QString());
    ASSERT_TRUE(p.awaitStart()) << p.reason().toStdString();
    const pid_t chain = p.pid();
    const int guard = pidfdOf(parentOf(chain));
    ASSERT_GE(guard, 0);
    PeerAction action;
    PeerAction::Scope scope(action);
    action.cancel();
    Rescue rescue(clock, [&] { ::syscall(SYS_pidfd_send_signal, guard, SIGKILL, nullptr, 0); });
    const qint64 before = clock.now();
    EXPECT_FALSE(p.next());
    const qint64 tookMs = clock.now() - before;
    EXPECT_FALSE(rescue.finish()) << "the program waited on its guard until it was rescued";
    EXPECT_EQ(p.end(), End::Cancelled);
    EXPECT_LT(tookMs, 4000) << "the program's end took " << tookMs << " ms on its clock";
    EXPECT_TRUE(endsWithin(guard, test::msLeft())) << "the guard outlived the program's end";
    ::close(guard);
    ::kill(-chain, SIGKILL);
    while (::waitpid(-chain, nullptr, __WALL) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A guard that stops before it says its helper runs holds neither the
// caller nor any other start: another helper starts and ends meanwhile, and
// the waiting call ends by Cancel, by its time on the test's clock (the
// start told as failed), or by the caller's deadline, with the guard ended.
// Should the call miss what ends it, the test's watch ends it at its third
// ask after (the end is then the wrong one); should it block, the rescue
// ends the guard.
TEST(HelperLife, AGuardThatDoesNotSayItsHelperRunsHoldsNoOneAndIsEnded) {
    using End = HelperProcess::End;
    ProgramClock clock;
    const QString dir = test::freshDir(QStringLiteral("unsaid"));
    HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), script(dir + QStringLiteral("/ends"), "exit 0"));
    constexpr qint64 kTimeMs = 600000;
    enum class Ends { Cancel, ItsTime, Deadline };
    const struct {
        const char* name;
        Ends ends;
        End end;
        QString reason;
    } rows[] = {
        {"Cancel", Ends::Cancel, End::Cancelled, QStringLiteral("was cancelled")},
        {"its time", Ends::ItsTime, End::CannotStart,
         QStringLiteral("could not be started: its guard did not answer within its time")},
        {"the caller's deadline", Ends::Deadline, End::OutOfTime,
         QStringLiteral("did not answer within its time")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HelperProcess::Setup setup = standIn(kTimeMs);
        test::StoppedAtStart stopped(QStringLiteral("MirlHelperGuard"));
        HelperProcess p(setup);
        stopped.release();
        const int guard = pidfdOf(stopped.pid());
        ASSERT_GE(guard, 0);
        {
            HelperProcess other(setup);
            EXPECT_EQ(other.wait(), End::Finished) << other.reason().toStdString();
        }
        PeerAction action;
        PeerAction::Scope scope(action);
        const QDeadlineTimer deadline =
            row.ends == Ends::Deadline ? QDeadlineTimer(200) : QDeadlineTimer(QDeadlineTimer::Forever);
        int asked = 0, after = 0;
        const HelperProcess::Watch watch = [&] {
            ++asked;
            if (asked == 2 && row.ends == Ends::Cancel) action.cancel();
            if (asked == 2 && row.ends == Ends::ItsTime) clock.advance(kTimeMs);
            const bool due = row.ends == Ends::Deadline ? deadline.hasExpired() : asked >= 2;
            return due && ++after > 3 ? End::Stopped : End::Running;
        };
        Rescue rescue(clock, [&] { ::syscall(SYS_pidfd_send_signal, guard, SIGKILL, nullptr, 0); });
        EXPECT_FALSE(p.next(deadline, watch));
        EXPECT_FALSE(rescue.finish()) << "it was rescued";
        EXPECT_EQ(p.end(), row.end);
        EXPECT_EQ(p.reason(), row.reason);
        EXPECT_TRUE(endsWithin(guard, 0)) << "its guard is left";
        ::close(guard);
    }
    HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), QString());
}

// The guard between the program and a helper (and its watch, forked from
// it) is a small program of its own that holds none of the program's
// memory: a forked one would share every
// page the program had while the helper ran, and each page the program
// wrote meanwhile would be copied. Without it no helper starts, and the
// reason names it.
TEST(HelperLife, AHelpersGuardHoldsNoneOfTheProgramsMemory) {
    // Memory of the program's, touched, that a forked guard would hold too.
    const std::vector<char> held(size_t(128) << 20, 1);
    const QString dir = test::freshDir(QStringLiteral("guard"));
    const HelperProcess::Setup setup = standIn(30000);
    HelperProcess::setStandIn(QStringLiteral("MirlStandIn"),
                              script(dir + QStringLiteral("/waits"), "exec sleep 1000"));
    {
        HelperProcess p(setup);
        ASSERT_TRUE(p.awaitStart()) << p.reason().toStdString();
        const pid_t watch = parentOf(p.pid());
        for (const pid_t guard : {parentOf(watch), watch}) {
            EXPECT_EQ(
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(guard)).canonicalFilePath(),
                QFileInfo(HelperProcess::programPath(QStringLiteral("MirlHelperGuard"))).canonicalFilePath());
            QFile status(QStringLiteral("/proc/%1/status").arg(guard));
            ASSERT_TRUE(status.open(QIODevice::ReadOnly));
            qint64 sizeKb = -1;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    sizeKb = line.mid(7).simplified().split(' ').value(0).toLongLong();
            // Below the program's own by what the program holds, at least
            // (a sanitizer's reserve is the same in both).
            const qint64 programKb = test::statusBytes("VmSize") / 1024;
            EXPECT_GT(sizeKb, 0);
            EXPECT_LT(sizeKb, programKb - qint64(held.size() / 1024))
                << "the guard (or its watch) holds " << sizeKb << " kB, the program " << programKb;
        }
    }
    const QString none = dir + QStringLiteral("/none");
    HelperProcess::setStandIn(QStringLiteral("MirlHelperGuard"), none);
    HelperProcess p(setup);
    HelperProcess::setStandIn(QStringLiteral("MirlHelperGuard"), QString());
    HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), QString());
    EXPECT_FALSE(p.awaitStart());
    EXPECT_EQ(p.end(), HelperProcess::End::CannotStart);
    EXPECT_TRUE(
        p.reason().contains(QStringLiteral("could not be started: its guard %1 did not run: ").arg(none)))
        << p.reason().toStdString();
}

// What is left of a helper's error output once it has ended is read up to
// a bound, and the rest dropped: a writer that outlives it (here the test,
// holding its error channel and writing a line back for each line read, so
// that the channel never runs dry) holds the program's end no longer.
TEST(HelperLife, ItsErrorOutputLeftAtItsEndIsReadUpToABound) {
    const QString dir = test::freshDir(QStringLiteral("errors"));
    const QString go = dir + QStringLiteral("/go");
    HelperProcess::setStandIn(QStringLiteral("MirlStandIn"),
                              script(dir + QStringLiteral("/waits"), "read line < " + fifo(go) + "\n"));
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("MirlStandIn");
    setup.system = true;
    const QByteArray line = QByteArray(63, 'e') + '\n';
    // Far past what the program should read; the test stops writing there.
    constexpr qsizetype kWrittenAtMost = 16 << 20;
    int writer = -1;
    qsizetype read = 0;
    setup.errorLine = [&](const QByteArray&) {
        read += line.size();
        // Refused by a full channel, it is not needed.
        if (read < kWrittenAtMost && ::write(writer, line.data(), size_t(line.size())) < 0) return;
    };
    HelperProcess p(setup);
    HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), QString());
    ASSERT_TRUE(p.awaitStart()) << p.reason().toStdString();
    writer = ::open(QFile::encodeName(QStringLiteral("/proc/%1/fd/2").arg(p.pid())).constData(),
                    O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const int guard = pidfdOf(parentOf(parentOf(p.pid())));
    ASSERT_GE(guard, 0);
    {
        QFile g(go);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("go\n");
    }
    // It has ended, and so has its guard, before the program looks again:
    // lines wait in its channel then.
    ASSERT_TRUE(endsWithin(guard, test::msLeft()));
    ::close(guard);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(::write(writer, line.data(), size_t(line.size())), line.size());
    EXPECT_EQ(p.wait(), HelperProcess::End::Finished) << p.reason().toStdString();
    ::close(writer);
    EXPECT_GT(read, 0);
    EXPECT_LE(read, 2 << 20) << "read " << read << " bytes of its error output after its end";
}

// The end of a helper's answer is its end: one that closes its output and
// goes on (having written nothing, or a frame cut short) is ended a second
// after it, on the test's clock, which each of the program's asks moves on
// by 500 ms, and is told as an answer that cannot be read. Were it waited
// on to its own time (ten minutes), the test's watch would end the wait at
// its 10th ask, with the wrong end.
TEST(HelperLife, AHelperThatClosesItsAnswerAndGoesOnIsEndedASecondAfter) {
    using End = HelperProcess::End;
    ProgramClock clock;
    const struct {
        const char* name;
        QByteArray written;
        QString why;
    } cases[] = {
        {"nothing written", "", QStringLiteral("it closed its output unfinished and did not end")},
        {"a frame cut short", "abc", QStringLiteral("its last frame is cut short, and it did not end")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = test::freshDir(QStringLiteral("closed"));
        const QString said = dir + QStringLiteral("/said");
        HelperProcess::setStandIn(
            QStringLiteral("MirlStandIn"),
            script(dir + QStringLiteral("/closing"), "printf '" + c.written + "'\nexec >&-\necho closed > " +
                                                         fifo(said) + "\nexec sleep 1000\n"));
        HelperProcess p(standIn(600000));
        HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), QString());
        ASSERT_TRUE(p.awaitStart()) << p.reason().toStdString();
        const Family family(p.pid(), {});
        // Its output is closed before the program waits.
        QFile closed(said);
        ASSERT_TRUE(closed.open(QIODevice::ReadOnly));
        ASSERT_EQ(closed.readLine(), "closed\n");
        int asked = 0;
        const HelperProcess::Watch watch = [&] {
            clock.advance(500);
            return ++asked >= 10 ? End::Stopped : End::Running;
        };
        EXPECT_FALSE(p.next(QDeadlineTimer(QDeadlineTimer::Forever), watch));
        EXPECT_EQ(p.end(), End::Unreadable);
        EXPECT_EQ(p.reason(), QStringLiteral("wrote an answer that cannot be read: ") + c.why);
        EXPECT_EQ(family.running(0), QStringList());
    }
}

// The same on the roads a user meets: a mail reader and a scanner helper
// that close their output at once and go on are told in each road's words,
// a second after on the program's clock (here 250 ms on at each read).
TEST(HelperLife, AClosedAnswerIsToldOnTheMailAndScannerRoads) {
    const QString dir = test::freshDir(QStringLiteral("closedroads"));
    const QString closing = script(dir + QStringLiteral("/closing"), "exec >&-\nexec sleep 1000\n");
    const QString message = written(dir + QStringLiteral("/message"), "Subject: x\r\n\r\nx\r\n");
    ProgramClock clock(250);
    const struct {
        const char* helper;
        std::function<void()> run;
        QString said;
    } roads[] = {
        {"MirlMailRead", [&] { mail::readMessageFile(message, QStringLiteral("\"m\"")); },
         QStringLiteral(
             "The message \"m\" (%1) could not be read: the program reading it wrote an answer that "
             "cannot be read: it closed its output unfinished and did not end.")
             .arg(mail::sizeText(QFileInfo(message).size()))},
        {"MirlScanDevice",
         [] {
             scanner::Scanner s;
             s.setSource(QStringLiteral("test:0"));
             s.describeOptions();
         },
         QStringLiteral(
             "The program that drives the scanner \"test:0\" failed while reading the scanner's "
             "settings: it wrote an answer that cannot be read: it closed its output unfinished and did not "
             "end.")},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.helper);
        HelperProcess::setStandIn(QLatin1String(r.helper), closing);
        QString told;
        try {
            r.run();
        } catch (const MirlError& e) {
            told = e.description();
        }
        HelperProcess::setStandIn(QLatin1String(r.helper), QString());
        EXPECT_EQ(told, r.said);
    }
}

// A hand-off to the desktop still running when its HelperProcess goes is
// not ended, and once it ends it is reaped by the next start: no zombie stays.
TEST(HelperLife, AHandOffLeftRunningIsReapedOnceItEnds) {
    const QString dir = test::freshDir(QStringLiteral("handoff"));
    const QString gate = dir + QStringLiteral("/gate");
    HelperProcess::setStandIn(QStringLiteral("MirlHandOff"),
                              script(dir + QStringLiteral("/handoff"), "read line < " + fifo(gate) + "\n"));
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("MirlHandOff");
    setup.system = true;
    setup.detached = true;
    pid_t handOff = -1;
    {
        HelperProcess p(setup);
        ASSERT_TRUE(p.awaitStart()) << p.reason().toStdString();
        handOff = p.pid();
    }
    const int fd = pidfdOf(handOff);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(endsWithin(fd, 0)) << "the hand-off was ended with its HelperProcess";
    {
        QFile g(gate);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("go\n");
    }
    ASSERT_TRUE(endsWithin(fd, test::msLeft()));
    ::close(fd);
    char state = 0;
    ASSERT_TRUE(stateOf(handOff, state));
    EXPECT_EQ(state, 'Z');
    HelperProcess::setStandIn(QStringLiteral("MirlHandOff"), QStringLiteral("/bin/true"));
    HelperProcess(setup).wait();
    HelperProcess::setStandIn(QStringLiteral("MirlHandOff"), QString());
    EXPECT_FALSE(stateOf(handOff, state)) << "it is left a zombie";
}

// Every helper starts with what it needs of the program's environment by
// name, and nothing else: passwords given to the program (PGPASSWORD,
// MIRL_DB_PASSWORD) and a variable no helper is named for reach none of the
// mail readers, the scanner helpers or the desktop's programs; and each
// works in a folder of its own (a hand-off to the desktop in the user's
// home folder).
TEST(HelperLife, AHelpersEnvironmentHoldsOnlyWhatItIsGiven) {
    const QString dir = test::freshDir(QStringLiteral("environment"));
    const QByteArray given[] = {"PGPASSWORD", "MIRL_DB_PASSWORD", "MIRL_NAMED_FOR_NO_HELPER"};
    for (const QByteArray& name : given)
        qputenv(name.constData(), "given to the program");
    const QString message = written(dir + QStringLiteral("/message"), "Subject: x\r\n\r\nx\r\n");
    const QList<QByteArray> own{"LANG",   "LANGUAGE",          "LC_*",
                                "TMPDIR", kHelperTimeVariable, kHelperMemoryVariable};
    const QList<QByteArray> sane{"SANE_*", "HOME"};
    const struct {
        const char* name;
        const char* helper;
        std::function<void()> run;
        QList<QByteArray> named;
        bool detached = false;
    } roads[] = {
        {"a message opened",
         "MirlMailRead",
         [&] { mail::readMessageFile(message, QStringLiteral("m")); },
         {}},
        {"a listing",
         "MirlMailRead",
         [&] {
             mail::readSummaries({{message, QStringLiteral("m")}});
         },
         {}},
        {"a scanner's settings", "MirlScanDevice",
         [] {
             scanner::Scanner s;
             s.setSource(QStringLiteral("test:0"));
             s.describeOptions();
         },
         sane},
        {"the scanner listing", "MirlScanSources",
         [] {
             const auto search = scanner::SourceSearch::join();
             QEventLoop loop;
             QObject::connect(search.get(), &scanner::SourceSearch::finished, &loop, &QEventLoop::quit);
             if (search->state() == scanner::SourceSearch::State::Running) loop.exec();
         },
         sane},
        {"a file printed", "lp",
         [] {
             bool told = false;
             desktop::ask(QStringLiteral("lp"), {}, 60000, {},
                          [&told](const desktop::Answer&) { told = true; });
             test::waitUntil([&told] { return told; });
         },
         desktop::passedVariables()},
        {"a file handed to the desktop", "xdg-open",
         [] {
             bool handed = false;
             desktop::startHelper(QStringLiteral("xdg-open"), {QStringLiteral("x")}, {},
                                  [&handed](const desktop::HandOver&) { handed = true; });
             test::waitUntil([&handed] { return handed; });
         },
         desktop::passedVariables(), true},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        const QString env = dir + QLatin1Char('/') + QLatin1String(r.helper) + QStringLiteral(".env");
        const QString cwd = dir + QLatin1Char('/') + QLatin1String(r.helper) + QStringLiteral(".cwd");
        QFile::remove(env);
        QFile::remove(cwd);
        HelperProcess::setStandIn(QLatin1String(r.helper),
                                  script(dir + QLatin1Char('/') + QLatin1String(r.helper),
                                         "cat /proc/$$/environ > '" + QFile::encodeName(env) + "'\npwd > '" +
                                             QFile::encodeName(cwd) + "'\n"));
        try {
            r.run();
        } catch (const MirlError&) {
            // The stand-in answers nothing: only what it was given counts.
        }
        // An answer told on the event loop is told before its helper is let
        // go (deleted later), which the event loop may not have come to yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HelperProcess::setStandIn(QLatin1String(r.helper), QString());
        QFile e(env), c(cwd);
        ASSERT_TRUE(e.open(QIODevice::ReadOnly)) << "the helper did not run";
        ASSERT_TRUE(c.open(QIODevice::ReadOnly));
        for (const QByteArray& entry : e.readAll().split('\0')) {
            if (entry.isEmpty()) continue;
            const QByteArray name = entry.left(entry.indexOf('='));
            bool named = false;
            for (const QList<QByteArray>& names : {own, r.named})
                for (const QByteArray& n : names)
                    named = named || (n.endsWith('*') ? name.startsWith(n.chopped(1)) : name == n);
            EXPECT_TRUE(named) << name.constData() << " reached " << r.helper;
        }
        const QString folder = QString::fromLocal8Bit(c.readAll().trimmed());
        if (r.detached) {
            EXPECT_EQ(folder, QDir::homePath());
        } else {
            EXPECT_TRUE(folder.startsWith(folders::privateTemp() + QLatin1Char('/'))) << folder.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder)) << "its working folder is left behind";
        }
    }
    for (const QByteArray& name : given)
        qunsetenv(name.constData());
}
