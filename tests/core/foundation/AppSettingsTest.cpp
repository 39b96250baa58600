/*
 * Tests loading and saving program settings over the user, machine and installation stores. The
 * fixture points both config folders at fresh directories and resets the program title, because
 * the title picks the settings root for each edition. The tests check the defaults and which hive
 * each value is written to, a full save-and-reload, the refresh-rate pair that touches one value,
 * separate roots per edition, the write order, and how GetRegString handles missing, empty and
 * NUL-holding text.
 */
#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace mirl::core;
using mirl::settings::Hive;
using mirl::settings::Registry;

namespace {

// Empty stores for each test, and the full edition's title.
class AppSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Environment variables send the user and machine stores to fresh folders, so no test sees
        // values left by another.
        qputenv("MIRL_USER_CONFIG_DIR", QFile::encodeName(mirl::test::freshDir(QStringLiteral("user"))));
        qputenv("MIRL_MACHINE_CONFIG_DIR",
                QFile::encodeName(mirl::test::freshDir(QStringLiteral("machine"))));
        mirl::ui::setProgramTitle(QString::fromLatin1(kFullEditionTitle));
    }
    // One test switches to the viewer edition, so the title is put back for the next.
    void TearDown() override { mirl::ui::setProgramTitle(QString::fromLatin1(kFullEditionTitle)); }

    // Builds a key path as the settings root for the title, then a backslash, then the group.
    static QString key(const char* group, const QString& title = QString::fromLatin1(kFullEditionTitle)) {
        return SettingsRoot(title) + QLatin1Char('\\') + QLatin1String(group);
    }
};

} // namespace

TEST_F(AppSettings, EmptyStoresGiveDefaultsAndSavingCreatesEveryValue) {
    Session s;
    GetSettings(s.settings);
    struct Expect {
        QString SettingsMirror::*member;
        const char* value;
    };
    // Spot-checks a few defaults by hand, so that a wrong default in the table can't pass just by
    // agreeing with itself.
    const Expect spots[] = {
        {&SettingsMirror::RefreshRate, "0"},     {&SettingsMirror::DataSource, ""},
        {&SettingsMirror::ArchiveDate, "90"},    {&SettingsMirror::ArchiveFunction, "DELETE"},
        {&SettingsMirror::UseProxy, "0"},        {&SettingsMirror::InitialSettings, "0"},
        {&SettingsMirror::RememberUser, ""},     {&SettingsMirror::MainWidth, "11565"},
        {&SettingsMirror::SplitterLeft, "5730"}, {&SettingsMirror::VwHeight, "10695"},
        {&SettingsMirror::DSHBar, "3030"},       {&SettingsMirror::BSVBar, "2500"},
        {&SettingsMirror::DMHeight, "1000"},     {&SettingsMirror::ArchTop, "-195"},
    };
    for (const Expect& e : spots)
        EXPECT_EQ(s.settings.*e.member, QLatin1String(e.value));
    for (const SettingDef& d : settingsTable())
        EXPECT_EQ(s.settings.*d.member, QLatin1String(d.def)) << d.name;

    SaveSettings(s.settings);
    for (const SettingDef& d : settingsTable()) {
        const QString path = key(d.key);
        // The installation's values are only ever read.
        const bool installation = d.hive == Hive::MachineFile;
        EXPECT_EQ(Registry::exists(d.hive, path, QLatin1String(d.name)), !installation) << d.name;
        // The opposite of CurrentUser and LocalMachine; for installation entries this is
        // CurrentUser.
        const Hive other = d.hive == Hive::CurrentUser ? Hive::LocalMachine : Hive::CurrentUser;
        EXPECT_FALSE(Registry::exists(other, path, QLatin1String(d.name))) << d.name;
    }
    // Shared by every user of the machine.
    for (const char* name : {"DataSource", "RefreshRate", "AdminScreen", "UploadPDF"})
        EXPECT_TRUE(Registry::exists(Hive::LocalMachine, key("DataSettings"), QLatin1String(name)));
}

