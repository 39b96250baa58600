/*
 * Checks the connector's settings, environment lookup and log-in dialog through the process-wide
 * module() state. Settings load from and save to one fixed registry key even when the viewer
 * edition's title is set, and the password is never written there. GetEnvVar falls back for the
 * domain and user names when those variables are unset. The log-in dialog's texts must fit when
 * filled with long values. Each case restores the program title or the variables it changed,
 * because module() and the environment are shared by every case in the process.
 */
#include "sharepoint/SPModule.h"
#include "core/settings/AppSettings.h"
#include "core/identity/Identity.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "sharepoint/frmLogin.h"
#include "tests/support/TextFit.h"

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::sharepoint;
using settings::Hive;
using settings::Registry;

namespace {

const QString kKey = QStringLiteral("Software\\Mirl 2004\\SP");

// The viewer title is set first, to show that kKey is used whichever edition runs. module() is
// reset so LoadSPSettings starts from empty fields.
TEST(SPModule, SettingsLiveUnderTheFullEditionsKeyWhateverRuns) {
    const QString title = ui::programTitle();
    ui::setProgramTitle(QLatin1String(core::kViewerEditionTitle));
    module() = SPModule{};
    LoadSPSettings();
    EXPECT_EQ(module().SPLocation, QString());
    EXPECT_EQ(module().LoginUserSP, QString());

    module().SPLocation = QStringLiteral("http://portal.example/sites/legal");
    module().LoginUserSP = QStringLiteral("CORP\\jdoe");
    module().LoginPasswordSP = QStringLiteral("secret");
    SaveSPSettings();
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("SPLocation")),
              QStringLiteral("http://portal.example/sites/legal"));
    // Only these two names may appear, so the password assigned above must not be among them.
    EXPECT_EQ(Registry::valueNames(Hive::CurrentUser, kKey),
              (QStringList{QStringLiteral("LoginUserSP"), QStringLiteral("SPLocation")}))
        << "the password is never stored";

    module() = SPModule{};
    LoadSPSettings();
    EXPECT_EQ(module().SPLocation, QStringLiteral("http://portal.example/sites/legal"));
    EXPECT_EQ(module().LoginUserSP, QStringLiteral("CORP\\jdoe"));
    ui::setProgramTitle(title);
}

TEST(SPModule, EnvironmentVariablesWithTheWindowsNamesFallBack) {
    qputenv("MIRL_SP_TEST_SET", "a value");
    qputenv("MIRL_SP_TEST_EMPTY", "");
    qunsetenv("MIRL_SP_TEST_UNSET");
    qunsetenv("USERDOMAIN");
    qunsetenv("USERNAME");
    // With USERDOMAIN unset, the expected fallback is the station name up to its first dot, e.g. a
    // station named pc7.office gives pc7.
    const QString host = core::GetStationName().section(QLatin1Char('.'), 0, 0);
    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        {"MIRL_SP_TEST_SET", QStringLiteral("a value")},
        {"MIRL_SP_TEST_EMPTY", QString()},
        {"MIRL_SP_TEST_UNSET", QString()},
        {"USERDOMAIN", host},
        {"username", core::GetWinUserName()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetEnvVar(QLatin1String(c.name)), c.expected) << c.name;
    EXPECT_FALSE(host.isEmpty());

    qputenv("USERDOMAIN", "CORP");
    qputenv("USERNAME", "jdoe");
    EXPECT_EQ(GetEnvVar(QStringLiteral("USERDOMAIN")) + QLatin1Char('\\') +
                  GetEnvVar(QStringLiteral("USERNAME")),
              QStringLiteral("CORP\\jdoe"));
    qunsetenv("USERDOMAIN");
    qunsetenv("USERNAME");
}

TEST(SPModule, LogInDialogTextsFit) {
    qputenv("USERDOMAIN", "CORPORATE-DOMAIN");
    qputenv("USERNAME", "a.long.user.name");
    // The dialog is built while the two long values are set, so the fields it prefills from them
    // are part of what is measured.
    test::expectTextsFit([] { return new frmLogin; });
    qunsetenv("USERDOMAIN");
    qunsetenv("USERNAME");
}

} // namespace
