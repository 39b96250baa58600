// The DocuShare log-on dialog and the rows that open it.

#include "cipher/PassPhrase.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "docushare/DsSession.h"
#include "docushare/EntryRules.h"
#include "docushare/frmDSLogin.h"
#include "docushare/frmDocuShare.h"
#include "platform/docushare/WebDavClient.h"
#include "platform/ui/PeerTask.h"
#include "tests/docushare/DsFixture.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::test {
namespace {

using docushare::frmDSLogin;
namespace user = test::user;

// Builds the dialog straight from a window context instead of through the main window, so each
// call reads the settings as they stand at that moment.
class DsLoginTest : public DsTest {
protected:
    std::unique_ptr<frmDSLogin> dialog() {
        windowhost::WindowContext ctx{s(), main()};
        return std::make_unique<frmDSLogin>(ctx);
    }
    void fill(frmDSLogin& d, const QString& address) {
        user::type(d.txtDocushare, address);
        user::type(d.txtUserName, QStringLiteral("user"));
        user::type(d.txtPassword, QStringLiteral("secret"));
    }
    // Clicks only when the state differs, so calling it twice is harmless, and the click goes
    // through the same path a user's would.
    static void tick(QCheckBox* box, bool on) {
        if (box->isChecked() != on) user::click(box);
    }
};

TEST_P(DsLoginTest, LoadsTheStoredEntriesWithTheProxyRules) {
    const struct {
        const char* what;
        const char* useProxy;
        const char* host;
        bool ticked, hostOn, portOn;
        // Midlight appears only when the proxy is off and no host is stored; a stored host keeps
        // Base even while the port is disabled.
        QPalette::ColorRole portBackground;
    } cases[] = {
        {"proxy off, host stored", "0", "proxy.local", false, false, false, QPalette::Base},
        {"proxy off, no host", "0", "", false, false, false, QPalette::Midlight},
        {"proxy on, no host", "1", "", true, true, true, QPalette::Base},
        {"proxy on, host stored", "1", "proxy.local", true, true, true, QPalette::Base},
    };
    for (const auto& c : cases) {
        s().settings.UseProxy = QString::fromLatin1(c.useProxy);
        s().settings.ProxyHostName = QString::fromLatin1(c.host);
        s().settings.ProxyPort = QStringLiteral("3128");
        // A new dialog for each case, since the entries and their enabled states are loaded when
        // the dialog is made.
        auto d = dialog();
        EXPECT_EQ(d->Check1->isChecked(), c.ticked) << c.what;
        EXPECT_EQ(d->txtProxyHost->isEnabled(), c.hostOn) << c.what;
        EXPECT_EQ(d->txtPort->isEnabled(), c.portOn) << c.what;
        EXPECT_EQ(docushare::backgroundOf(d->txtPort), c.portBackground) << c.what;
    }

    // The stored password comes back deciphered; Login waits for all three entries.
    s().settings.DocuShareLocation = QStringLiteral("https://ds.example/");
    s().settings.DSUserName = QStringLiteral("anne");
    s().settings.DSPwd = cipher::encipherStored(QStringLiteral("pa ss"));
    auto d = dialog();
    EXPECT_EQ(d->txtPassword->text(), QStringLiteral("pa ss"));
    // All three entries come from the settings, so Login is enabled at once; emptying one disables
    // it.
    EXPECT_TRUE(d->cmdLogin->isEnabled());
    user::type(d->txtUserName, QString());
    EXPECT_FALSE(d->cmdLogin->isEnabled());

    // Typed keys of the port: digits and Backspace only.
    tick(d->Check1, true);
    // "8a0-8" keeps only its digits, "808", and Backspace then removes the last one, leaving "80".
    user::type(d->txtPort, QStringLiteral("8a0-8"));
    user::press(d->txtPort, Qt::Key_Backspace);
    EXPECT_EQ(d->txtPort->text(), QStringLiteral("80"));
}

TEST_P(DsLoginTest, LogOnStoresTheEntriesAndOpensTheBrowser) {
    struct Case {
        bool logEnabled, logDS;
        int rows;
    };
    // Asked for from a workspace showing folder 7, while
    // another window made folder 99 current.
    s().handover.DSMainID = 7;
    s().handover.CurrentMainID = 99;
    // A history row is written only when both logging rights are on.
    for (const Case c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        // Emptied each round so the count belongs to that round alone.
        conn().exec(QStringLiteral("DELETE FROM tblHistory"));
        s().rights.LogEnabled = c.logEnabled;
        s().rights.LogDS = c.logDS;
        // Reset so every round logs on from the logged-off state.
        s().handover.DSLoggedIn = false;
        auto d = dialog();
        // The spaces around the address are trimmed and a closing "/" is added.
        fill(*d, QStringLiteral("  https://ds.example/dsweb  "));
        tick(d->Check1, true);
        user::type(d->txtProxyHost, QStringLiteral("proxy.local"));
        // An empty port makes the ticked proxy unused.
        user::type(d->txtPort, QString());
        user::click(d->cmdLogin);
        ui::PeerTask::waitForAll();

        // Sent and stored with the closing "/"; a ticked proxy without a port is not used but stays on.
        EXPECT_EQ(server->lastLogon().address, QStringLiteral("https://ds.example/dsweb/"));
        EXPECT_FALSE(server->lastLogon().useProxy);
        EXPECT_TRUE(s().handover.DSLoggedIn);
        EXPECT_EQ(docushare::dsSession(s()).DSServer, server);
        EXPECT_EQ(s().settings.DocuShareLocation, QStringLiteral("https://ds.example/dsweb/"));
        EXPECT_EQ(s().settings.UseProxy, QStringLiteral("1"));
        EXPECT_EQ(s().settings.DSUserName, QStringLiteral("user"));
        EXPECT_NE(s().settings.DSPwd, QStringLiteral("secret"));
        EXPECT_EQ(cipher::decipherStored(s().settings.DSPwd), QStringLiteral("secret"));
        // Saved: the stored value is the enciphered one.
        EXPECT_EQ(core::GetRegString(core::HKEY_CURRENT_USER,
                                     core::SettingsRoot(ui::programTitle()) + QStringLiteral("\\DS2x"),
                                     QStringLiteral("DSPwd")),
                  s().settings.DSPwd);
        EXPECT_EQ(historyRows(QStringLiteral("Desktop Client - DocuShare Login")), c.rows);
        if (c.rows) {
            EXPECT_EQ(
                rows(QStringLiteral("select mainid, docid from tblhistory where funct = 'Desktop Client - "
                                    "DocuShare Login'")),
                QStringList{QStringLiteral("7|0")});
        }
        EXPECT_NE(main().loadedWindow(QStringLiteral("frmDocuShare")), nullptr);
        // A successful log-on accepts the dialog after loading the browser.
        EXPECT_EQ(d->result(), QDialog::Accepted);
    }
}

TEST_P(DsLoginTest, RefusalsAndFailuresLeaveTheUserLoggedOff) {
    // Entries missing, after trimming.
    auto d = dialog();
    fill(*d, QStringLiteral("https://ds.example"));
    // A password of spaces counts as missing once trimmed.
    user::type(d->txtPassword, QStringLiteral("   "));
    prompt->answer(ui::vbOK, QStringLiteral("Please enter a password."));
    // Enter in the password field takes the same path as clicking Login.
    user::pressEnter(d->txtPassword);
    ui::PeerTask::waitForAll();
    // No answer left pending proves the queued box was shown.
    ASSERT_FALSE(prompt->pending());
    EXPECT_FALSE(s().handover.DSLoggedIn);
    // The "/" is already added although the log-on was refused, so the address is normalised
    // before the entries are checked.
    EXPECT_EQ(d->txtDocushare->text(), QStringLiteral("https://ds.example/"));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Incomplete Information"));

    // A refused password undoes an earlier log-on.
    s().handover.DSLoggedIn = true;
    fill(*d, QStringLiteral("https://ds.example/"));
    user::type(d->txtPassword, QStringLiteral("wrong"));
    prompt->answer(ui::vbOK, QStringLiteral("Login Failed! Please try again."));
    user::click(d->cmdLogin);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(s().handover.DSLoggedIn);
    // Login is enabled again after the refusal, so the user can try once more.
    EXPECT_TRUE(d->cmdLogin->isEnabled());
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Login"));
    EXPECT_EQ(main().loadedWindow(QStringLiteral("frmDocuShare")), nullptr);

    // An address the log-on cannot take is refused before any question.
    for (const char* bad :
         {"ds.example/dsweb", "ftp://ds.example/", "https:///dsweb/", "mailto:ds@example.org"}) {
        fill(*d, QString::fromLatin1(bad));
        server->calls.clear();
        prompt->answer(ui::vbOK, QStringLiteral("Please enter the DocuShare URL as https://host/path/ or "
                                                "http://host/path/."));
        user::click(d->cmdLogin);
        ui::PeerTask::waitForAll();
        ASSERT_FALSE(prompt->pending()) << bad;
        EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Incomplete Information"));
        // The address is checked before the server is called at all.
        EXPECT_TRUE(server->calls.isEmpty()) << bad;
    }
    EXPECT_FALSE(s().handover.DSLoggedIn);

    // An address without https asks first; No logs nothing on.
    fill(*d, QStringLiteral("http://ds.example/"));
    server->calls.clear();
    // Answered No, nothing reaches the server and the state stays logged off.
    prompt->answer(ui::vbNo, QStringLiteral("does not use https"));
    user::click(d->cmdLogin);
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(server->calls.isEmpty());
    EXPECT_FALSE(s().handover.DSLoggedIn);
    // Yes goes on.
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    user::click(d->cmdLogin);
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(s().handover.DSLoggedIn);

    // No client to make the server object.
    s().handover.DSLoggedIn = true;
    // The factory now yields a null object, and a fresh dialog is used after the earlier
    // successful log-on.
    docushare::setServerFactory([] { return std::shared_ptr<docushare::Server>(); });
    auto again = dialog();
    fill(*again, QStringLiteral("https://ds.example/"));
    prompt->answer(ui::vbOK,
                   QStringLiteral("DocuShare Windows Client needs to be installed on this workstation."));
    user::click(again->cmdLogin);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(s().handover.DSLoggedIn);
}

// The real client against servers of our own: a wrong password, a server
// that is not there and one whose certificate does not verify each say
// what happened, and only the first reads as a wrong password.
TEST_P(DsLoginTest, EveryRefusalSaysWhy) {
    // A fresh folder for the real client's item map, so no earlier run leaves state behind.
    const QString map = freshDir(QStringLiteral("ds-login")) + QStringLiteral("/items.db");
    // Every log-on now makes a real WebDAV client rather than getting the fake server.
    docushare::setServerFactory([map] { return std::make_shared<docushare::WebDavClient>(map); });
    // A local peer that answers any request it reads with 401 and an empty body.
    FakeServer refusing([](Peer& p) {
        if (!p.readHttpRequest().isEmpty()) p.send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    });
    // A peer that starts TLS on each connection; the client does not verify its certificate.
    FakeServer untrusted([](Peer& p) { p.startTls(); });
    const struct {
        const char* name;
        QString address;
        QString box;
    } cases[] = {
        {"a wrong password", QStringLiteral("http://127.0.0.1:%1/dav/").arg(refusing.port()),
         QStringLiteral("Login Failed! Please try again.")},
        // Nothing listens on port 9.
        {"no server", QStringLiteral("https://127.0.0.1:9/dav/"),
         QStringLiteral("Login Failed! The server cannot be reached (")},
        {"a certificate that does not verify", QStringLiteral("https://127.0.0.1:%1/dav/").arg(untrusted.port()),
         QStringLiteral("Login Failed! The server's certificate is not trusted (")},
    };
    auto d = dialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(*d, c.address);
        // Only the plain-http case is asked about https first, and Yes is queued so it goes on.
        if (c.address.startsWith(QLatin1String("http:")))
            prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
        prompt->answer(ui::vbOK, c.box);
        user::click(d->cmdLogin);
        ui::PeerTask::waitForAll();
        ASSERT_FALSE(prompt->pending());
        // Compared by prefix, since the reached and trusted cases add a reason in parentheses.
        EXPECT_TRUE(prompt->boxes().last().text.startsWith(c.box)) << prompt->boxes().last().text.toStdString();
        EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Login"));
        EXPECT_FALSE(s().handover.DSLoggedIn);
        EXPECT_TRUE(d->cmdLogin->isEnabled());
    }
    // The last case is the certificate one, and its box carries the TLS library's reason.
    EXPECT_TRUE(prompt->boxes().last().text.contains(QLatin1String("SSL certificate problem")));
    // 64 << 20 is 64 MiB; the bound is checked only when memory is measured, while the peak is
    // printed either way, divided by 1 << 20 to give megabytes.
    if (test::kMemoryMeasured) { EXPECT_LT(untrusted.peakRssGrowth(), 64 << 20); }
    std::printf("[ peak     ] log-on refusals: memory grew %.1f MB at most\n",
                double(std::max(refusing.peakRssGrowth(), untrusted.peakRssGrowth())) / (1 << 20));
}