TEST_F(AppSettings, SaveAndReloadKeepEveryValueAndEmptyText) {
    Session s;
    GetSettings(s.settings);
    int i = 0;
    for (const SettingDef& d : settingsTable())
        s.settings.*d.member = QStringLiteral("v%1-%2").arg(i++).arg(d.name);
    s.settings.ArchiveDate.clear(); // stored empty: reads back empty, not "90"
    SaveSettings(s.settings);

    Session t;
    GetSettings(t.settings);
    for (const SettingDef& d : settingsTable())
        EXPECT_EQ(t.settings.*d.member, d.hive == Hive::MachineFile ? QString() : s.settings.*d.member) << d.name;
    EXPECT_EQ(t.settings.ArchiveDate, QString());

    // The refresh-rate pair touches that one value only.
    t.settings.RefreshRate = QStringLiteral("5");
    t.settings.ArchLeft = QStringLiteral("changed");
    // Only RefreshRate is written; ArchLeft was changed in memory only, so the reload below must
    // still hold the older saved value.
    SaveRefreshRate(t.settings);
    Session u;
    GetSettings(u.settings);
    EXPECT_EQ(u.settings.RefreshRate, QStringLiteral("5"));
    EXPECT_EQ(u.settings.ArchLeft, s.settings.ArchLeft);
    u.settings.RefreshRate.clear();
    // GetRefreshRate reloads just that value, bringing back "5" after it was cleared.
    GetRefreshRate(u.settings);
    EXPECT_EQ(u.settings.RefreshRate, QStringLiteral("5"));
}

TEST_F(AppSettings, EditionsKeepSeparateSettings) {
    Session full;
    GetSettings(full.settings);
    full.settings.LoginUserName = QStringLiteral("anna");
    full.settings.VwLeft = QStringLiteral("4444");
    full.settings.DataSource = QStringLiteral("Main");
    SaveSettings(full.settings);

    // The new title gives a new settings root, so the viewer sees defaults such as VwLeft 300 and
    // none of the full edition's values.
    mirl::ui::setProgramTitle(QString::fromLatin1(kViewerEditionTitle));
    Session viewer;
    GetSettings(viewer.settings);
    EXPECT_EQ(viewer.settings.LoginUserName, QString());
    EXPECT_EQ(viewer.settings.VwLeft, QStringLiteral("300"));
    EXPECT_EQ(viewer.settings.DataSource, QString());
    viewer.settings.LoginUserName = QStringLiteral("ben");
    SaveSettings(viewer.settings);

    mirl::ui::setProgramTitle(QString::fromLatin1(kFullEditionTitle));
    Session again;
    GetSettings(again.settings);
    EXPECT_EQ(again.settings.LoginUserName, QStringLiteral("anna"));
    EXPECT_EQ(again.settings.VwLeft, QStringLiteral("4444"));

    // Programs with a fixed key reach the full edition's values through the same layer.
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, key("DataSettings"), QStringLiteral("LoginUserName")),
              QStringLiteral("anna"));
    // The viewer's own root holds the name saved while that title was set.
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, key("DataSettings", QString::fromLatin1(kViewerEditionTitle)),
                           QStringLiteral("LoginUserName")),
              QStringLiteral("ben"));
}

TEST_F(AppSettings, WritesArchiveFunctionAfterDocuCentrePath) {
    QStringList order = settingsWriteOrder();
    // less the installation's ArchiveFolders and BatchFolders
    ASSERT_EQ(order.size(), qsizetype(settingsTable().size()) - 2);
    EXPECT_FALSE(order.contains(QStringLiteral("ArchiveFolders")));
    EXPECT_FALSE(order.contains(QStringLiteral("BatchFolders")));
    EXPECT_EQ(order.indexOf(QStringLiteral("ArchiveFunction")),
              order.indexOf(QStringLiteral("DocuCentrePath")) + 1);
    // removeDuplicates must find nothing, so each name is written once.
    EXPECT_EQ(order.removeDuplicates(), 0);
}

TEST_F(AppSettings, RegStringCutsAtNulAndFallsBackOnlyWhenMissing) {
    const QString k = key("DS2x");
    // A missing value gives the fallback.
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"), QStringLiteral("def")),
              QStringLiteral("def"));
    SaveRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"), QString());
    // A stored empty value is returned as empty; the fallback is used only when the value is
    // missing.
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"), QStringLiteral("def")), QString());
    SaveRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"),
                  QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("def"));
    // Text is cut at the embedded NUL, and the lowercase name "x" still finds the value saved as
    // "X".
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, k, QStringLiteral("x")), QStringLiteral("abc"));
}
