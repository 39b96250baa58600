// The unattended mode's status window and its settings dialog, offscreen,
// with a hand-driven clock and a fake server.

#include "FakeClock.h"
#include "imanage/PollServer.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmZorpMain.h"
#include "imanage/frmiManageLinks.h"
#include "platform/settings/Registry.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;
using settings::Hive;
using settings::Registry;
using test::FakeClock;

namespace {

// These are the two status texts the window switches between: one when polling has started, the
// other when the settings do not yet allow it.
const QString kPolling = QStringLiteral("System Status: Polling for jobs");
const QString kUnconfigured = QStringLiteral("Please configure the Zorp Settings to begin processing jobs");

// Each test starts with the settings key's values removed. open() builds a status window around a
// new FakeClock and a PollServer whose login and close only count their calls and whose upload
// returns an empty string, so ticks never reach a server.
class PollWindowsTest : public ::testing::Test {
protected:
    QString key = pollSettingsRoot() + QStringLiteral("\\Zorp_0");
    QString jobs = test::freshDir(QStringLiteral("jobs"));
    int logins = 0;
    int closes = 0;
    // clock points at the FakeClock owned by the window from the latest open(). Use it only while
    // that window is alive; each open() sets it again.
    FakeClock* clock = nullptr;

    void SetUp() override {
        module() = ZorpModule{};
        module().SettingsRoot = pollSettingsRoot();
        for (const QString& name : Registry::valueNames(Hive::CurrentUser, key))
            Registry::remove(Hive::CurrentUser, key, name);
    }
    void TearDown() override { module() = ZorpModule{}; }

    void store(const QString& name, const QString& value) {
        ASSERT_TRUE(Registry::set(Hive::CurrentUser, key, name, value));
    }
    QString stored(const QString& name) {
        return Registry::get(Hive::CurrentUser, key, name, QStringLiteral("<none>"));
    }

