// The data-source list, the viewer's working copy, the administrative
// settings panel and the retired connection forms. Embedded database only:
// none of it depends on the kind; the server log-in form alone also meets
// the test server.

#include "tests/shell/login/LoginEnv.h"

#include "core/accounts/PasswordHash.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Schema.h"
#include "platform/settings/Registry.h"
#include "windowhost/Edition.h"
#include "shell/frmAdmin.h"
#include "shell/frmDBServer.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

#define EMBEDDED_ONLY(Suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::Values(::mirl::test::DbKind::SQLite),                     \
                             ::mirl::test::dbKindName)

QByteArray checksum(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList listed(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class DataSourceList : public LoginTest {};

TEST_P(DataSourceList, StoreIsCreatedWhenMissingAndRememberedNameMatchesByPrefix) {
    buildDatabase();
    // Where no "db" folder can be made the store cannot be made; the dialog
    // still opens.
    const QByteArray home = qgetenv("MIRL_HOME");
    qputenv("MIRL_HOME", home + "/missing");
    prompt->answer(ui::vbOK, QStringLiteral("CreateDSNDB: "));
    {
        auto dlg = openDialog();
        EXPECT_EQ(dlg->cboDSNList->count(), 0);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login"));
    }
    qputenv("MIRL_HOME", home);
    // A fresh installation: the folder and an empty store are made, nothing
    // is listed and Login does nothing.
    {
        auto dlg = openDialog();
        EXPECT_TRUE(QFileInfo::exists(core::DSNStorePath()));
        EXPECT_EQ(dlg->cboDSNList->count(), 0);
        EXPECT_FALSE(dlg->cmdOK->isEnabled());
    }
    // "main" selects the first entry that begins with it, here Main2, whose
    // database is missing: the connection fails at both examinations.
    const QString missing = folders::programFolder() + QStringLiteral("/nowhere/Gone.db");
    writeStore(
        {core::DSNEntry{QStringLiteral("Main2"), db::ConnectionString::forSQLiteFile(missing), {}, {}}});
    session().settings.DataSource = QStringLiteral("main");
    prompt->answer(ui::vbOK, QStringLiteral("TestConnection: "))
        .answer(ui::vbOK, QStringLiteral("TestConnection: "));
    auto dlg = openDialog();
    EXPECT_EQ(listed(dlg->cboDSNList), (QStringList{QStringLiteral("Main2"), QStringLiteral("Main")}));
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main2"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login"));
    EXPECT_FALSE(session().link.sharedConn().isOpen());

    // A failed connection at Login gives the inputs back.
    user::type(dlg->txtUserName, kAdmin);
    user::type(dlg->txtPwd, kAdminPassword);
    prompt->answer(ui::vbOK, QStringLiteral("TestConnection: "));
    user::click(dlg->cmdOK);
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(dlg->cboDSNList->isEnabled());
    EXPECT_TRUE(dlg->cmdOK->isEnabled());

    // Blanks are refused as keys and when pasted.
    user::paste(dlg->txtUserName, QStringLiteral("  ann "));
    user::press(dlg->txtUserName, Qt::Key_Tab);
    EXPECT_EQ(dlg->txtUserName->text(), kAdmin);
    user::press(dlg->txtPwd, Qt::Key_End);
    user::press(dlg->txtPwd, Qt::Key_Space);
    EXPECT_EQ(dlg->txtPwd->text(), kAdminPassword);
}

EMBEDDED_ONLY(DataSourceList);

class ViewerLogin : public LoginTest {};

