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
#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/base/PeerAction.h"
#include "platform/mail/MessageReader.h"
#include "platform/mail/MessageWire.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/SourceSearch.h"
#include "tests/support/ScanHost.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/Watchdog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
        if (!probe.waitForReadyRead(60000)) return {};
    }
}

// Whether the process `pidfd` refers to ends within `ms`.
bool endsWithin(int pidfd, int ms) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// A helper played by a script that starts a child of its own, says the
// child's process id on the FIFO `said`, and then waits; the test reads it.
QString forkingHelper(const QString& dir, const QString& said) {
    const QString path = dir + QStringLiteral("/forking");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nsleep 1000 &\necho $! > '" + QFile::encodeName(said) + "'\nexec sleep 1000\n");
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(::mkfifo(QFile::encodeName(said).constData(), 0600), 0);
    return path;
}

// The child's id, once the forking helper says it.
pid_t childSaid(const QString& said) {
    QFile f(said);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return pid_t(f.readLine().trimmed().toInt());
}

int pidfdOf(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// A process's parent, from /proc; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = stat.readAll();
    return pid_t(s.mid(s.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
}

struct Case {
    const char* name;
    std::function<QStringList()> setUp;     // the probe's arguments
    std::function<void(QProcess&)> working; // returns once the helper is at work
    std::function<void()> released = [] {}; // checks the device was let go
};

} // namespace

TEST(HelperLife, NoHelperOutlivesItsProgramKilledWhileItWorks) {
    test::Watchdog dog(240);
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
             EXPECT_TRUE(test::waitUntil([&] { return host->connected() == 0; }, 5000))
                 << "the device is held";
         }},
        {"the settings of a scanner that never answers its opening",
         [&] {
             host = std::make_unique<test::ScanHost>(test::ScanHost::Fault::SilentOnOpen);
             return QStringList{"describe", host->device()};
         },
         [&](QProcess&) { ASSERT_TRUE(test::waitUntil([&] { return host->openAsked(); }, 60000)); },
         [&] {
             EXPECT_TRUE(test::waitUntil([&] { return host->connected() == 0; }, 5000))
                 << "the device is held";
         }},
        {"the scanner listing on a silent host",
         [&] {
             silent = std::make_unique<test::SilentScanHost>();
             return QStringList{"list"};
         },
         [&](QProcess&) { ASSERT_TRUE(test::waitUntil([&] { return silent->asked(); }, 60000)); },
         [&] { EXPECT_TRUE(silent->waitForHangUp()) << "the listing is held"; }},
        {"the mail reader of a large message",
         [&] {
             return QStringList{"read", message};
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
            ASSERT_TRUE(probe.waitForFinished(60000));
            EXPECT_TRUE(endsWithin(pidfd, 3000)) << "the helper outlived its program";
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
    test::Watchdog dog(120);
    const QString dir = test::freshDir(QStringLiteral("own"));
    const QString never = dir + QStringLiteral("/never");
    ASSERT_EQ(::mkfifo(QFile::encodeName(never).constData(), 0600), 0);
    std::unique_ptr<test::ScanHost> host;
    std::unique_ptr<test::SilentScanHost> silent;
    const struct {
        const char* name;
        std::function<QStringList()> setUp; // the helper and its arguments
        QByteArray input;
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
        ASSERT_TRUE(helper.waitForStarted(60000));
        helper.write(c.input);
        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(60000)) << "it went on past its bound";
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), helperexit::OutOfTime);
        host.reset();
        silent.reset();
    }
}

// A helper and whatever it started go with the program, however it ends:
// the helper (here one that keeps no bound of its own and starts a child)
// is gone within 3 s of its program's SIGKILL or SIGTERM, and so is its child.
TEST(HelperLife, AHelperAndItsChildrenGoWithTheProgram) {
    test::Watchdog dog(60);
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
        const QString dir = test::freshDir(QStringLiteral("children"));
        const QString said = dir + QStringLiteral("/said");
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(MIRL_LIFE_PROBE), {QStringLiteral("child"), forkingHelper(dir, said)});
        const pid_t helper = lineOf(probe, "helper").toInt();
        ASSERT_GT(helper, 0) << "no helper started";
        const pid_t child = childSaid(said);
        ASSERT_GT(child, 0);
        const int helperFd = pidfdOf(helper), childFd = pidfdOf(child);
        ASSERT_GE(helperFd, 0);
        ASSERT_GE(childFd, 0);
        ::kill(pid_t(probe.processId()), signal);
        ASSERT_TRUE(probe.waitForFinished(60000));
        const bool helperGone = endsWithin(helperFd, 3000), childGone = endsWithin(childFd, 3000);
        // Nothing is left behind, whatever the outcome.
        ::kill(helper, SIGKILL);
        ::kill(child, SIGKILL);
        ::close(helperFd);
        ::close(childFd);
        ASSERT_TRUE(helperGone) << "the helper outlived its program";
        ASSERT_TRUE(childGone) << "the helper's child outlived the program";
    }
}