    std::unique_ptr<frmZorpMain> open() {
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        PollServer server;
        server.login = [this] { ++logins; };
        server.upload = [](const QString&) { return QString(); };
        server.close = [this] { ++closes; };
        // The clock is moved into the window, which owns it from here on; the fixture keeps only
        // the raw pointer.
        return std::make_unique<frmZorpMain>(std::move(c), server);
    }
};

TEST_F(PollWindowsTest, TheStatusWindowLoadsItsSettingsFromItsOwnRoot) {
    // The poll settings live under their own root, separate from the upload dialog's settings key.
    EXPECT_EQ(pollSettingsRoot(), QStringLiteral("Software\\Mirl\\VedoDirudoz\\1.0"));
    {
        auto w = open();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Zorp"));
        EXPECT_EQ(w->mnu_Options->title(), QStringLiteral("&Options"));
        EXPECT_EQ(w->mnu_Configure->text(), QStringLiteral("&Configure Settings..."));
        EXPECT_EQ(w->mnu_Exit->text(), QStringLiteral("E&xit"));
        // With no job folder stored, the window reports kUnconfigured and leaves the timer off.
        EXPECT_EQ(w->status(), kUnconfigured);
        EXPECT_FALSE(clock->enabled());
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    }
    // A job folder alone turns polling on, once a minute; the stored values
    // rule when present.
    store(QStringLiteral("MFDLocation"), jobs + QStringLiteral("  "));
    // The stored folder ends in spaces, and loading trims them, so JobFolder equals the bare path.
    store(QStringLiteral("iServer"), QStringLiteral("IMSERVER"));
    {
        auto w = open();
        EXPECT_EQ(module().JobFolder, jobs);
        EXPECT_EQ(module().iServer, QStringLiteral("IMSERVER"));
        EXPECT_EQ(w->status(), kPolling);
        EXPECT_TRUE(clock->enabled());
        // With no interval stored, the timer runs every 60000 ms.
        EXPECT_EQ(clock->interval(), 60000);
    }
    // PollInterval is read as seconds, so "2.5" gives 2500 ms. With PollingEnabled stored as
    // "True", the window stays unconfigured and the timer stays off, although the interval is
    // still applied.
    store(QStringLiteral("PollInterval"), QStringLiteral("2.5"));
    store(QStringLiteral("PollingEnabled"), QStringLiteral("True"));
    {
        auto w = open();
        EXPECT_EQ(w->status(), kUnconfigured);
        EXPECT_FALSE(clock->enabled());
        EXPECT_EQ(clock->interval(), 2500);
    }
}

TEST_F(PollWindowsTest, TicksLogInAndPassWhileExitClosesOnlyTheSessions) {
    store(QStringLiteral("MFDLocation"), jobs);
    store(QStringLiteral("PollInterval"), QStringLiteral("5"));
    auto w = open();
    // At 5000 ms per tick, ticks fire at 5000 and 10000 within 14999 ms, while the third would
    // fire at 15000. advance returns two, and each tick logs in once.
    EXPECT_EQ(clock->advance(14999), 2);
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(w->status(), kPolling);
    // Exit in the Options menu calls the server's close routine once, but the window stays shown
    // and the timer keeps running.
    test::user::chooseMenu(w->menuBar(), {w->mnu_Options->title(), w->mnu_Exit->text()});
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(clock->enabled());
    // A closed window polls no more.
    w->close();
    // Closing the window turns the timer off, so advancing a whole minute fires nothing.
    EXPECT_FALSE(clock->enabled());
    EXPECT_EQ(clock->advance(60000), 0);
}

TEST_F(PollWindowsTest, ConfiguringStopsTheTimerAndTheSavedFolderIsPolled) {
    test::ScriptedPrompt prompt;
    // The settings dialog reports a successful save with this box, which is titled "Zorp -
    // Settings".
    prompt.answer(ui::vbOK, QStringLiteral("Your settings have been saved."));
    auto w = open();
    ASSERT_FALSE(clock->enabled());
    {
        test::ScriptedModal modal;
        // ScriptedModal runs this body once frmiManageLinks is shown modally, so the checks see
        // the status window's state while configuration is in progress.
        modal.then<frmiManageLinks>([&](frmiManageLinks& links) {
            EXPECT_EQ(w->status(), QStringLiteral("System Status: Configuration in Progress"));
            EXPECT_FALSE(clock->enabled());
            test::user::type(links.txtMFDLocation, jobs + QStringLiteral(" "));
            test::user::click(links.chkCustom[3]);
            test::user::type(links.txtDescription[3], QStringLiteral(" Client "));
            // cmdLinks[0] saves and accepts the dialog; cmdLinks[1] cancels, as the last dialog
            // test shows.
            test::user::click(links.cmdLinks[0]);
        });
        test::user::chooseMenu(w->menuBar(), {w->mnu_Options->title(), w->mnu_Configure->text()});
    }
    ASSERT_EQ(prompt.boxes().size(), 1);
    EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Zorp - Settings"));
    // Both typed values are stored trimmed, and JobFolder takes the new folder at once, so polling
    // restarts without reopening the window.
    EXPECT_EQ(stored(QStringLiteral("MFDLocation")), jobs);
    EXPECT_EQ(stored(QStringLiteral("nrCustom3")), QStringLiteral("Client"));
    EXPECT_EQ(module().JobFolder, jobs);
    EXPECT_TRUE(clock->enabled());
    EXPECT_EQ(w->status(), kPolling);
    // loadPollProfileSettings reads each stored nrCustomN value into links[N]; this is where a
    // pass takes its links from.
    EXPECT_EQ(loadPollProfileSettings().links[3], QStringLiteral("Client"));
}

TEST_F(PollWindowsTest, ALoadFailureShowsTheStartupBox) {
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("Error: 326 Resource with identifier '42' not found"));
    // A stored iRegion of "7" makes loading fail. The window then shows a critical box titled
    // VedoDirudoz and leaves the timer off.
    store(QStringLiteral("iRegion"), QStringLiteral("7"));
    auto w = open();
    EXPECT_EQ(prompt.boxes()[0].style, ui::vbCritical);
    EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("VedoDirudoz"));
    EXPECT_FALSE(clock->enabled());
}

