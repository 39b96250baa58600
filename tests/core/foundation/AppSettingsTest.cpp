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
        qputenv("MIRL_USER_CONFIG_DIR", QFile::encodeName(mirl::test::freshDir(QStringLiteral("user"))));
        qputenv("MIRL_MACHINE_CONFIG_DIR",
                QFile::encodeName(mirl::test::freshDir(QStringLiteral("machine"))));
        mirl::ui::setProgramTitle(QString::fromLatin1(kFullEditionTitle));
    }
    void TearDown() override { mirl::ui::setProgramTitle(QString::fromLatin1(kFullEditionTitle)); }

    static QString key(const char* group, const QString& title = QString::fromLatin1(kFullEditionTitle)) {
        return SettingsRoot(title) + QLatin1Char('\\') + QLatin1String(group);
    }
};

} // namespace

TEST_F(AppSettings, EmptyStoresGiveDefaultsAndSavingCreatesEveryValue) {
    Session s;
    GetSettings(s);
    struct Expect {
        QString Session::*member;
        const char* value;
    };
    const Expect spots[] = {
        {&Session::RefreshRate, "0"},     {&Session::DataSource, ""},
        {&Session::ArchiveDate, "90"},    {&Session::ArchiveFunction, "DELETE"},
        {&Session::UseProxy, "0"},        {&Session::InitialSettings, "0"},
        {&Session::RememberUser, ""},     {&Session::MainWidth, "11565"},
        {&Session::SplitterLeft, "5730"}, {&Session::VwHeight, "10695"},
        {&Session::DSHBar, "3030"},       {&Session::BSVBar, "2500"},
        {&Session::DMHeight, "1000"},     {&Session::ArchTop, "-195"},
    };
    for (const Expect& e : spots)
        EXPECT_EQ(s.*e.member, QLatin1String(e.value));
    for (const SettingDef& d : settingsTable())
        EXPECT_EQ(s.*d.member, QLatin1String(d.def)) << d.name;

    SaveSettings(s);
    for (const SettingDef& d : settingsTable()) {
        const QString path = key(d.key);
        EXPECT_TRUE(Registry::exists(d.hive, path, QLatin1String(d.name))) << d.name;
        const Hive other = d.hive == Hive::LocalMachine ? Hive::CurrentUser : Hive::LocalMachine;
        EXPECT_FALSE(Registry::exists(other, path, QLatin1String(d.name))) << d.name;
    }
    // Shared by every user of the machine.
    for (const char* name : {"DataSource", "RefreshRate", "AdminScreen", "UploadPDF"})
        EXPECT_TRUE(Registry::exists(Hive::LocalMachine, key("DataSettings"), QLatin1String(name)));
}

TEST_F(AppSettings, SaveAndReloadKeepEveryValueAndEmptyText) {
    Session s;
    GetSettings(s);
    int i = 0;
    for (const SettingDef& d : settingsTable())
        s.*d.member = QStringLiteral("v%1-%2").arg(i++).arg(d.name);
    s.ArchiveDate.clear(); // stored empty: reads back empty, not "90"
    SaveSettings(s);

    Session t;
    GetSettings(t);
    for (const SettingDef& d : settingsTable())
        EXPECT_EQ(t.*d.member, s.*d.member) << d.name;
    EXPECT_EQ(t.ArchiveDate, QString());

    // The refresh-rate pair touches that one value only.
    t.RefreshRate = QStringLiteral("5");
    t.ArchLeft = QStringLiteral("changed");
    SaveRefreshRate(t);
    Session u;
    GetSettings(u);
    EXPECT_EQ(u.RefreshRate, QStringLiteral("5"));
    EXPECT_EQ(u.ArchLeft, s.ArchLeft);
    u.RefreshRate.clear();
    GetRefreshRate(u);
    EXPECT_EQ(u.RefreshRate, QStringLiteral("5"));
}

TEST_F(AppSettings, EditionsKeepSeparateSettings) {
    Session full;
    GetSettings(full);
    full.LoginUserName = QStringLiteral("anna");
    full.VwLeft = QStringLiteral("4444");
    full.DataSource = QStringLiteral("Main");
    SaveSettings(full);

    mirl::ui::setProgramTitle(QString::fromLatin1(kViewerEditionTitle));
    Session viewer;
    GetSettings(viewer);
    EXPECT_EQ(viewer.LoginUserName, QString());
    EXPECT_EQ(viewer.VwLeft, QStringLiteral("300"));
    EXPECT_EQ(viewer.DataSource, QString());
    viewer.LoginUserName = QStringLiteral("ben");
    SaveSettings(viewer);

    mirl::ui::setProgramTitle(QString::fromLatin1(kFullEditionTitle));
    Session again;
    GetSettings(again);
    EXPECT_EQ(again.LoginUserName, QStringLiteral("anna"));
    EXPECT_EQ(again.VwLeft, QStringLiteral("4444"));

    // Programs with a fixed key reach the full edition's values through the same layer.
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, key("DataSettings"), QStringLiteral("LoginUserName")),
              QStringLiteral("anna"));
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, key("DataSettings", QString::fromLatin1(kViewerEditionTitle)),
                           QStringLiteral("LoginUserName")),
              QStringLiteral("ben"));
}

TEST_F(AppSettings, WritesArchiveFunctionAfterDocuCentrePath) {
    QStringList order = settingsWriteOrder();
    ASSERT_EQ(order.size(), qsizetype(settingsTable().size()));
    EXPECT_EQ(order.indexOf(QStringLiteral("ArchiveFunction")),
              order.indexOf(QStringLiteral("DocuCentrePath")) + 1);
    EXPECT_EQ(order.removeDuplicates(), 0);
}

TEST_F(AppSettings, RegStringCutsAtNulAndFallsBackOnlyWhenMissing) {
    const QString k = key("DS2x");
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"), QStringLiteral("def")),
              QStringLiteral("def"));
    SaveRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"), QString());
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"), QStringLiteral("def")), QString());
    SaveRegString(HKEY_CURRENT_USER, k, QStringLiteral("X"),
                  QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("def"));
    EXPECT_EQ(GetRegString(HKEY_CURRENT_USER, k, QStringLiteral("x")), QStringLiteral("abc"));
}
