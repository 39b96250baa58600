// Files that are not page files go whole to the printer the dialog chose,
// through the print service's own command; what the service answers is
// heard on the event loop, and a refusal comes back with its words. The
// window lives while the service is waited for.

#include "platform/base/DesktopHelper.h"
#include "platform/base/MirlError.h"
#include "platform/base/WaitTimer.h"
#include "platform/print/PagePrinting.h"
#include "platform/ui/DesktopWait.h"
#include "tests/support/Repaints.h"
#include "tests/support/StoppedAtStart.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"

#include <QFile>
#include <QProgressDialog>
#include <QWidget>

#include <csignal>
#include <optional>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

QStringList lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString letter() {
    const QString file = test::freshDir(QStringLiteral("doc")) + QStringLiteral("/-letter one.txt");
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("letter\n");
    return file;
}

// What the print service did with the file, once it has said so.
std::optional<MirlError> sent(const QString& file, const QString& printer, int copies) {
    bool told = false;
    std::optional<MirlError> error;
    print::printFile(file, printer, copies, QStringLiteral("Letter"), nullptr,
                     [&](const std::optional<MirlError>& e) {
                         told = true;
                         error = e;
                     });
    EXPECT_FALSE(told) << "told before the print call returned";
    EXPECT_TRUE(test::waitUntil([&] { return told; })) << "never told";
    return error;
}

// A stand-in lp in a fresh folder: it records its arguments in `asked`,
// then waits at its gate until the test opens it; one that `chatters`
// writes lines to its error output all the while.
struct WaitingLp {
    explicit WaitingLp(const QString& name, bool chatters = false)
        : dir(test::freshDir(name)), gate(dir + QStringLiteral("/gate")),
          asked(dir + QStringLiteral("/asked")), fifo(::mkfifo(QFile::encodeName(gate).constData(), 0600)),
          lp(QStringLiteral("lp"), 0, asked, QByteArray(), gate, chatters) {}
    const QString dir, gate, asked;
    const int fifo; // 0 once the gate is made
    test::FakeProgram lp;
};

