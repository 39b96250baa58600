// The start: one instance per program, user and session (real processes), the
// viewer set-up, the work folder, the help file, the splash hand-over and
// the missing temporary folder.

#include "shell/Startup.h"
#include "core/settings/AppSettings.h"
#include "core/identity/Identity.h"
#include "core/Session.h"
#include "core/pages/WorkingCopies.h"
#include "platform/base/Folders.h"
#include "platform/base/OfdLock.h"
#include "platform/instance/SingleInstance.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Edition.h"
#include "windowhost/Help.h"
#include "shell/frmSplash2.h"
#include "tests/shell/main/ShellEnv.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace mirl;
using test::ShellEnv;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("x");
}

QString uniqueTitle(const char* what) {
    return QStringLiteral("Mirl Test %1 %2")
        .arg(QString::fromLatin1(what))
        .arg(QCoreApplication::applicationPid());
}

} // namespace

// The environment of a start of the helper program in the desktop session
// `display`.
QProcessEnvironment sessionEnvironment(const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// A start of the helper program under `title` in the session `display`,
// waiting at most `answerWaitMs` for a running instance's answer: its exit
// code (0: handed over, 3: it started on its own) and standard error. The
// test's own events run meanwhile, so an instance of the test answers.
struct Start {
    int code = -1;
    QString errors;
};
Start startHelper(const QString& title, const QString& display, int answerWaitMs) {
    QProcess p;
    p.setProcessEnvironment(sessionEnvironment(display));
    p.start(QStringLiteral(MIRL_INSTANCE_HELPER), {title, QString::number(answerWaitMs)});
    if (!p.waitForStarted(test::msLeft())) return {};
    const QDeadlineTimer deadline(test::msLeft());
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QString broughtToTheFront(const QString& title) {
    return title + QStringLiteral(" is already running in this desktop session: it was brought to the front, "
                                  "and this start ends.");
}

QString didNotAnswer(const QString& title) {
    return title + QStringLiteral(" is already running in this desktop session but did not answer; this "
                                  "start ends.");
}

// A start that waits for the running instance's answer waits the suite's
// time: only an answer ends it sooner.
int untilAnswered() {
    return test::msLeft();
}

TEST(Startup, SecondStartInTheSameSessionHandsOverToTheRunningInstance) {
    ShellEnv env;
    const QString title = uniqueTitle("hand-over");
    qputenv("DISPLAY", ":7");
    qunsetenv("WAYLAND_DISPLAY");
    shell::SingleInstance first(title);
    ASSERT_EQ(first.claim(), shell::SingleInstance::Claim::First);
    // The lock lives in the session's runtime folder, named by the display.
    EXPECT_EQ(first.socketPath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/mirl/") + title +
                                      QStringLiteral("@:7.instance"));
    // Its window is behind another one until a later start asks.
    QWidget window, other;
    window.show();
    other.show();
    QApplication::setActiveWindow(&other);
    bool activated = false;
    first.setRaise([&] {
        window.raise();
        window.activateWindow();
        activated = true;
        return true;
    });
    // The running instance's work files must survive the second start.
    const QString left = folders::privateTempSub(QStringLiteral("MirlTemp")) + QStringLiteral("/open.tif");
    touch(left);

    // Another desktop session of the same user starts on its own.
    const Start other8 = startHelper(title, QStringLiteral(":8"), untilAnswered());
    EXPECT_EQ(other8.code, 3) << other8.errors.toStdString();
    EXPECT_FALSE(activated);

    // The same session (another screen of its display) hands over once the
    // running instance has answered that its window is in front, and says so.
    const Start second = startHelper(title, QStringLiteral(":7.1"), untilAnswered());
    EXPECT_TRUE(activated);
    EXPECT_TRUE(window.isActiveWindow());
    EXPECT_EQ(second.code, 0) << second.errors.toStdString();
    EXPECT_TRUE(second.errors.contains(broughtToTheFront(title))) << second.errors.toStdString();
    EXPECT_TRUE(QFile::exists(left));

    // An instance with no window to bring forward answers so; the start does
    // not say it was brought to the front.
    first.setRaise([] { return false; });
    const Start none = startHelper(title, QStringLiteral(":7"), untilAnswered());
    EXPECT_EQ(none.code, 0) << none.errors.toStdString();
    EXPECT_TRUE(none.errors.contains(didNotAnswer(title))) << none.errors.toStdString();
}

// A running instance that is stopped (a debugger, job control) or frozen
// takes a later start's ask into its socket but cannot answer: the start
// says so and ends. So do more starts than its queue of connections holds
// (here in the test's process), and one more after them: none listens
// beside it. Once it runs again, the next start hears its answer. The
// instance and the starts told are processes of their own.
TEST(Startup, ASecondStartSaysTheFirstWasBroughtToTheFrontOnlyWhenItAnswered) {
    ShellEnv env;
    qputenv("DISPLAY", ":7");
    qunsetenv("WAYLAND_DISPLAY");
    const QString title = uniqueTitle("stopped");
    QProcess first;
    first.setProcessEnvironment(sessionEnvironment(QStringLiteral(":7")));
    first.start(QStringLiteral(MIRL_INSTANCE_HELPER), {title, QStringLiteral("first")});
    ASSERT_TRUE(first.waitForStarted(test::msLeft()));
    const auto said = [&first](const QByteArray& line) {
        const QDeadlineTimer deadline(test::msLeft());
        while (!deadline.hasExpired()) {
            if (first.canReadLine()) {
                if (first.readLine().trimmed() == line) return true;
                continue;
            }
            if (!first.waitForReadyRead(int(deadline.remainingTime()))) return false;
        }
        return false;
    };
    ASSERT_TRUE(said("first")) << first.readAllStandardError().toStdString();

    ::kill(pid_t(first.processId()), SIGSTOP);
    // However long it waited, a stopped instance would not answer.
    const Start stopped = startHelper(title, QStringLiteral(":7"), 100);
    EXPECT_EQ(stopped.code, 0) << stopped.errors.toStdString();
    EXPECT_TRUE(stopped.errors.contains(didNotAnswer(title))) << stopped.errors.toStdString();
    EXPECT_FALSE(stopped.errors.contains(QStringLiteral("brought to the front")));
    // The kernel queues up to 51 connections for it (Qt listens with 50).
    constexpr int kMoreThanItsQueue = 60;
    std::vector<std::unique_ptr<shell::SingleInstance>> queued;
    for (int i = 0; i < kMoreThanItsQueue; ++i) {
        queued.push_back(std::make_unique<shell::SingleInstance>(title));
        ASSERT_EQ(queued.back()->claim(), shell::SingleInstance::Claim::Running)
            << "start " << i + 1 << " listens beside the stopped instance";
    }
    const Start oneMore = startHelper(title, QStringLiteral(":7"), 100);
    ::kill(pid_t(first.processId()), SIGCONT);
    EXPECT_EQ(oneMore.code, 0) << oneMore.errors.toStdString();
    EXPECT_TRUE(oneMore.errors.contains(didNotAnswer(title))) << oneMore.errors.toStdString();
    queued.clear();

    const Start answered = startHelper(title, QStringLiteral(":7"), untilAnswered());
    EXPECT_EQ(answered.code, 0) << answered.errors.toStdString();
    EXPECT_TRUE(answered.errors.contains(broughtToTheFront(title))) << answered.errors.toStdString();
    EXPECT_TRUE(said("raised"));
    first.kill();
    first.waitForFinished();
}

// What a start finds where the instance's socket goes decides whether it
// listens: a socket left by an instance that ended without taking it away
// (killed), which no one listens at, it takes over; when another start
// holds the instance lock past the wait (one stopped as it looked), it
// cannot tell, and ends as a start that was not answered, listening
// nowhere.
TEST(Startup, AStartListensOnlyWhereNoOneDoes) {
    ShellEnv env;
    const struct {
        const char* name;
        bool lockHeld;
        shell::SingleInstance::Claim claim;
    } rows[] = {
        {"a socket no one listens at", false, shell::SingleInstance::Claim::First},
        {"the instance lock held", true, shell::SingleInstance::Claim::Running},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString title = uniqueTitle(row.name);
        QByteArray path;
        {
            // Where the socket goes; an instance that ends takes it away.
            shell::SingleInstance ended(title);
            ASSERT_EQ(ended.claim(), shell::SingleInstance::Claim::First);
            path = QFile::encodeName(ended.socketPath());
        }
        ASSERT_FALSE(QFile::exists(QFile::decodeName(path)));
        // Bound and never listening, as a killed instance leaves it.
        const int left = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        ASSERT_LT(size_t(path.size()), sizeof at.sun_path);
        std::memcpy(at.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
        ::close(left);
        const int lock = ::open((path + ".lock").constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        if (row.lockHeld) {
            ASSERT_EQ(ofd::tryLock(lock), ofd::Take::Taken);
        }
        shell::SingleInstance::setAnswerWaitMs(100);
        shell::SingleInstance start(title);
        const shell::SingleInstance::Claim claim = start.claim();
        shell::SingleInstance::setAnswerWaitMs(3000);
        ::close(lock);
        EXPECT_EQ(claim, row.claim);
        QLocalSocket asks;
        asks.connectToServer(start.socketPath());
        EXPECT_EQ(asks.waitForConnected(test::msLeft()), row.claim == shell::SingleInstance::Claim::First);
        if (row.claim == shell::SingleInstance::Claim::Running) {
            EXPECT_FALSE(start.activateRunning());
        }
    }
}

// A peer of the same account that sends a line without end is hung up on
// once it passes what a start sends, and the instance still hears the next
// start.
TEST(Startup, ALineWithoutEndIsHungUpOnAndTheNextStartIsHeard) {
    ShellEnv env;
    shell::SingleInstance first(uniqueTitle("endless"));
    ASSERT_EQ(first.claim(), shell::SingleInstance::Claim::First);
    bool activated = false;
    first.setRaise([&] { return activated = true; });
    const auto until = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(test::msLeft());
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return done();
    };
    QLocalSocket endless;
    endless.connectToServer(first.socketPath());
    ASSERT_TRUE(endless.waitForConnected(test::msLeft()));
    endless.write(QByteArray(16 << 20, 'x'));
    EXPECT_TRUE(until([&] { return endless.state() == QLocalSocket::UnconnectedState; }))
        << "the peer was kept";
    EXPECT_FALSE(activated);
    QLocalSocket next;
    next.connectToServer(first.socketPath());
    ASSERT_TRUE(next.waitForConnected(test::msLeft()));
    next.write("activate\n");
    EXPECT_TRUE(until([&] { return activated; }));
}

TEST(Startup, WorkFolderHelpFileAndFirstValues) {
    ShellEnv env;
    const QString work = folders::privateTempSub(QStringLiteral("MirlTemp"));
    touch(work + QStringLiteral("/left-over.tif"));
    core::Session& s = env.session();
    QDir().mkpath(core::WorkingCopyFolder(s.link));
    const QString staleCopy = core::WorkingCopyFolder(s.link) + QStringLiteral("/crashed.tif");
    touch(staleCopy);
    // The working folder of a run that was killed (no process has its number).
    const QString killedRun = folders::privateTemp() + QStringLiteral("/work-2147483647-0-abcdef");
    touch(killedRun + QStringLiteral("/copy.tif"));
    s.handover.CurrentMainID = 4;
    s.rights.ReLogin = true;
    s.rights.ForceAdminPanel = true;
    s.handover.IdleState.LastX = 9;
    windowhost::setHelpFile(QString());
    shell::SingleInstance instance(uniqueTitle("start"));
    int splashes = 0;
    EXPECT_TRUE(shell::Main(s, instance, [&] { ++splashes; }));
    EXPECT_EQ(splashes, 1);
    EXPECT_EQ(s.link.WorkTempPath, work);
    EXPECT_TRUE(QDir(work).exists());
    EXPECT_TRUE(QDir(work).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(staleCopy));
    EXPECT_FALSE(QFileInfo::exists(killedRun));
    EXPECT_EQ(windowhost::HelpFile(), folders::programFolder() + QStringLiteral("/Help/Mirl2004.html"));
    EXPECT_EQ(s.handover.CurrentMainID, 0);
    EXPECT_FALSE(s.rights.ReLogin);
    EXPECT_FALSE(s.rights.ForceAdminPanel);
    EXPECT_TRUE(s.handover.FirstFileDialog);
    EXPECT_EQ(s.handover.IdleState.LastX, 0);

    // A deleted work folder is made again.
    QDir(work).removeRecursively();
    shell::SingleInstance again(uniqueTitle("again"));
    EXPECT_TRUE(shell::Main(s, again, [] {}));
    EXPECT_TRUE(QDir(work).exists());
    EXPECT_EQ(QFileInfo(work).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(Startup, ViewerSetUpRunsUntilItsMarkerExists) {
    struct Case {
        const char* name;
        windowhost::Edition edition;
        bool marker, setup;
        bool started;
    };
    const Case cases[] = {
        {"viewer, marker missing", windowhost::Edition::Viewer, false, true, true},
        {"viewer, marker present", windowhost::Edition::Viewer, true, true, false},
        {"viewer, no set-up program", windowhost::Edition::Viewer, false, false, false},
        {"full edition", windowhost::Edition::Full, false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellEnv env;
        windowhost::setEdition(c.edition);
        QFile::remove(shell::viewerSetupMarker());
        QFile::remove(shell::viewerSetupProgram());
        if (c.marker) touch(shell::viewerSetupMarker());
        if (c.setup) {
            touch(shell::viewerSetupProgram());
            QFile(shell::viewerSetupProgram())
                .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        shell::SingleInstance instance(uniqueTitle("setup") + QString::number(++n));
        EXPECT_TRUE(shell::Main(env.session(), instance, [] {}));
        const QStringList expected{shell::viewerSetupProgram() + QStringLiteral(" /s /v\"/qn\"")};
        EXPECT_EQ(env.started, c.started ? expected : QStringList{});
    }
    // A set-up that exists but cannot be started ends the program after a box.
    ShellEnv env;
    windowhost::setEdition(windowhost::Edition::Viewer);
    QFile::remove(shell::viewerSetupMarker());
    touch(shell::viewerSetupProgram());
    windowhost::services().startDetached = [](const QString&, const QStringList&) { return false; };
    env.prompt->answer(ui::vbOK, "Cannot start");
    shell::SingleInstance instance(uniqueTitle("setup-fails"));
    int splashes = 0;
    EXPECT_FALSE(shell::Main(env.session(), instance, [&] { ++splashes; }));
    EXPECT_EQ(splashes, 0);
    EXPECT_EQ(env.ends, QList<int>{1});
}

TEST(Startup, MissingTemporaryFolderEndsAfterTheWarning) {
    ShellEnv env;
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString base = test::freshDir(QStringLiteral("badtmp"));
    // Something that is not a private folder stands where it should be.
    touch(base + QStringLiteral("/mirl-%1").arg(::geteuid()));
    qputenv("TMPDIR", QFile::encodeName(base));
    env.prompt->answer(ui::vbOK, "Please create a Temp environment variable.");
    shell::CheckTempFolder(env.session().link);
    qputenv("TMPDIR", tmp);
    EXPECT_EQ(env.ends, QList<int>{1});
    EXPECT_EQ(ui::iconOf(env.prompt->boxes().value(0).style), ui::vbExclamation);

    shell::CheckTempFolder(env.session().link);
    EXPECT_EQ(env.session().link.SystemTempPath, folders::privateTemp());
}

// Anyone may make a folder in /tmp: one of another account where this
// account's private temporary folder belongs ends the start with a box that
// names the folder, its owner and what to do.
TEST(Startup, APrivateTemporaryFolderOfAnotherAccountIsRefusedInWords) {
    if (::geteuid() != 0) {
        if (test::runningUnderCi()) FAIL() << "a folder of another account needs root";
        GTEST_SKIP() << "a folder of another account needs root";
    }
    ShellEnv env;
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString base = test::freshDir(QStringLiteral("takentmp"));
    const QString session = folders::sessionName();
    const QString taken = base + QStringLiteral("/mirl-%1").arg(::geteuid()) +
                          (session.isEmpty() ? QString() : QLatin1Char('@') + session);
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    qputenv("TMPDIR", QFile::encodeName(base));
    const QString said =
        QStringLiteral("The private temporary folder %1 belongs to another account, ").arg(taken);
    env.prompt->answer(ui::vbOK, said);
    shell::SingleInstance instance(uniqueTitle("taken"));
    int splashes = 0;
    const bool started = shell::Main(env.session(), instance, [&] { ++splashes; });
    qputenv("TMPDIR", tmp);
    EXPECT_FALSE(started);
    EXPECT_EQ(splashes, 0);
    EXPECT_EQ(env.ends, QList<int>{1});
    ASSERT_EQ(env.prompt->boxes().size(), 1);
    const QString text = env.prompt->boxes().first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("(user number 65534)"))) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("Remove it (an administrator can), or set TMPDIR to a folder of your "
                                     "own, then start the program again.")))
        << text.toStdString();
    EXPECT_EQ(ui::iconOf(env.prompt->boxes().first().style), ui::vbCritical);
}

TEST(Splash, FirstRunOfTheFullEditionForcesThePanelOnce) {
    struct Case {
        const char* name;
        windowhost::Edition edition;
        const char* stored; // nullptr: no stored value
        bool forced;
        QString after;
    };
    const Case cases[] = {
        {"full, first run", windowhost::Edition::Full, nullptr, true, "1"},
        {"full, second run", windowhost::Edition::Full, "1", false, "1"},
        {"full, other text", windowhost::Edition::Full, "yes", false, "yes"},
        {"viewer", windowhost::Edition::Viewer, "0", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellEnv env;
        windowhost::setEdition(c.edition);
        const QString key =
            core::SettingsRoot(windowhost::titleOf(c.edition)) + QStringLiteral("\\DataSettings");
        const auto hkcu = settings::Hive::CurrentUser;
        settings::Registry::remove(hkcu, key, QStringLiteral("InitialSettings"));
        if (c.stored)
            settings::Registry::set(hkcu, key, QStringLiteral("InitialSettings"),
                                    QString::fromLatin1(c.stored));

        int mainShown = 0;
        shell::frmSplash2 splash(env.session(), [&] { ++mainShown; });
        EXPECT_EQ(splash.Label2->text(), QStringLiteral("Version ") + windowhost::versionText());
        EXPECT_EQ(splash.windowTitle(), " ");
        ASSERT_FALSE(env.tickers.empty());
        EXPECT_EQ(env.tickers.back()->interval(), 2000);
        env.tickers.back()->fire();
        env.tickers.back()->fire(); // it fires once
        EXPECT_EQ(mainShown, 1);
        EXPECT_EQ(env.session().rights.ForceAdminPanel, c.forced);
        EXPECT_EQ(env.session().rights.StationID, core::GetStationName());
        EXPECT_EQ(settings::Registry::get(hkcu, key, QStringLiteral("InitialSettings")), c.after);
    }
}
