// The DocuShare, device and proxy settings dialogs.

#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "docushare/frmDSSettings.h"
#include "tests/docushare/DsFixture.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace mirl::test {
namespace {

using docushare::frmDSSettings;
using docushare::frmProxy;
namespace user = test::user;

// Fixture for the DocuShare settings dialog and the proxy dialog; it builds dialogs on demand and
// reads back what they wrote to the stored settings.
class DsSettingsTest : public DsTest {
protected:
    // Each call builds a new dialog, so it loads whatever the session settings hold at that
    // moment; a second call in one test sees the values stored by the first.
    std::unique_ptr<frmDSSettings> dialog() {
        windowhost::WindowContext ctx{s(), main()};
        return std::make_unique<frmDSSettings>(ctx);
    }
    // Reads one value from the program's settings root plus `group`. It returns "<missing>" when
    // nothing is stored, so a test can tell an unwritten value from an empty one.
    QString stored(const char* group, const char* name) {
        return core::GetRegString(core::HKEY_CURRENT_USER,
                                  core::SettingsRoot(ui::programTitle()) + QLatin1Char('\\') +
                                      QLatin1String(group),
                                  QLatin1String(name), QStringLiteral("<missing>"));
    }
};

TEST_P(DsSettingsTest, AcceptStoresEachValueAndLogsOff) {
    // Nothing stored: the site starts as "http://" and is stored so.
    s().settings.ArchiveFunction = QStringLiteral("SOMETHING");
    // The in-memory date is set so the emptied date box below can be shown to store nothing and
    // leave this value as it was.
    s().settings.ArchiveDate = QStringLiteral("90");
    // Set beforehand so the final check shows that accepting logs the user off.
    s().handover.DSLoggedIn = true;
    auto d = dialog();
    EXPECT_EQ(d->DSSiteName->text(), QStringLiteral("http://"));
    EXPECT_FALSE(d->cmdProxy->isEnabled());
    EXPECT_TRUE(d->Option2->isChecked());
    const QString mfd = freshDir(QStringLiteral("mfd")) + QStringLiteral("/in/scans");
    // The spaces test trimming, and the folder under the fresh directory does not exist yet, so
    // the accept must create it.
    user::type(d->txtDocuCentre, QStringLiteral("  ") + mfd + QStringLiteral("  "));
    user::type(d->DSArchDate, QString());
    user::click(d->cmdAccept);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(stored("DS2x", "DocuShareLocation"), QStringLiteral("http://"));
    // Trimmed, with the separator leaving the box gave it.
    EXPECT_EQ(stored("DS2x", "DocuCentrePath"), mfd + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo(mfd).isDir()) << "a missing device folder is made";
    EXPECT_EQ(stored("ArchiveSettings", "ArchiveLocation"), QString());
    EXPECT_EQ(stored("ArchiveSettings", "ArchiveDate"), QStringLiteral("<missing>"));
    EXPECT_EQ(s().settings.ArchiveDate, QStringLiteral("90"));
    EXPECT_EQ(stored("ArchiveSettings", "ArchiveFunction"), QStringLiteral("ARCHIVE"));
    EXPECT_FALSE(s().handover.DSLoggedIn);

    // A site loads as stored; DELETE selects the first option; "0" is a period.
    s().settings.ArchiveFunction = QStringLiteral("DELETE");
    auto e = dialog();
    EXPECT_EQ(e->DSSiteName->text(), QStringLiteral("http://"));
    EXPECT_TRUE(e->cmdProxy->isEnabled());
    EXPECT_TRUE(e->Option1->isChecked());
    user::type(e->DSArchDate, QStringLiteral("0"));
    // Typed after the "0" without clearing; the letter is refused and the digit kept, giving "01".
    user::type(e->DSArchDate, QStringLiteral("x1"), false);
    EXPECT_EQ(e->DSArchDate->text(), QStringLiteral("01"));
    user::click(e->cmdAccept);
    EXPECT_EQ(stored("ArchiveSettings", "ArchiveDate"), QStringLiteral("01"));
    EXPECT_EQ(stored("ArchiveSettings", "ArchiveFunction"), QStringLiteral("DELETE"));
}

// Each refused path stops the accept before any later value is written, and the dialog stays open.
TEST_P(DsSettingsTest, RefusedPathsStoreNothingAfterThem) {
    s().handover.DSLoggedIn = true;
    auto d = dialog();
    user::type(d->DSSiteName, QStringLiteral("https://ds.example/"));
    const QString missing = freshDir(QStringLiteral("arch")) + QStringLiteral("/nothing/");
    user::type(d->DSArchPath, missing);
    // The expected box text and its OK reply are scripted before the click that shows the box.
    prompt->answer(ui::vbOK, QStringLiteral("The Archive Path does not exist, please enter a valid path"));
    user::click(d->cmdAccept);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Invalid Archive Path"));
    EXPECT_FALSE(QFileInfo::exists(missing)) << "an archive path is never made";
    EXPECT_EQ(stored("DS2x", "DocuShareLocation"), QStringLiteral("<missing>"));

    // One outside the folders the installation keeps archives in.
    const QString named = freshDir(QStringLiteral("archives"));
    // From here on, only archive paths inside this folder are allowed, so a path elsewhere is
    // refused even though it exists.
    nameArchiveFolders({named});
    user::type(d->DSArchPath, freshDir(QStringLiteral("elsewhere")));
    prompt->answer(ui::vbOK, QStringLiteral("The archive path must lie in a folder this installation keeps archives "
                                            "in: ") +
                                 named + QStringLiteral(". Please enter a different path."));
    user::click(d->cmdAccept);
    EXPECT_EQ(stored("ArchiveSettings", "ArchiveLocation"), QStringLiteral("<missing>"));
    EXPECT_EQ(stored("DS2x", "DocuShareLocation"), QStringLiteral("<missing>"));

    // A device folder on no existing top folder: the two values before it are stored.
    user::type(d->DSArchPath, QString());
    user::type(d->txtDocuCentre, QStringLiteral("/no-such-top-folder/mfd"));
    prompt->answer(ui::vbOK, QStringLiteral("MFD path does not not exist, please select a valid path"));
    user::click(d->cmdAccept);
    EXPECT_EQ(stored("DS2x", "DocuShareLocation"), QStringLiteral("https://ds.example/"));
    EXPECT_EQ(stored("DS2x", "DocuCentrePath"), QStringLiteral("<missing>"));
    EXPECT_TRUE(s().handover.DSLoggedIn);
    // Zero means the dialog is still open, neither accepted nor rejected, and the user stays
    // logged on.
    EXPECT_EQ(d->result(), 0);

    user::click(d->cmdCancel);
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

TEST_P(DsSettingsTest, ProxyDialog) {
    s().settings.UseProxy = QStringLiteral("1");
    s().settings.ProxyHostName = QStringLiteral("proxy.local");
    s().settings.ProxyPort = QStringLiteral("3128");
    {
        frmProxy p(s());
        EXPECT_TRUE(p.Check1->isChecked());
        EXPECT_TRUE(p.txtHostName->isEnabled());
        user::type(p.txtHostName, QStringLiteral("  "));
        prompt->answer(ui::vbOK, QStringLiteral("Host name is required."));
        user::click(p.cmdOK);
        user::type(p.txtHostName, QStringLiteral("cache"));
        // With the host filled in, the next check is on the port; after both refusals the result
        // stays 0 and the host setting is unchanged.
        user::type(p.txtPort, QString());
        prompt->answer(ui::vbOK, QStringLiteral("Port is required."));
        user::click(p.cmdOK);
        EXPECT_EQ(p.result(), 0);
        EXPECT_EQ(s().settings.ProxyHostName, QStringLiteral("proxy.local"));
        // Switched off: host and port are kept as typed.
        user::type(p.txtPort, QStringLiteral("8080"));
        // Unchecking the box disables the host box, yet accepting still stores the host and port
        // as typed and sets UseProxy to "0".
        user::click(p.Check1);
        EXPECT_FALSE(p.Check1->isChecked());
        EXPECT_FALSE(p.txtHostName->isEnabled());
        user::click(p.cmdOK);
        EXPECT_EQ(p.result(), QDialog::Accepted);
    }
    EXPECT_EQ(s().settings.UseProxy, QStringLiteral("0"));
    EXPECT_EQ(stored("DS2x", "ProxyHostName"), QStringLiteral("cache"));
    EXPECT_EQ(stored("DS2x", "ProxyPort"), QStringLiteral("8080"));

    // The settings dialog's button shows it.
    ScriptedModal modal;
    // This queues a handler that cancels the proxy dialog when it is shown modally; `shown()` then
    // counts how often it appeared.
    modal.then<frmProxy>([](frmProxy& p) { user::click(p.cmdCancel); });
    // A stored location enables the proxy button, as in the second dialog of the first test.
    s().settings.DocuShareLocation = QStringLiteral("https://ds.example/");
    user::click(dialog()->cmdProxy);
    EXPECT_EQ(modal.shown(), 1);
}

TEST_P(DsSettingsTest, TextsFit) {
    windowhost::WindowContext ctx{s(), main()};
    // Each factory gives a fresh dialog, which `expectTextsFit` checks for text that does not fit
    // its control.
    expectTextsFit([&] { return new frmDSSettings(ctx); });
    expectTextsFit([&] { return new frmProxy(s()); });
}

// The suite runs only against SQLite.
INSTANTIATE_TEST_SUITE_P(Db, DsSettingsTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
