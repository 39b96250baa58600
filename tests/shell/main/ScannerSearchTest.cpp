// File > Select Scanner... while SANE's network backend waits on a host that
// never answers: the main window goes on (a timer of its thread keeps
// ticking), "Looking for scanners..." shows with Cancel, and the command
// ends with a box that names the backend, at the user's Cancel or at the
// bound (on a clock the test moves).

#include "platform/imageview/SourceFinder.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/SourceSearch.h"
#include "platform/ui/Prompt.h"
#include "shell/mdiMain.h"
#include "tests/shell/main/ShellEnv.h"
#include "tests/support/HelperWatch.h"
#include "tests/support/ScanHost.h"
#include "tests/support/SilentScanHost.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mirl;
using scanner::SourceSearch;
namespace user = test::user;

namespace {

QProgressDialog* shownSearch() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w);
            p && p->objectName() == QLatin1String("SourceSearch") && p->isVisible())
            return p;
    return nullptr;
}

// What the test saw while the command ran.
struct Seen {
    int ticksWhileAsked = 0;
    QString label;
};

// Chooses File > Select Scanner... with a window-thread timer beside it.
// Once the host holds the listing, the timer must tick `ticks` more times
// (the window thread is free) before the test moves the clock to show the
// progress window; then `act` does what the user or the clock does.
Seen selectScannerWhileSilent(shell::mdiMain& m, const std::function<void(QProgressDialog&)>& act,
                              qint64& clockMs) {
    test::SilentScanHost host;
    constexpr int ticks = 20;
    Seen seen;
    bool acted = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!host.asked() || acted) return;
        if (++seen.ticksWhileAsked < ticks) return;
        QProgressDialog* progress = shownSearch();
        if (!progress) {
            // The search started at 0: past this, the next tick of the
            // search shows its window.
            clockMs = std::max(clockMs, imageview::kShowSearchAfterMs);
            return;
        }
        seen.label = progress->labelText();
        acted = true;
        act(*progress);
    });
    timer.start(1);
    user::chooseMenu(&m, {"File", "Select Scanner"});
    timer.stop();
    EXPECT_TRUE(acted) << "the command ended before the test acted";
    EXPECT_TRUE(host.waitForHangUp()) << "the listing is still waiting on the host";
    EXPECT_EQ(shownSearch(), nullptr) << "the progress window goes with the search";
    return seen;
}

class ScannerSearch : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SourceSearch::setClock([this] { return clockMs; });
    }
    void TearDown() override { SourceSearch::setClock(previous_); }

    qint64 clockMs = 0;
    test::ShellEnv env;

private:
    SourceSearch::Clock previous_;
};

} // namespace

TEST_F(ScannerSearch, CancelEndsTheSearchWithABoxNamingTheSilentBackend) {
    auto m = env.makeMain();
    env.prompt->answer(ui::vbOK,
                       QStringLiteral("SelectScan:  - 9202 - Looking for scanners was cancelled while "
                                      "the scanner backend \"net\" had not answered."));
    const Seen seen = selectScannerWhileSilent(
        *m, [](QProgressDialog& progress) { user::click(progress.findChild<QPushButton*>()); }, clockMs);
    EXPECT_GE(seen.ticksWhileAsked, 20);
    EXPECT_EQ(seen.label,
              QStringLiteral("Looking for scanners...\nWaiting for the scanner backend \"net\"."));
    EXPECT_FALSE(env.prompt->pending());
}

TEST_F(ScannerSearch, TheBoundEndsTheSearchWithABoxNamingTheSilentBackend) {
    auto m = env.makeMain();
    env.prompt->answer(ui::vbOK,
                       QStringLiteral("SelectScan:  - 9252 - The scanner backend \"net\" did not answer "
                                      "within 30 seconds, so no scanner can be listed. Its settings are "
                                      "in net.conf in the SANE configuration folder (") +
                           qEnvironmentVariable("SANE_CONFIG_DIR") + ")");
    const Seen seen = selectScannerWhileSilent(
        *m, [&](QProgressDialog&) { clockMs += SourceSearch::kAnswerBoundMs; }, clockMs);
    EXPECT_GE(seen.ticksWhileAsked, 20);
    EXPECT_FALSE(env.prompt->pending());
}

// File > Scan Preference... with a host that lists its device and never
// answers the device's opening: the settings are read in a process of
// their own, so the window thread goes on; "Reading the settings..." shows
// with Cancel, and the command ends with one worded box at the user's
// Cancel or at the bound; File > Exit ends the reading and the program
// without a box (the user asked for the exit, not for its cancel).
TEST_F(ScannerSearch, ScanPreferenceOnADeviceThatNeverOpensEndsAtCancelOrTheBound) {
    enum class Act { Cancel, Bound, Exit };
    const char* const cancelled =
        "ScanPref:  - 9202 - Reading the scanner's settings was cancelled: the scanner "
        "\"%1\" had not answered its opening.";
    const struct {
        Act act;
        const char* box; // after the device's name
    } cases[] = {
        {Act::Cancel, cancelled},
        {Act::Bound, "ScanPref:  - 9252 - The scanner \"%1\" did not answer its opening within 30 seconds."},
        {Act::Exit, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.act == Act::Cancel ? "cancel" : c.act == Act::Bound ? "bound" : "exit");
        test::ScanHost host(test::ScanHost::Fault::SilentOnOpen);
        auto m = env.makeMain();
        if (c.box) env.prompt->answer(ui::vbOK, QString::fromUtf8(c.box).arg(host.device()));
        test::HelperWatch device(QStringLiteral("MirlScanDevice"));
        test::Ticker ticker;
        ticker.onStall = [&] { device.endAll(); };
        int shownTicks = 0;
        QElapsedTimer sinceExit;
        bool acted = false;
        ticker.onTick = [&] {
            QProgressDialog* progress = test::shownProgress("ScanSettingsProgress");
            // An exit that did not end the reading fails; Cancel ends it.
            if (sinceExit.isValid() && test::timeUp() && progress &&
                progress->findChild<QPushButton*>()->isEnabled()) {
                ADD_FAILURE() << "File > Exit did not end the reading";
                user::click(progress->findChild<QPushButton*>());
            }
            ticker.measure(progress && host.openAsked() && !acted);
            if (!ticker.measuring() || ++shownTicks < 20) return;
            acted = true;
            ticker.measure(false);
            EXPECT_EQ(progress->labelText(),
                      QStringLiteral("Reading the settings of the scanner \"%1\"...").arg(host.device()));
            if (c.act == Act::Cancel)
                user::click(progress->findChild<QPushButton*>());
            else if (c.act == Act::Bound)
                clockMs += scanner::devicewire::kOpenBoundMs;
            else {
                sinceExit.start();
                user::chooseMenu(m.get(), {"File", "Exit"});
            }
        };
        env.ends.clear();
        user::chooseMenu(m.get(), {"File", "Scan Preference"});
        EXPECT_TRUE(acted) << "the command ended before the test acted";
        if (c.act == Act::Exit)
            EXPECT_TRUE(test::waitUntil([&] { return !env.ends.isEmpty(); })) << "the program goes on";
        else
            EXPECT_TRUE(env.ends.isEmpty());
        EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
        EXPECT_FALSE(env.prompt->pending());
        EXPECT_TRUE(test::waitUntil([&] { return host.connected() == 0; })) << "the device is still held";
        EXPECT_EQ(test::shownProgress("ScanSettingsProgress"), nullptr);
    }
}
