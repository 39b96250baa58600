#include "core/Handoffs.h"
#include "core/Session.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalRunner.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/frmLogin.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace mirl;
using connectors::ConnectorHost;
using settings::Hive;
using settings::Registry;

namespace {

// The only case that loads the built plug-in, so it sees the first load
// however the cases are run.
TEST(SPPlugin, RunSPThroughTheMainProgramsHandOff) {
    qputenv("MIRL_CONNECTOR_PATH", MIRL_CONNECTOR_DIR);
    qputenv("USERDOMAIN", "CORP");
    qputenv("USERNAME", "jdoe");
    ConnectorHost& host = ConnectorHost::global();
    ASSERT_TRUE(host.loadedFiles().isEmpty());
    sharepoint::module() = sharepoint::SPModule{};
    const QString key = QStringLiteral("Software\\Mirl 2004\\SP");
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, key, QStringLiteral("SPLocation"),
                              QStringLiteral("http://portal/")));
    ASSERT_TRUE(
        Registry::set(Hive::CurrentUser, key, QStringLiteral("LoginUserSP"), QStringLiteral("OLD\\user")));

    const QString dir = test::freshDir(QStringLiteral("db"));
    core::Session s;
    db::schema::createEmbedded(s.sharedConn(), dir + QStringLiteral("/Mirl.db"));
    s.ImageStoragePath = dir + QStringLiteral("/Images/");
    s.LogEnabled = s.LogSP = true;
    s.CurrentMainID = 5;

    // The user cancels the log-in; what the dialog showed is noted first.
    QStringList seen;
    const ui::ModalHandler previous = ui::setModalHandler([&](QDialog& d) {
        auto* login = qobject_cast<sharepoint::frmLogin*>(&d);
        if (!login) {
            ADD_FAILURE() << "not the log-in dialog: " << d.objectName().toStdString();
            return 0;
        }
        seen << d.windowTitle() << login->txtUserName->text() << login->txtServer->text()
             << (login->cmdOK->isEnabled() ? QStringLiteral("OK on") : QStringLiteral("OK off"));
        login->cmdCancel->click();
        return d.result();
    });
    core::StartSP(s);
    ui::setModalHandler(previous);

    EXPECT_EQ(seen, (QStringList{QStringLiteral("SharePoint Login"), QStringLiteral("CORP\\jdoe"),
                                 QStringLiteral("http://portal/"), QStringLiteral("OK off")}));
    ASSERT_EQ(host.loadedFiles().size(), 1);
    EXPECT_TRUE(host.loadedFiles().first().endsWith(QLatin1String("connectors/MirlSP.so")));
    // The connector's own connection stays open on the caller's database.
    const sharepoint::SPModule& m = sharepoint::module();
    ASSERT_TRUE(m.SPConn);
    EXPECT_TRUE(m.SPConn->isOpen());
    EXPECT_NE(m.SPConn.get(), &s.sharedConn());
    EXPECT_EQ(m.SPConn->connectionString(), s.sharedConn().connectionString());
    EXPECT_EQ(m.SPImageRoot, s.ImageStoragePath);
    EXPECT_EQ(m.LoginUserSP, QStringLiteral("CORP\\jdoe"));
    EXPECT_TRUE(s.sharedConn().isOpen());
    const db::Recordset rs =
        s.sharedConn().query(QStringLiteral("select Funct, MainID from tblHistory order by HistID"));
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.valueAt(0, 0).toString(), QStringLiteral("Desktop Client - SharePoint Access"));
    EXPECT_EQ(rs.valueAt(1, 0).toString(), QStringLiteral("SharePoint Access"));
    // Cancel writes no settings.
    EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("LoginUserSP")),
              QStringLiteral("OLD\\user"));

    // A second call, for another database: the same connection object is
    // closed and opened again on the new caller's connection string.
    const db::Connection* spConn = m.SPConn.get();
    db::Connection other;
    db::schema::createEmbedded(other, dir + QStringLiteral("/Other.db"));
    auto sp = host.create<connectors::SPClass>(QStringLiteral("SP_DLL.SPClass"));
    ui::setModalHandler([](QDialog& d) {
        d.reject();
        return d.result();
    });
    sp->RunSP(other, QStringLiteral("/elsewhere/"));
    ui::setModalHandler(previous);
    EXPECT_EQ(m.SPConn.get(), spConn);
    EXPECT_EQ(m.SPConn->connectionString(), other.connectionString());
    EXPECT_TRUE(m.SPConn->isOpen());
    EXPECT_EQ(m.SPImageRoot, QStringLiteral("/elsewhere/"));
    EXPECT_TRUE(other.isOpen());

    qunsetenv("MIRL_CONNECTOR_PATH");
    qunsetenv("USERDOMAIN");
    qunsetenv("USERNAME");
}

} // namespace