TEST_P(ViewerLogin, WorksOnAWritableCopyOfTheDiscDatabase) {
    windowhost::setEdition(windowhost::Edition::Viewer);
    const QString home = folders::programFolder();
    QDir().mkpath(home + QStringLiteral("/db"));
    QDir().mkpath(home + QStringLiteral("/Images"));
    const QString disc = home + QStringLiteral("/db/Mirl.db");
    {
        db::schema::BuildOptions options;
        options.adminPasswordHash = core::hashPassword(kAdminPassword);
        db::Connection c;
        db::schema::createEmbedded(c, disc, options);
        c.exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN \"CLIENT\" varchar(50)"));
    }
    QFile::setPermissions(disc, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QByteArray discSum = checksum(disc);
    writeStore(); // its entry's strings are ignored by the viewer

    // No remembered source: the only one is chosen.
    auto dlg = openDialog();
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));
    const QString copy = folders::privateTemp() + QStringLiteral("/mvwtemp.db");
    ASSERT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo(copy).isWritable());
    EXPECT_EQ(session().link.sharedConn().databaseName(), copy);
    EXPECT_EQ(session().link.ImageStoragePath, home + QStringLiteral("/Images/"));

    // Every examination starts again from the disc, on a closed connection.
    session().link.sharedConn().exec(QStringLiteral("INSERT INTO tblGrp (GrpName) VALUES ('scratch')"));
    user::choose(dlg->cboDSNList, QStringLiteral("Main"));
    EXPECT_EQ(session()
                  .link.sharedConn()
                  .scalar(QStringLiteral("SELECT count(*) FROM tblGrp WHERE GrpName='scratch'"))
                  .toInt(),
              0);

    login(*dlg, {kAdmin, kAdminPassword});
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(session().link.sharedConn().databaseName(), copy);
    // The viewer writes no log-in row; the disc is untouched.
    EXPECT_EQ(session().link.sharedConn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory")).toInt(), 0);
    EXPECT_EQ(QFileInfo(disc).permissions() & QFileDevice::WriteOwner, QFileDevice::Permissions());
    EXPECT_EQ(discSum, checksum(disc));
    EXPECT_TRUE(events.contains(QStringLiteral("load frmSearch")));
    for (const QString& e : events)
        EXPECT_FALSE(e.startsWith(QLatin1String("exec "))) << e.toStdString();
}

EMBEDDED_ONLY(ViewerLogin);

class DatabaseAccess : public LoginTest {};

// The database file in a folder shared with the group is fitted to it at a
// log-in; one with a second name (a private file linked there) keeps its
// mode, and the log-in goes on with a box that says so.
TEST_P(DatabaseAccess, ALogInLeavesADatabaseFileWithASecondNameAsItIs) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    const QString file = db::ConnectionString(connectionString()).embeddedFile();
    const QByteArray folder = QFile::encodeName(QFileInfo(file).path());
    ASSERT_EQ(::chmod(folder.constData(), 02770), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    const QString second = freshDir(QStringLiteral("private")) + QStringLiteral("/own.db");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
    const auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return QString::number(st.st_mode & 07777, 8);
    };

    auto dlg = openDialog();
    prompt->answer(ui::vbOK, QStringLiteral("The database file %1 has other names besides this one (a hard link), "
                                            "so its access was left as it is.")
                                 .arg(file));
    login(*dlg, {kAdmin, kAdminPassword});
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(mode(), QStringLiteral("600"));

    // With one name it is the folder's group's again at the next log-in.
    ASSERT_EQ(::unlink(QFile::encodeName(second).constData()), 0);
    dlg = openDialog();
    login(*dlg, {kAdmin, kAdminPassword});
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(mode(), QStringLiteral("660"));
}

EMBEDDED_ONLY(DatabaseAccess);

class AdminPanel : public LoginTest {
protected:
    QString storedAdminScreen() {
        return settings::Registry::get(settings::Hive::LocalMachine,
                                       QStringLiteral("Software\\Mirl 2004\\DataSettings"),
                                       QStringLiteral("AdminScreen"));
    }
};

TEST_P(AdminPanel, ButtonsOpenTheirDialogsAndClosingStoresTheCheckBox) {
    registry.addWindow(QStringLiteral("frmBOptions"),
                       [](windowhost::WindowContext&) -> QWidget* { return new QDialog; });
    {
        shell::frmAdmin panel(ctx());
        EXPECT_TRUE(session().rights.AdminPanelOpen);
        EXPECT_EQ(panel.windowTitle(), QStringLiteral("Administrative Settings"));
        panel.show();
        EXPECT_EQ(test::cutTitle(panel), QString());
        QStringList visible;
        for (QPushButton* b : panel.findChildren<QPushButton*>())
            if (b->isVisibleTo(&panel)) visible << b->text();
        EXPECT_EQ(visible,
                  (QStringList{QStringLiteral("Archive Path..."), QStringLiteral("Bates Stamp Settings..."),
                               QStringLiteral("Job Setup..."), QStringLiteral("MFD Shared Path..."),
                               QStringLiteral("Field Manager...")}));
        EXPECT_FALSE(panel.Check1->isChecked());

        ScriptedModal modal;
        modal.then(QString(), [this](QDialog& d) {
            events << QStringLiteral("owner ") +
                          (d.parentWidget() ? d.parentWidget()->objectName() : QStringLiteral("none"));
            user::pressEscape(&d);
        });
        user::click(panel.cmdBATES);
        user::click(panel.cmdArchive); // not part of this build: nothing shows
        EXPECT_EQ(events, QStringList{QStringLiteral("owner frmAdmin")});

        user::click(panel.Check1);
        user::pressEscape(&panel);
        EXPECT_FALSE(session().rights.AdminPanelOpen);
        EXPECT_EQ(session().settings.AdminScreen, QStringLiteral("1"));
        EXPECT_EQ(storedAdminScreen(), QStringLiteral("1"));
    }

    // Unloaded by the main window (as at log-out), with the box clear.
    registry.addWindow(QStringLiteral("frmAdmin"),
                       [](windowhost::WindowContext& c) -> QWidget* { return new shell::frmAdmin(c); });
    ASSERT_NE(main().LoadWindow(QStringLiteral("frmAdmin")), nullptr);
    EXPECT_TRUE(session().rights.AdminPanelOpen);
    EXPECT_TRUE(main().UnloadWindow(QStringLiteral("frmAdmin")));
    EXPECT_FALSE(session().rights.AdminPanelOpen);
    EXPECT_EQ(storedAdminScreen(), QStringLiteral("0"));
}