// A custom field is saved only when its box is ticked and its description is not empty. A field
// that is unticked, or ticked but left blank, ends with no stored value.
TEST_F(PollWindowsTest, TheSettingsDialogKeepsOnlyTheFieldsStillIncluded) {
    store(QStringLiteral("MFDLocation"), QStringLiteral("/srv/scans/"));
    store(QStringLiteral("nrCustom1"), QStringLiteral("Client"));
    store(QStringLiteral("nrCustom29"), QStringLiteral("Matter"));
    {
        frmiManageLinks d;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Zorp - Settings"));
        EXPECT_EQ(d.txtMFDLocation->text(), QStringLiteral("/srv/scans/"));
        for (int n = 1; n <= kCustomFields; ++n) {
            const bool on = n == 1 || n == 29;
            EXPECT_EQ(d.chkCustom[n]->text(), QStringLiteral("Custom%1").arg(n));
            EXPECT_EQ(d.chkCustom[n]->isChecked(), on) << n;
            EXPECT_EQ(d.txtDescription[n]->isEnabled(), on) << n;
            // Each description box accepts at most 21 characters.
            EXPECT_EQ(d.txtDescription[n]->maxLength(), 21);
        }
        // A disabled description box takes the dialog's Button colour as its background. Once
        // enabled, as at row 5 below, it takes the Base colour.
        EXPECT_EQ(d.txtDescription[2]->palette().color(QPalette::Base), d.palette().color(QPalette::Button));
        // Clearing empties and disables; a second tick opens it empty.
        test::user::click(d.chkCustom[29]);
        EXPECT_TRUE(d.txtDescription[29]->text().isEmpty());
        EXPECT_FALSE(d.txtDescription[29]->isEnabled());
        test::user::click(d.chkCustom[5]);
        EXPECT_TRUE(d.txtDescription[5]->isEnabled());
        EXPECT_EQ(d.txtDescription[5]->palette().color(QPalette::Base), d.palette().color(QPalette::Base));
        test::user::click(d.chkCustom[6]); // ticked but left empty: not included
        test::user::type(d.txtDescription[5], QStringLiteral("Invoice"));

        // The chosen folder keeps its case and gains a closing "/".
        test::ScriptedPrompt prompt;
        // answerFolder queues the folder picker's answers in order. The empty second answer leaves
        // the text from the first pick unchanged.
        prompt.answerFolder(QStringLiteral("/srv/Device Scans")).answerFolder(QString());
        test::user::click(d.cmdMDFBrowse);
        EXPECT_EQ(d.txtMFDLocation->text(), QStringLiteral("/srv/Device Scans/"));
        test::user::click(d.cmdMDFBrowse);
        EXPECT_EQ(d.txtMFDLocation->text(), QStringLiteral("/srv/Device Scans/"));
        prompt.answer(ui::vbOK, QStringLiteral("Your settings have been saved."));
        // Saving writes the folder and every included field, and removes the values for 29 and 6.
        test::user::click(d.cmdLinks[0]);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(stored(QStringLiteral("MFDLocation")), QStringLiteral("/srv/Device Scans/"));
    EXPECT_EQ(stored(QStringLiteral("nrCustom1")), QStringLiteral("Client"));
    EXPECT_EQ(stored(QStringLiteral("nrCustom29")), QStringLiteral("<none>"));
    EXPECT_EQ(stored(QStringLiteral("nrCustom5")), QStringLiteral("Invoice"));
    EXPECT_EQ(stored(QStringLiteral("nrCustom6")), QStringLiteral("<none>"));
    {
        frmiManageLinks d;
        EXPECT_FALSE(d.chkCustom[29]->isChecked());
        EXPECT_TRUE(d.chkCustom[5]->isChecked());
        // Cancel writes nothing.
        test::user::type(d.txtMFDLocation, QStringLiteral("/elsewhere"));
        // Cancel rejects the dialog, and the location typed before it is never stored.
        test::user::click(d.cmdLinks[1]);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(stored(QStringLiteral("MFDLocation")), QStringLiteral("/srv/Device Scans/"));
}

TEST_F(PollWindowsTest, TextsFit) {
    store(QStringLiteral("MFDLocation"), jobs);
    // expectTextsFit takes a factory that returns a raw window, so release hands the window over
    // to it.
    test::expectTextsFit([&] { return open().release(); });
    // 21 W's fill a description to its maximum length, so the widest stored text is checked for
    // fit.
    store(QStringLiteral("nrCustom3"), QStringLiteral("WWWWWWWWWWWWWWWWWWWWW"));
    test::expectTextsFit([] { return new frmiManageLinks; });
}

} // namespace