// A stand-in lp that floods its error output before it refuses: distinct
// lines, then one line many times, then its reason without a line end.
struct FloodingLp {
    FloodingLp() : path(qgetenv("PATH")) {
        const QString dir = test::freshDir(QStringLiteral("flood"));
        QFile f(dir + QStringLiteral("/lp"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "i=1; while [ $i -le 3000 ]; do echo \"lp: line $i of the flood\" >&2; i=$((i+1)); done\n"
                "yes 'lp: the same warning' | head -n 5000 >&2\n"
                "printf 'lp: refused the file' >&2\n"
                "exit 1\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(dir) + ':' + path);
    }
    ~FloodingLp() { qputenv("PATH", path); }
    const QByteArray path;
};

} // namespace

TEST(FilePrint, AFileGoesToTheChosenPrinterAndARefusalIsTold) {
    const QString file = letter();
    const QString args = test::freshDir(QStringLiteral("lp")) + QStringLiteral("/args");
    {
        test::FakeProgram lp(QStringLiteral("lp"), 0, args);
        EXPECT_FALSE(sent(file, QStringLiteral("Office"), 2));
    }
    EXPECT_EQ(lines(args), (QStringList{QStringLiteral("-d"), QStringLiteral("Office"), QStringLiteral("-n"),
                                        QStringLiteral("2"), QStringLiteral("--"), file}));

    test::FakeProgram refusing(QStringLiteral("lp"), 1);
    const struct {
        const char* name;
        QString file;
        QString printer;
        long number;
        QString text;
    } cases[] = {
        {"refused", file, QStringLiteral("Office"), 482,
         QStringLiteral("The printer Office did not take the file: lp: failed")},
        {"gone", file + QStringLiteral(".gone"), QStringLiteral("Office"), err::FileNotFound, {}},
        {"no printer: a file", file, QString(), 482, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MirlError> e = sent(c.file, c.printer, 1);
        ASSERT_TRUE(e) << "a refusal passed as printed";
        EXPECT_EQ(e->number(), c.number);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(e->description(), c.text);
        }
    }

    // After a flood, the box holds its last lines, whole (a few, to fit on
    // the screen), a line that came many times in a row once with how many
    // times, and its reason, though no line end followed it.
    const FloodingLp flooding;
    const std::optional<MirlError> e = sent(file, QStringLiteral("Office"), 1);
    ASSERT_TRUE(e) << "a refusal passed as printed";
    EXPECT_EQ(e->description(), QStringLiteral("The printer Office did not take the file: lp: line 2995 of the flood\n"
                                               "lp: line 2996 of the flood\n"
                                               "lp: line 2997 of the flood\n"
                                               "lp: line 2998 of the flood\n"
                                               "lp: line 2999 of the flood\n"
                                               "lp: line 3000 of the flood\n"
                                               "lp: the same warning (5000 times)\n"
                                               "lp: refused the file"));
}

TEST(FilePrint, TheWindowLivesWhileThePrintServiceIsWaitedFor) {
    enum class Lp { Waits, Chatters, GuardStopped };
    const struct {
        const char* name;
        Lp lp;
    } rows[] = {
        {"lp waits", Lp::Waits},
        {"lp writes to its error output without pause", Lp::Chatters},
        {"lp's guard stops before lp runs", Lp::GuardStopped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const WaitingLp lp(QStringLiteral("hangs"), row.lp == Lp::Chatters);
        ASSERT_EQ(lp.fifo, 0);
        std::optional<test::StoppedAtStart> guard;
        if (row.lp == Lp::GuardStopped) guard.emplace(QStringLiteral("MirlHelperGuard"));
        // What is waited on has begun: lp runs (and chatters), or its guard stopped.
        const auto waiting = [&] { return guard ? guard->pid(0) > 0 : QFile::exists(lp.asked); };
        QWidget window;
        window.resize(300, 200);
        window.show();
        test::Repaints repaints(&window);
        test::Ticker ticker;
        int ticksWhileWaiting = 0;
        ticker.onTick = [&] {
            if (!test::shownProgress(ui::kDesktopWaitName) || !waiting()) return;
            ++ticksWhileWaiting;
            window.update();
        };
        // Should the window thread be held anyway, what holds it is let go.
        ticker.onStall = [&] {
            test::openGate(lp.gate);
            if (const pid_t g = guard ? guard->pid(1000) : 0; g > 0) ::kill(g, SIGKILL);
        };
        bool told = false;
        std::optional<MirlError> error;
        ticker.measure(true);
        print::printFile(letter(), QStringLiteral("Office"), 1, QStringLiteral("Letter"), &window,
                         [&](const std::optional<MirlError>& e) {
                             told = true;
                             error = e;
                         });
        EXPECT_FALSE(told);
        const int paints = repaints.count();
        ASSERT_TRUE(test::waitUntil([&] { return told || test::shownProgress(ui::kDesktopWaitName); }));
        ASSERT_FALSE(told) << "told before lp answered";
        ASSERT_TRUE(test::shownProgress(ui::kDesktopWaitName)) << "nothing says what is waited for";
        QProgressDialog* wait = test::shownProgress(ui::kDesktopWaitName);
        EXPECT_EQ(wait->labelText(), QStringLiteral("Waiting for the print service to take Letter..."));
        ASSERT_TRUE(test::waitUntil(
            [&] { return told || (ticksWhileWaiting >= 20 && repaints.count() > paints + 2); }));
        ASSERT_FALSE(told) << "told while lp still waits";

        EXPECT_TRUE(test::user::pressEscape(wait));
        ASSERT_TRUE(test::waitUntil([&] { return told; }));
        ticker.measure(false);
        EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number(), err::DialogCancelled);
        EXPECT_FALSE(test::openGate(lp.gate)) << "lp still runs";
        if (guard) {
            const int fd = int(::syscall(SYS_pidfd_open, guard->pid(), 0));
            pollfd ended{fd, POLLIN, 0};
            EXPECT_TRUE(fd < 0 || ::poll(&ended, 1, 0) == 1) << "lp's guard still runs";
            if (fd >= 0) ::close(fd);
        }
        EXPECT_FALSE(test::shownProgress(ui::kDesktopWaitName));
        EXPECT_EQ(desktop::waitsRunning(), 0);
    }
}

// A program that does not answer within its bound is ended then, and the
// answer says so; one that answers is heard as soon as it does. Meanwhile a
// window says what is waited for, once the wait has lasted a moment. Both
// times count on the test's clock.
TEST(FilePrint, AProgramOfTheDesktopIsHeardWhenItAnswersOrAtItsBound) {
    constexpr int kBoundMs = 1000;
    // How long a wait lasts before its window shows.
    constexpr int kMomentMs = 400;
    const QString dir = test::freshDir(QStringLiteral("bound"));
    const QString gate = dir + QStringLiteral("/gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    test::FakeProgram lpstat(QStringLiteral("lpstat"), 2, QString(), "printer Office is idle", gate);
    const QString what = QStringLiteral("Asking the print service about Office...");
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "silent");
        QWidget window;
        window.show();
        HandClock clock;
        test::Ticker ticker;
        std::optional<desktop::Answer> answer;
        desktop::ask(QStringLiteral("lpstat"), {}, kBoundMs, {what, &window},
                     [&](const desktop::Answer& a) { answer = a; });
        EXPECT_FALSE(answer);
        clock.advance(kMomentMs - 1);
        EXPECT_FALSE(test::shownProgress(ui::kDesktopWaitName)) << "shown before the wait lasted a moment";
        clock.advance(1);
        const QProgressDialog* wait = test::shownProgress(ui::kDesktopWaitName);
        ASSERT_TRUE(wait) << "nothing says what is waited for";
        EXPECT_EQ(wait->labelText(), what);
        if (answers) {
            bool letOut = false;
            ticker.onTick = [&] { letOut = letOut || test::openGate(gate); };
            ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
            EXPECT_GT(ticker.ticks(), 0);
            EXPECT_TRUE(answer->finished);
            EXPECT_EQ(answer->exitCode, 2);
            EXPECT_EQ(answer->output, QByteArray("printer Office is idle\n"));
            EXPECT_EQ(answer->detail, QStringLiteral("lpstat: failed"));
        } else {
            clock.advance(kBoundMs - kMomentMs - 1);
            EXPECT_FALSE(answer) << "ended before its bound";
            clock.advance(1);
            ASSERT_TRUE(answer) << "not ended at its bound";
            EXPECT_FALSE(answer->finished);
            EXPECT_EQ(answer->detail, QStringLiteral("did not answer within its time"));
            EXPECT_FALSE(test::openGate(gate)) << "it still runs";
        }
        EXPECT_TRUE(answer->started);
        EXPECT_FALSE(answer->cancelled);
        EXPECT_FALSE(test::shownProgress(ui::kDesktopWaitName));
    }
}

// The window a print waits under goes: the wait ends with it, untold.
TEST(FilePrint, AWindowClosedMidWaitEndsTheWaitUntold) {
    const WaitingLp lp(QStringLiteral("gone"));
    ASSERT_EQ(lp.fifo, 0);
    const QString& gate = lp.gate;
    const QString& asked = lp.asked;
    auto* window = new QWidget;
    window->show();
    bool told = false;
    print::printFile(letter(), QStringLiteral("Office"), 1, QStringLiteral("Letter"), window,
                     [&](const std::optional<MirlError>&) { told = true; });
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(asked); }));
    delete window;
    EXPECT_EQ(desktop::waitsRunning(), 0);
    EXPECT_FALSE(test::openGate(gate)) << "lp still runs";
    test::user::settle();
    EXPECT_FALSE(told);
}