EMBEDDED_ONLY(AdminPanel);

class RetiredForms : public LoginTest {};

TEST_P(RetiredForms, OdbcListingFillsTheDataSourceList) {
    useOdbcSources("[Archive]\nDescription=Old archive\nDriver=PostgreSQL Unicode\n",
                   "[Scans]\nDriver=PostgreSQL Unicode\n");
    buildDatabase();
    writeStore();
    auto dlg = openDialog();
    dlg->GetDSNsAndDriversZZZZZZZZZ();
    QStringList names = listed(dlg->cboDSNList);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names.last(), QString()); // the closing empty entry
    names.removeLast();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Archive"), QStringLiteral("Scans")}));
    EXPECT_EQ(dlg->cboDSNList->currentIndex(), 0);
}

namespace {
class ServerOwner final : public shell::DBServerOwner {
public:
    QString server;
    db::Connection conn;
    QString serverName() const override { return server; }
    db::Connection& SQLServer() override { return conn; }
};
} // namespace

TEST_P(RetiredForms, ServerLogInConnectsOrSaysWhy) {
    ServerOwner owner;
    owner.server = freshDir(QStringLiteral("no-server")) + QStringLiteral("/missing");
    shell::frmDBServer form(owner);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Connect"));

    user::click(form.optSQL);
    user::type(form.txtLoginID, QStringLiteral("sa"));
    user::click(form.optNT);
    EXPECT_FALSE(form.txtLoginID->isEnabled());
    EXPECT_TRUE(form.txtLoginID->text().isEmpty());
    user::click(form.optSQL);
    EXPECT_TRUE(form.txtPwd->isEnabled());

    // Nothing listens there.
    user::type(form.txtLoginID, QStringLiteral("sa"));
    prompt->answer(ui::vbOK, QStringLiteral("ConnectServer: "))
        .answer(
            ui::vbOK,
            QStringLiteral("Connection to ") + owner.server +
                QStringLiteral(" Failed. Make sure the User Name, Password and Server Address are correct."));
    user::click(form.cmdConnect);
    EXPECT_FALSE(owner.isConnected);

    // A value cannot smuggle keys into the connection string.
    user::type(form.txtLoginID, QStringLiteral("sa;Database=other"));
    prompt->answer(ui::vbOK, QStringLiteral("cannot be used"))
        .answer(ui::vbOK, QStringLiteral("Connection to "));
    user::click(form.cmdConnect);
    EXPECT_FALSE(owner.isConnected);
}

EMBEDDED_ONLY(RetiredForms);

class RetiredServerForm : public LoginTest {};

TEST_P(RetiredServerForm, ServerLogInConnectsToTheServer) {
    // The test server's socket folder is the server (the set-up has made
    // sure there is one); the form needs no database of the test's own.
    const db::ConnectionString cs(qEnvironmentVariable("MIRL_TEST_PG"));
    ServerOwner owner;
    owner.server = cs.value(QStringLiteral("Servername"));
    shell::frmDBServer form(owner);
    user::click(form.optSQL);
    user::type(form.txtLoginID, cs.value(QStringLiteral("Username")));
    user::click(form.cmdConnect);
    EXPECT_TRUE(owner.isConnected);
    EXPECT_TRUE(owner.conn.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Db, RetiredServerForm, ::testing::Values(DbKind::PostgreSQL), dbKindName);

} // namespace mirl::test
