// Every helper goes with its program: the program (a small one of the
// test's, running the helper as the suite does) is killed, with SIGKILL
// and with SIGTERM, while each helper works (a scan whose host stops
// mid-page, the scanner's settings read from a host that never answers its
// opening, the scanner listing held by a silent host, a mail reader of a
// large message), and the helper is gone within 3 s. Its end is waited on
// through a pidfd, not looked for.
//
// And each helper ends by itself at its own bound, with no program to end it.

#include "platform/base/HelperProcess.h"
#include "platform/mail/MessageWire.h"
#include "tests/support/ScanHost.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/Watchdog.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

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
