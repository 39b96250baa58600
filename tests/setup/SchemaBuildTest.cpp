// SchemaBuild: the server list and how a server's name becomes a connection,
// the log-in dialog's rules, the passwords asked before anything is made,
// the missing driver, and the whole road against the test PostgreSQL
// server: a wrong password refused, the database list, Create.

#include "core/accounts/PasswordHash.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Schema.h"
#include "platform/ui/Prompt.h"
#include "setup/SchemaBuild/SchemaServer.h"
#include "setup/SchemaBuild/frmDbUtility.h"
#include "setup/SchemaBuild/frmPasswords.h"
#include "setup/SchemaBuild/frmServerLogin.h"
#include "tests/support/DbFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace mirl;
using setup::frmDbUtility;
using setup::frmPasswords;
using setup::frmServerLogin;
using test::ScriptedPrompt;
namespace user = test::user;

namespace {

// The prompt is declared before the window, so it is built first and outlives it; any box the
// window raises while the test runs is answered from its queue. The constructor body runs after
// both members exist, so the program title is set before Load or anything later is called.
struct Window {
    ScriptedPrompt prompt;
    frmDbUtility w;
    Window() { ui::setProgramTitle(setup::kSchemaBuildTitle); }
};

} // namespace

// serverFields trims what was typed and splits a trailing ":port" off a host or socket folder. A
// bare "::1" stays whole, and "[::1]:5432" loses its brackets. A name that matches a listed data
// source in any letter case becomes a DataSourceName carrying the list's spelling, so "head
// office" gives "Head Office".
TEST(SchemaBuild, ServerNamesBecomeConnections) {
    using Kind = db::ConnectionFields::Kind;
    // The one data source the typed names are matched against.
    const QStringList dsns{QStringLiteral("Head Office")};
    const struct {
        const char* typed;
        Kind kind;
        const char* server; // or the data source's name
        const char* port;
    } cases[] = {
        {"db.example", Kind::Server, "db.example", ""},
        {" db.example:5433 ", Kind::Server, "db.example", "5433"},
        {"/var/run/postgresql", Kind::Server, "/var/run/postgresql", ""},
        {"/tmp/sock:5433", Kind::Server, "/tmp/sock", "5433"},
        {"::1", Kind::Server, "::1", ""},
        {"[::1]:5432", Kind::Server, "::1", "5432"},
        {"head office", Kind::DataSourceName, "Head Office", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The user and password go in unchanged; only the user is checked below.
        const db::ConnectionFields f =
            setup::serverFields(QString::fromLatin1(c.typed), dsns, QStringLiteral("u"), QStringLiteral("p"));
        EXPECT_EQ(f.kind, c.kind);
        // Depending on the kind, the expected text is compared with either the server field or the
        // data source field.
        EXPECT_EQ(c.kind == Kind::Server ? f.server : f.dsn, QString::fromLatin1(c.server));
        EXPECT_EQ(f.port, QString::fromLatin1(c.port));
        EXPECT_EQ(f.user, QStringLiteral("u"));
    }

    // Local servers are found by their sockets.
    const QString sockets = test::freshDir(QStringLiteral("run"));
    // Empty files stand for the sockets; only the name pattern matters. The ".lock" file must not
    // be listed.
    for (const char* name : {".s.PGSQL.5432", ".s.PGSQL.5433", ".s.PGSQL.5432.lock"})
        QFile(sockets + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    // Data sources come first, then one entry per socket. Port 5432 gives the bare folder, and any
    // other port gives folder plus ":port", here ":5433".
    EXPECT_EQ(setup::listServers(dsns, sockets),
              (QStringList{QStringLiteral("Head Office"), sockets, sockets + QStringLiteral(":5433")}));
}

// With only SQLite3 reported, Load tells the user that the PostgreSQL driver is needed. It then
// disables everything but Cancel, and Cancel rejects the dialog.
TEST(SchemaBuild, WithoutTheDriverOnlyCancelIsLeft) {
    Window win;
    // listDrivers is replaced so the test does not depend on what the machine has registered.
    win.w.listDrivers = [] { return QStringList{QStringLiteral("SQLite3")}; };
    // The answer is queued before Load because the box is raised during Load.
    win.prompt.answer(ui::vbOK, QStringLiteral("In order to run the Schema Build Utiltity,"));
    win.w.Load();
    // boxes() keeps every box in the order shown; the first one here is the one raised by Load.
    EXPECT_EQ(win.prompt.boxes().first().style, ui::vbOKOnly | ui::vbInformation);
    EXPECT_EQ(win.prompt.boxes().first().title, QStringLiteral("Administration"));
    EXPECT_FALSE(win.w.Frame1->isEnabled());
    EXPECT_FALSE(win.w.cmdCreate->isEnabled());
    EXPECT_TRUE(win.w.cmdCancel->isEnabled());
    user::click(win.w.cmdCancel);
    EXPECT_EQ(win.w.result(), QDialog::Rejected);
}

TEST(SchemaBuild, ListsTheMachinesDataSources) {
    // The driver that scripts/test registers is the machine's own.
    EXPECT_TRUE(setup::postgresDriverInstalled(frmDbUtility().listDrivers()));
    Window win;
    win.w.listDataSources = [] { return QStringList{QStringLiteral("Head Office")}; };
    win.w.Load();
    // The data source leads the server list. The database list and Create stay disabled until a
    // server is connected.
    ASSERT_GE(win.w.cboServers->count(), 1);
    EXPECT_EQ(win.w.cboServers->itemText(0), QStringLiteral("Head Office"));
    EXPECT_EQ(win.w.cboType->currentText(), QStringLiteral("PostgreSQL"));
    EXPECT_TRUE(win.w.cboServers->isEnabled());
    EXPECT_FALSE(win.w.cboDB->isEnabled());
    EXPECT_FALSE(win.w.cmdCreate->isEnabled());
}

TEST(SchemaBuild, LogInDialogRules) {
    Window win;
    frmServerLogin login(win.w);
    // A fresh log-in dialog starts on optNT with both text boxes off, and Connect is already
    // usable.
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Connect"));
    EXPECT_TRUE(login.optNT->isChecked());
    EXPECT_FALSE(login.txtLoginID->isEnabled());
    EXPECT_FALSE(login.txtPwd->isEnabled());
    EXPECT_TRUE(login.cmdConnect->isEnabled());

    // optSQL enables the login box and holds Connect back until both a login and a password are
    // typed.
    user::click(login.optSQL);
    EXPECT_TRUE(login.txtLoginID->isEnabled());
    EXPECT_FALSE(login.cmdConnect->isEnabled());
    user::type(login.txtLoginID, QStringLiteral("  installer  "));
    EXPECT_FALSE(login.cmdConnect->isEnabled()); // a login without a password cannot be used
    user::type(login.txtPwd, QStringLiteral(" pass word "));
    EXPECT_TRUE(login.cmdConnect->isEnabled());
    // Leaving the password box by Tab makes the dialog tidy the login: surrounding blanks are cut
    // from it but not from the password.
    user::press(login.txtPwd, Qt::Key_Tab);
    EXPECT_EQ(login.txtLoginID->text(), QStringLiteral("installer"));
    EXPECT_EQ(login.txtPwd->text(), QStringLiteral(" pass word ")); // kept as typed

    // Nothing listens there: the failure is told and the dialog stays.
    win.w.cboServers->setEditText(test::freshDir() + QStringLiteral("/none"));
    win.prompt.answer(ui::vbOK, QStringLiteral("ConnectServer: "));
    user::click(login.cmdConnect);
    EXPECT_FALSE(win.w.isConnected);
    EXPECT_NE(login.result(), QDialog::Accepted);
    // The password has already been handed to the window even though the connection failed.
    EXPECT_EQ(win.w.Pwd, QStringLiteral(" pass word "));

    // Going back to optNT clears both boxes, and Cancel then leaves the window's Login and Pwd
    // empty.
    user::click(login.optNT);
    EXPECT_TRUE(login.txtLoginID->text().isEmpty());
    EXPECT_TRUE(login.txtPwd->text().isEmpty());
    EXPECT_TRUE(login.cmdConnect->isEnabled());
    user::click(login.cmdCancel);
    EXPECT_FALSE(win.w.isConnected);
    EXPECT_TRUE(win.w.Login.isEmpty());
    EXPECT_TRUE(win.w.Pwd.isEmpty());
}

TEST(SchemaBuild, ChoosingTheConnectedServerAgainAsksNothing) {
    Window win;
    win.w.Load();
    // The modal counts the dialogs shown and runs the handlers queued with then<>() as each one
    // opens.
    test::ScriptedModal modal;
    // Connected to the server the box shows.
    win.w.isConnected = true;
    win.w.cboServers->setEditText(QStringLiteral("db.example"));
    user::pressEnter(win.w.cboServers);
    EXPECT_EQ(modal.shown(), 0);

    // The handler is queued before Enter because the log-in dialog runs modally inside that key
    // press. Cancelling it leaves the window disconnected.
    modal.then<frmServerLogin>([](frmServerLogin& login) { user::click(login.cmdCancel); });
    user::type(win.w.cboServers, QStringLiteral("other.example"));
    user::pressEnter(win.w.cboServers);
    EXPECT_EQ(modal.shown(), 1);
    EXPECT_FALSE(win.w.isConnected);
    EXPECT_FALSE(win.w.cboDB->isEnabled());
}

TEST(SchemaBuild, PasswordsAreGivenTwiceAlike) {
    ScriptedPrompt prompt;
    // Passing both names shows both frames. OK is then refused in turn for a missing administrator
    // password, a confirmation that differs, and a missing login password.
    frmPasswords both(QStringLiteral("mirluser"), QStringLiteral("mirl_login"));
    EXPECT_FALSE(both.fraLogin->isHidden());
    prompt.answer(ui::vbOK, QStringLiteral("Please enter the administrator's password."));
    user::click(both.cmdOK);
    user::type(both.txtAdminPwd, QStringLiteral("adm"));
    // The trailing blank alone makes the two differ, so passwords are compared as typed. The
    // refusal empties only the confirmation box.
    user::type(both.txtAdminConfirm, QStringLiteral("adm "));
    prompt.answer(ui::vbOK, QStringLiteral("The two passwords differ."));
    user::click(both.cmdOK);
    EXPECT_TRUE(both.txtAdminConfirm->text().isEmpty());
    user::type(both.txtAdminConfirm, QStringLiteral("adm"));
    prompt.answer(ui::vbOK, QStringLiteral("Please enter the password of the login \"mirl_login\"."));
    user::click(both.cmdOK);
    user::type(both.txtLoginPwd, QStringLiteral("l"));
    user::type(both.txtLoginConfirm, QStringLiteral("l"));
    // Enter in the last confirmation box acts as OK.
    user::pressEnter(both.txtLoginConfirm);
    EXPECT_EQ(both.result(), QDialog::Accepted);
    EXPECT_EQ(both.adminPassword(), QStringLiteral("adm"));
    EXPECT_EQ(both.loginPassword(), QStringLiteral("l"));

    // The login exists already: only the administrator's password is asked.
    frmPasswords admin(QStringLiteral("mirluser"), QString());
    EXPECT_TRUE(admin.fraLogin->isHidden());
    EXPECT_FALSE(admin.fraAdmin->isHidden());
    user::type(admin.txtAdminPwd, QStringLiteral("x"));
    user::type(admin.txtAdminConfirm, QStringLiteral("x"));
    user::click(admin.cmdOK);
    EXPECT_EQ(admin.result(), QDialog::Accepted);
    EXPECT_TRUE(admin.loginPassword().isEmpty());

    // The administrator exists already: only the login's.
    frmPasswords login(QString(), QStringLiteral("mirl_login"));
    EXPECT_TRUE(login.fraAdmin->isHidden());
    user::type(login.txtLoginPwd, QStringLiteral("y"));
    user::type(login.txtLoginConfirm, QStringLiteral("y"));
    user::click(login.cmdOK);
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_TRUE(login.adminPassword().isEmpty());
}

TEST(SchemaBuild, WindowTextsFit) {
    // win supplies the prompt and the owner frmServerLogin needs. Each factory builds a fresh
    // window for expectTextsFit to measure.
    Window win;
    test::expectTextsFit([] {
        // The stub lists a PostgreSQL driver and no data sources, and Load runs so that the
        // window's texts are the ones the user sees.
        auto* w = new frmDbUtility;
        w->listDrivers = [] { return QStringList{QStringLiteral("PostgreSQL Unicode")}; };
        w->listDataSources = [] { return QStringList(); };
        w->Load();
        return w;
    });
    test::expectTextsFit([&] { return new frmServerLogin(win.w); });
    test::expectTextsFit([] { return new frmPasswords(QStringLiteral("mirluser"), QStringLiteral("mirluser")); });
}

// The whole road on the test server, as an installer with a login of its own.
using SchemaBuildServer = test::DbTest;

// The installer role gets the process id as a suffix, and so does the login role that Create is to
// make. Concurrent runs on the same server therefore never share names.
TEST_P(SchemaBuildServer, WrongPasswordRefusedThenCreateMakesTheSchema) {
    const QString suffix = QStringLiteral("%1").arg(QCoreApplication::applicationPid());
    const QString installer = QStringLiteral("mirl_installer_") + suffix;
    const QString loginRole = QStringLiteral("mirl_sb_login_") + suffix;
    // The password holds ';' and '}', which connection strings treat specially. The path from the
    // log-in dialog to a working connection is tried with them.
    const QString installerPassword = QStringLiteral("inst;all}er");
    conn().exec(conn()
                    .scalar(QStringLiteral("SELECT format('CREATE ROLE %I SUPERUSER LOGIN PASSWORD %L', ?::text, "
                                           "?::text)"),
                            {installer, installerPassword})
                    .toString());
    // Leave no role behind, whatever happens below.
    struct DropRoles {
        // The destructor runs when the test leaves its scope, including after a failed ASSERT. For
        // each role it reassigns and drops what the role owns, then drops the role. Each step's
        // exception is swallowed, so a role that was never made does not stop the next one.
        db::Connection& c;
        QStringList roles;
        ~DropRoles() {
            for (const QString& role : roles) {
                try {
                    c.exec(QStringLiteral("REASSIGN OWNED BY %1 TO CURRENT_USER").arg(role));
                    c.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
                    c.exec(QStringLiteral("DROP ROLE %1").arg(role));
                } catch (const std::exception&) {
                    // not made, or made by another run: nothing to drop
                }
            }
        }
    } dropRoles{conn(), {loginRole, installer}};
    // The fixture's Servername is what the user types as the server.
    const QString socket = db::ConnectionString(connectionString()).value(QStringLiteral("Servername"));
    const QString database = conn().databaseName();

    Window win;
    // LoginRole is set before Load so that Create makes this run's role and not a shared one.
    win.w.LoginRole = loginRole;
    win.w.Load();
    test::ScriptedModal modal;
    // The first attempt uses a wrong password. It must raise an exclamation box titled "Login" and
    // leave the dialog open. The right password, confirmed with Enter, then accepts it.
    modal.then<frmServerLogin>([&](frmServerLogin& login) {
        user::click(login.optSQL);
        user::type(login.txtLoginID, installer);
        user::type(login.txtPwd, QStringLiteral("wrong"));
        win.prompt.answer(ui::vbOK, QStringLiteral("Login in failed for user '") + installer + QLatin1Char('\''));
        user::click(login.cmdConnect);
        EXPECT_TRUE(login.isVisible());
        EXPECT_FALSE(win.w.isConnected);
        const auto& box = win.prompt.boxes().last();
        EXPECT_EQ(box.title, QStringLiteral("Login"));
        EXPECT_EQ(box.style, ui::vbOKOnly | ui::vbExclamation);
        user::type(login.txtPwd, installerPassword);
        user::pressEnter(login.txtPwd);
        EXPECT_EQ(login.result(), QDialog::Accepted);
    });
    user::type(win.w.cboServers, socket);
    user::pressEnter(win.w.cboServers);
    ASSERT_EQ(modal.shown(), 1);
    ASSERT_TRUE(win.w.isConnected);
    EXPECT_TRUE(win.w.cboDB->isEnabled());
    // After connecting, the database list holds the fixture's database and "postgres" but not
    // "template0".
    QStringList listed;
    for (int i = 0; i < win.w.cboDB->count(); ++i)
        listed << win.w.cboDB->itemText(i);
    EXPECT_TRUE(listed.contains(database));
    EXPECT_TRUE(listed.contains(QStringLiteral("postgres")));
    EXPECT_FALSE(listed.contains(QStringLiteral("template0")));
    EXPECT_FALSE(win.w.cmdCreate->isEnabled());

    // Choosing a database is what enables Create.
    user::choose(win.w.cboDB, database);
    EXPECT_TRUE(win.w.cmdCreate->isEnabled());
    modal.then<frmPasswords>([](frmPasswords& p) {
        // The login frame shows because loginRole does not exist yet.
        EXPECT_FALSE(p.fraLogin->isHidden()); // the login is new
        for (QLineEdit* box : {p.txtAdminPwd, p.txtAdminConfirm})
            user::type(box, QStringLiteral("First admin"));
        for (QLineEdit* box : {p.txtLoginPwd, p.txtLoginConfirm})
            user::type(box, QStringLiteral("program's pw"));
        user::click(p.cmdOK);
        EXPECT_EQ(p.result(), QDialog::Accepted);
    });
    win.prompt.answer(ui::vbOK, QStringLiteral("Tables created successfully."));
    user::click(win.w.cmdCreate);
    EXPECT_EQ(win.prompt.boxes().last().style, ui::vbOKOnly | ui::vbInformation);
    EXPECT_EQ(win.w.result(), QDialog::Accepted); // the window is gone: the program ends

    // Create made the schema's 33 tables, put one seed row into each of these, and left tblMain
    // empty.
    EXPECT_EQ(conn().tables().size(), 33);
    for (const char* t : {"tblBates", "tblSeq", "tblUser", "tblGrp", "tblPerm", "tblLogging"})
        EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))).toInt(), 1) << t;
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblMain")).toInt(), 0);
    // The stored Pwd of the seeded administrator must verify against the password typed in
    // frmPasswords.
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("First admin"),
                                     conn().scalar(QStringLiteral("SELECT Pwd FROM tblUser WHERE UserName = 'mirluser'"))
                                         .toString()));
    {
        // The programs' login connects with the password chosen.
        db::Connection program;
        // The new login opens its own connection and inserts a row. This shows it was made with
        // the password chosen and may write. The block closes that connection before the second
        // run.
        program.open(connectionStringAs(loginRole, QStringLiteral("program's pw")));
        program.insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {}, QStringLiteral("MainID"));
    }

    // Again on the same database: the login stays as it is, no seed row doubles.
    Window again;
    again.w.LoginRole = loginRole;
    again.w.Load();
    // Both accounts exist: no password is asked.
    modal.then<frmServerLogin>([&](frmServerLogin& login) {
        user::click(login.optSQL);
        user::type(login.txtLoginID, installer);
        user::type(login.txtPwd, installerPassword);
        user::click(login.cmdConnect);
    });
    user::type(again.w.cboServers, socket);
    user::pressEnter(again.w.cboServers);
    user::choose(again.w.cboDB, database);
    again.prompt.answer(ui::vbOK, QStringLiteral("Tables created successfully."));
    user::click(again.w.cmdCreate);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblSeq")).toInt(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblUser")).toInt(), 1);
}

// These tests run only on PostgreSQL; dbKindName names the instance.
INSTANTIATE_TEST_SUITE_P(Db, SchemaBuildServer, ::testing::Values(test::DbKind::PostgreSQL), test::dbKindName);