TEST_P(DsLoginTest, TheRowsOpenTheLogOnOrTheBrowser) {
    // The workspace's upload row: edition, right, then the log-on state.
    workspace::frmMainQV& ws = open();
    const QStringList row{QStringLiteral("File"), QStringLiteral("Upload to DocuShare")};
    // Without the admin right or the DocuShare right, the row is refused in a box titled
    // DocuShare.
    s().rights.PermAdmin = false;
    s().rights.PermDS = false;
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied."));
    user::chooseMenu(&main(), row);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("DocuShare"));

    s().rights.PermDS = true;
    // With the right and a log-on, the same row opens the browser.
    logOn();
    user::chooseMenu(&main(), row);
    EXPECT_NE(main().loadedWindow(QStringLiteral("frmDocuShare")), nullptr);
    user::bringToFront(&ws); // back to the workspace

    const QString title = ui::programTitle();
    // Even with the right and a log-on, the viewer edition's title refuses the upload.
    ui::setProgramTitle(QStringLiteral("Mirl 2004 Viewer"));
    prompt->answer(ui::vbOK, QStringLiteral("DocuShare Upload has been disabled for this version."));
    user::chooseMenu(&main(), row);
    // Restored so later tests see the usual title.
    ui::setProgramTitle(title);
}

TEST_P(DsLoginTest, TextsFit) {
    windowhost::WindowContext ctx{s(), main()};
    // The factory makes a fresh dialog for each fit check.
    expectTextsFit([&] { return new frmDSLogin(ctx); });
}

// Run on SQLite only.
INSTANTIATE_TEST_SUITE_P(Db, DsLoginTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