// The program keeps its own bounds on a helper that keeps none (a script
// that starts a child and sleeps): its time (100 ms) ends it, Cancel ends
// it, and either way its child goes with it; a helper whose guard is
// killed goes with its guard. Should a bound not hold, a watch of the
// test's ends the wait after 5 s, or the watchdog the test, and it fails.
TEST(HelperLife, TheProgramEndsAHelperThatKeepsNoBoundOfItsOwnAndWhatItStarted) {
    // A bound that does not hold may leave the wait on nothing at all.
    test::Watchdog dog(15);
    using End = HelperProcess::End;
    enum class Ends { ItsTime, Cancel, GuardKilled };
    for (const Ends ends : {Ends::ItsTime, Ends::Cancel, Ends::GuardKilled}) {
        SCOPED_TRACE(ends == Ends::ItsTime  ? "its time"
                     : ends == Ends::Cancel ? "Cancel"
                                            : "its guard killed");
        const QString dir = test::freshDir(QStringLiteral("bound"));
        const QString said = dir + QStringLiteral("/said");
        HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), forkingHelper(dir, said));
        PeerAction action;
        PeerAction::Scope scope(action);
        HelperProcess::Setup setup;
        setup.program = QStringLiteral("MirlStandIn");
        setup.wire = &mail::wire::kAnswers;
        setup.timeMs = ends == Ends::ItsTime ? 100 : 600000;
        HelperProcess p(setup);
        HelperProcess::setStandIn(QStringLiteral("MirlStandIn"), QString());
        ASSERT_EQ(p.end(), End::Running) << p.reason().toStdString();
        const pid_t child = childSaid(said);
        ASSERT_GT(child, 0);
        const int helperFd = pidfdOf(p.pid()), childFd = pidfdOf(child);
        ASSERT_GE(helperFd, 0);
        ASSERT_GE(childFd, 0);
        if (ends == Ends::Cancel) action.cancel();
        if (ends == Ends::GuardKilled) ::kill(parentOf(p.pid()), SIGKILL);
        QElapsedTimer waited;
        waited.start();
        const HelperProcess::Watch fallback = [&] {
            return waited.elapsed() > 5000 ? End::Stopped : End::Running;
        };
        EXPECT_FALSE(p.next(QDeadlineTimer(QDeadlineTimer::Forever), fallback));
        EXPECT_EQ(p.end(), ends == Ends::ItsTime  ? End::OutOfTime
                           : ends == Ends::Cancel ? End::Cancelled
                                                  : End::Stopped)
            << p.reason().toStdString();
        EXPECT_TRUE(endsWithin(helperFd, 3000)) << "the helper outlived its end";
        // A guard killed outright cannot end the group: its child is the test's to end.
        if (ends != Ends::GuardKilled)
            EXPECT_TRUE(endsWithin(childFd, 3000)) << "the helper's child outlived it";
        ::kill(child, SIGKILL);
        ::close(helperFd);
        ::close(childFd);
    }
}

// Every helper starts with what it needs of the program's environment by
// name, and nothing else: passwords given to the program (PGPASSWORD,
// MIRL_DB_PASSWORD) and a variable no helper is named for reach none of the
// mail readers, the scanner helpers or the desktop's programs; and each
// works in a folder of its own (a hand-off to the desktop in the user's
// home folder).
TEST(HelperLife, AHelpersEnvironmentHoldsOnlyWhatItIsGiven) {
    test::Watchdog dog(60);
    const QString dir = test::freshDir(QStringLiteral("environment"));
    const QByteArray given[] = {"PGPASSWORD", "MIRL_DB_PASSWORD", "MIRL_NAMED_FOR_NO_HELPER"};
    for (const QByteArray& name : given)
        qputenv(name.constData(), "given to the program");
    const QString message = dir + QStringLiteral("/message");
    {
        QFile f(message);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Subject: x\r\n\r\nx\r\n");
    }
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
             desktop::ask(QStringLiteral("lp"), {}, 60000, {}, [&told](const desktop::Answer&) { told = true; });
             test::waitUntil([&told] { return told; }, 60000);
         },
         desktop::passedVariables()},
        {"a file handed to the desktop", "xdg-open",
         [] {
             bool handed = false;
             desktop::startHelper(QStringLiteral("xdg-open"), {QStringLiteral("x")}, {},
                                  [&handed](const desktop::HandOver&) { handed = true; });
             test::waitUntil([&handed] { return handed; }, 60000);
         },
         desktop::passedVariables(), true},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        const QString env = dir + QLatin1Char('/') + QLatin1String(r.helper) + QStringLiteral(".env");
        const QString cwd = dir + QLatin1Char('/') + QLatin1String(r.helper) + QStringLiteral(".cwd");
        QFile::remove(env);
        QFile::remove(cwd);
        const QString script = dir + QLatin1Char('/') + QLatin1String(r.helper);
        {
            QFile f(script);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("#!/bin/sh\ncat /proc/$$/environ > '" + QFile::encodeName(env) + "'\npwd > '" +
                    QFile::encodeName(cwd) + "'\n");
            f.close();
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        HelperProcess::setStandIn(QLatin1String(r.helper), script);
        try {
            r.run();
        } catch (const MirlError&) {
            // The stand-in answers nothing: only what it was given counts.
        }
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
