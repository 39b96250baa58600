#include "imanage/ZorpConstants.h"
#include "imanage/frmImanage.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/User.h"

#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace mirl;
using connectors::ConnectorHost;
using settings::Hive;
using settings::Registry;

namespace {

const QString kKey = QStringLiteral("Software\\Mirl 2004\\Zorp_0");

// The only case that loads the built plug-in, so it sees the first load
// however the cases are run.
TEST(ZorpPlugin, LoadedByClassNameStartsOnceAndKeepsItsState) {
    qputenv("MIRL_CONNECTOR_PATH", MIRL_CONNECTOR_DIR);
    ConnectorHost& host = ConnectorHost::global();
    ASSERT_TRUE(host.loadedFiles().isEmpty());
    // The library this test links is the one the plug-in uses: the state the
    // other cases left goes, as if it had just been loaded.
    imanage::module() = imanage::ZorpModule{};
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("iServer"), QStringLiteral("dms01")));
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("iRemember"), QStringLiteral(" 1")));
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("iRegion"), QStringLiteral("abc")));

    test::ScriptedPrompt prompt;
    // The start-up loads the settings when the library loads, and only then.
    prompt.answer(ui::vbOK,
                  QStringLiteral("Error: 13 Type mismatch Code 215: Error in Get Settings Module."));
    auto probe = host.create<connectors::ZorpClassStartup>(QStringLiteral("vedodirudoz.zorpclassstartup"));
    EXPECT_EQ(imanage::module().iServer, QStringLiteral("dms01"));
    EXPECT_EQ(imanage::module().SettingsRoot, QStringLiteral("Software\\Mirl 2004"));
    ASSERT_TRUE(
        Registry::set(Hive::CurrentUser, kKey, QStringLiteral("iServer"), QStringLiteral("elsewhere")));
    auto zorp = host.create<connectors::ZorpClassStartup>(QStringLiteral("VedoDirudoz.ZorpClassStartup"));
    EXPECT_EQ(prompt.boxes().size(), 1);
    EXPECT_EQ(imanage::module().iServer, QStringLiteral("dms01"));
    ASSERT_EQ(host.loadedFiles().size(), 1);
    EXPECT_TRUE(host.loadedFiles().first().endsWith(QLatin1String("connectors/Zorp.so")));

    // Each call shows a fresh dialog; the user closes it with Close, which
    // saves the remembered log-in.
    QList<QPointer<QDialog>> shown;
    QStringList captions;
    {
        test::ScriptedModal modal;
        for (int i = 0; i < 2; ++i)
            modal.then(QStringLiteral("frmImanage"), [&](QDialog& d) {
                shown << &d;
                captions << d.windowTitle();
                test::user::click(d.findChild<QPushButton*>(QStringLiteral("cmdICancel")));
            });
        EXPECT_FALSE(zorp->RunZorp(QStringLiteral("/store/0000001B/i0000002A.tif")).isValid());
        EXPECT_EQ(imanage::module().UploadFilePath, QStringLiteral("/store/0000001B/i0000002A.tif"));
        EXPECT_FALSE(probe->RunZorp(QStringLiteral("/store/0000001C/f0000002B.pdf")).isValid());
    }

    EXPECT_EQ(imanage::module().UploadFilePath, QStringLiteral("/store/0000001C/f0000002B.pdf"));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(0).isNull()) << "the first dialog was released";
    EXPECT_EQ(shown.at(1).data(), imanage::module().dialog.data());
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Upload to iManage"), QStringLiteral("Upload to iManage")}));
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("iServer")), QStringLiteral("dms01"));
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("iRegion")), QStringLiteral("100"));
    qunsetenv("MIRL_CONNECTOR_PATH");
}

} // namespace
