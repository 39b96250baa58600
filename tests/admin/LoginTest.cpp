// The administration program's log-in on both database kinds: who is let in,
// what is refused with which box, and what is recorded only after the
// administration right has been checked.

#include "tests/admin/AdminEnv.h"

#include "admin/frmODBCLogon.h"
#include "cipher/PassPhrase.h"
#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "platform/settings/Registry.h"
#include "platform/ui/WorkAside.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::test {
namespace {

// Drives the administration log-in dialog on each database kind and checks who gets in, which box
// each refusal shows, and what is written only after an accepted log-in. The helpers read values
// under kRoot and type into the dialog. The AdminLogin fixture writes the data-source store before
// each test, so the dialog has a source to list. open() builds a fresh dialog on the fixture's
// session, and history() reads tblhistory rows as pipe-joined text. Each step types, clicks OK,
// then calls ui::finishAsides() so deferred work is done before the assertions read its results.
const QString kRoot = QStringLiteral("Software\\Mirl 2004\\");

// Joins kRoot and the key and reads the named value from that hive; for example "DataSettings"
// becomes Software\Mirl 2004\DataSettings.
QString setting(settings::Hive hive, const char* key, const char* name) {
    return settings::Registry::get(hive, kRoot + QLatin1String(key), QLatin1String(name));
}
// Checks only presence, for values that must not have been written at all, such as the name
// without the A suffix or anything after a refusal.
bool settingExists(settings::Hive hive, const char* key, const char* name) {
    return settings::Registry::exists(hive, kRoot + QLatin1String(key), QLatin1String(name));
}

// Check1 is clicked only when its state differs from remember, so repeated calls set it rather
// than flip it; the default false unchecks a box that an earlier call checked.
void type(admin::frmODBCLogon& dlg, const QString& name, const QString& password, bool remember = false) {
    user::type(dlg.txtUserName, name);
    user::type(dlg.txtPwd, password);
    if (dlg.Check1->isChecked() != remember) clickBox(dlg.Check1);
}

// Selects a source by its listed text; the connection-failure test uses it to move from Broken to
// Main in the same dialog.
void chooseLogonSource(admin::frmODBCLogon& dlg, const QString& name) {
    pick(dlg.cboDSNList, name);
}

} // namespace

class AdminLogin : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        // Stops early when the base setup skipped or failed fatally, so writeStore runs only in a
        // prepared environment.
        if (IsSkipped() || HasFatalFailure()) return;
        writeStore();
    }
    // Each call builds a new dialog on the same session, so a second open() sees what the first
    // log-in saved; the remembered-log-in check relies on this.
    std::unique_ptr<admin::frmODBCLogon> open() { return std::make_unique<admin::frmODBCLogon>(session()); }
    // Ordered by histid, so rows compare in the order they were inserted; the expected text shows
    // the user name in the first field.
    QStringList history() { return rows(QStringLiteral("select userid, funct, mainid, docid from tblhistory order by histid")); }
};

TEST_P(AdminLogin, AdministratorIsLetInAndTheLogInRecorded) {
    auto dlg = open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login"));
    // The only data source is chosen already.
    EXPECT_EQ(dlg->cboDSNList->count(), 1);
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));
    // With both boxes empty OK is off; it turns on once a name and password are typed.
    EXPECT_FALSE(dlg->cmdOK->isEnabled());
    type(*dlg, kAdmin, kAdminPassword, true);
    ASSERT_TRUE(dlg->cmdOK->isEnabled());
    user::click(dlg->cmdOK);
    // The click's deferred work must finish before the result, the session and the history are
    // read.
    ui::finishAsides();

    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(session().settings.LoginUserName, kAdmin);
    EXPECT_EQ(session().rights.CurrentUserID, adminID());
    EXPECT_FALSE(session().rights.StationID.isEmpty());
    // Exactly one row, with mainid and docid both 0, since the log-in concerns no folder or
    // document.
    EXPECT_EQ(history(), QStringList{kAdmin + QStringLiteral("|Desktop Client - Admin Module Log In|0|0")});
    // The nine values, under the program's own names below the full edition's key.
    using settings::Hive;
    EXPECT_EQ(setting(Hive::LocalMachine, "DataSettings", "DataSourceA"), QStringLiteral("Main"));
    EXPECT_EQ(setting(Hive::CurrentUser, "DataSettings", "LoginUserNameA"), kAdmin);
    // Compared with encipherStored of the typed password, so the plain password must not appear in
    // this value.
    EXPECT_EQ(setting(Hive::CurrentUser, "DataSettings", "LoginPasswordA"), cipher::encipherStored(kAdminPassword));
    EXPECT_EQ(setting(Hive::CurrentUser, "DataSettings", "RememberUserA"), QStringLiteral("1"));
    EXPECT_EQ(setting(Hive::CurrentUser, "FormSize", "AdminWidth"), QStringLiteral("11565"));
    EXPECT_EQ(setting(Hive::CurrentUser, "FormSize", "AdminSplitterLeft"), QStringLiteral("5730"));
    // Only the A-suffixed names may carry this program's log-in; the unsuffixed name must stay
    // unwritten.
    EXPECT_FALSE(settingExists(Hive::CurrentUser, "DataSettings", "LoginUserName"));

    // The next start fills the remembered log-in, and it works untouched.
    session().link.SharedConn->close();
    auto again = open();
    EXPECT_EQ(again->cboDSNList->currentText(), QStringLiteral("Main"));
    EXPECT_EQ(again->txtUserName->text(), kAdmin);
    EXPECT_TRUE(again->Check1->isChecked());
    EXPECT_TRUE(again->cmdOK->isEnabled());
    // Enter in the password box accepts just as OK does, and the remembered password is not
    // retyped.
    user::pressEnter(again->txtPwd);
    ui::finishAsides();
    EXPECT_EQ(again->result(), QDialog::Accepted);
}

// Each case is tried twice with the same text, and its box is queued with prompt->answer before
// each click. The title separates three kinds of refusal: Login... for a wrong name or password,
// including quoted input; Access Denied! for account states 0 and 2; and Login for a valid account
// without the administration right.
TEST_P(AdminLogin, RefusalsShowTheirBoxAndRecordNothing) {
    // Staff has scan only, so clerk passes the password check but fails the administration right.
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    const int admins = conn().scalar(QStringLiteral("select grpid from tblgrp where grpname='Administrators'")).toInt();
    addUser(conn(), QStringLiteral("clerk"), QStringLiteral("Clerk"), QStringLiteral("pw1"), staff, 1);
    // The last argument is the account state; gone (0) and odd (2) both get the disabled box, so
    // among these accounts only state 1 counts as active.
    addUser(conn(), QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("pw2"), admins, 0);
    addUser(conn(), QStringLiteral("odd"), QStringLiteral("Odd"), QStringLiteral("pw3"), admins, 2);
    // Group 0 matches no group row, so nogroup has no rights and is denied like clerk.
    addUser(conn(), QStringLiteral("nogroup"), QStringLiteral("None"), QStringLiteral("pw4"), 0, 1);

    const QString invalid = QStringLiteral("Invalid UserName and/or Password. Please try again.");
    const QString disabled =
        QStringLiteral("This account has been disabled. Please ask your Administrator for assistant.");
    const QString denied =
        QStringLiteral("Access Denied. You do not have Administrative priviledge to perform this operation.");
    const struct {
        QString user, password, text, title;
    } cases[] = {
        {kAdmin, QStringLiteral("wrong"), invalid, QStringLiteral("Login...")},
        {QStringLiteral("nobody"), kAdminPassword, invalid, QStringLiteral("Login...")},
        {kAdmin + QStringLiteral("'--"), QStringLiteral("x"), invalid, QStringLiteral("Login...")},
        {QStringLiteral("'or'1'='1"), QStringLiteral("'or'1'='1"), invalid, QStringLiteral("Login...")},
        {kAdmin, QStringLiteral("'or(username='mirluser')and''='"), invalid, QStringLiteral("Login...")},
        {QStringLiteral("gone"), QStringLiteral("pw2"), disabled, QStringLiteral("Access Denied!")},
        {QStringLiteral("odd"), QStringLiteral("pw3"), disabled, QStringLiteral("Access Denied!")},
        {QStringLiteral("clerk"), QStringLiteral("pw1"), denied, QStringLiteral("Login")},
        {QStringLiteral("nogroup"), QStringLiteral("pw4"), denied, QStringLiteral("Login")},
    };
    auto dlg = open();
    chooseLogonSource(*dlg, QStringLiteral("Main"));
    // The cases whose name or password looks like SQL must be matched as plain text, so they
    // expect the same invalid box as a wrong password.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.toStdString() + " / " + c.password.toStdString());
        type(*dlg, c.user, c.password, true);
        // A second press without retyping checks the same typed text again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The answer is queued before the click; title and icon are then checked on the last
            // recorded box.
            prompt->answer(ui::vbOK, c.text);
            user::click(dlg->cmdOK);
            ui::finishAsides();
            ASSERT_FALSE(prompt->boxes().isEmpty());
            EXPECT_EQ(prompt->boxes().last().title, c.title);
            EXPECT_EQ(ui::iconOf(prompt->boxes().last().style), int(ui::vbExclamation));
            // After each refusal the dialog stays open and editable, so the user can try again.
            EXPECT_NE(dlg->result(), QDialog::Accepted);
            EXPECT_TRUE(dlg->txtUserName->isEnabled());
        }
    }
    // After a refusal, correcting only the name checks the password as typed.
    type(*dlg, QStringLiteral("nobody"), QStringLiteral("pw1"));
    prompt->answer(ui::vbOK, invalid);
    user::click(dlg->cmdOK);
    ui::finishAsides();
    // Only the name is retyped. pw1 is still in the password box and is clerk's password, so the
    // check reaches the right test and gives the denied box; this shows the password box kept its
    // text.
    user::type(dlg->txtUserName, QStringLiteral("clerk"));
    prompt->answer(ui::vbOK, denied);
    user::click(dlg->cmdOK);
    ui::finishAsides();

    // Nothing was recorded for anybody refused, not even the non-administrator.
    EXPECT_TRUE(history().isEmpty());
    EXPECT_FALSE(settingExists(settings::Hive::CurrentUser, "DataSettings", "LoginUserNameA"));
    EXPECT_FALSE(settingExists(settings::Hive::LocalMachine, "DataSettings", "DataSourceA"));
}

// A row is written only when tbllogging has enabled 1 and loginout 1; the rows 1,0 and 0,1, the
// row 2,1 and an empty table all give none, so enabled must be exactly 1.
TEST_P(AdminLogin, HistoryRowOnlyUnderBothSwitches) {
    const struct {
        const char* row; // nullptr: no row
        int rows;
    } cases[] = {{"1, 1", 1}, {"1, 0", 0}, {"0, 1", 0}, {"2, 1", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row ? c.row : "no row");
        // Both tables are cleared in each case, so rows from an earlier case cannot be counted.
        conn().exec(QStringLiteral("delete from tbllogging"));
        conn().exec(QStringLiteral("delete from tblhistory"));
        if (c.row)
            conn().exec(QStringLiteral("insert into tbllogging (enabled, loginout) values (%1)").arg(QLatin1String(c.row)));
        auto dlg = open();
        chooseLogonSource(*dlg, QStringLiteral("Main"));
        type(*dlg, kAdmin, kAdminPassword);
        user::click(dlg->cmdOK);
        ui::finishAsides();
        ASSERT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(history().size(), c.rows);
        // Closing the console writes the log-out under the same rule.
        choose({"File", "Close"});
        EXPECT_EQ(rows(QStringLiteral("select funct from tblhistory where funct like '%Log Out'")).size(), c.rows);
        // Closing the console drops the shared connection before the next case.
        EXPECT_FALSE(session().link.SharedConn);
        resetConsole();
    }
}

// A source whose database cannot open shows a box starting with TestConnection: and leaves the
// list and OK enabled, so picking Main in the same dialog then logs in.
TEST_P(AdminLogin, ConnectionFailureLeavesTheDialogUsable) {
    core::DSNStore store(core::DSNStorePath());
    // Added to the store after the fixture's writeStore, so the next dialog lists Broken beside
    // Main.
    store.add({QStringLiteral("Broken"), QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.db"),
               QString(), QString()});
    auto dlg = open();
    chooseLogonSource(*dlg, QStringLiteral("Broken"));
    type(*dlg, kAdmin, kAdminPassword);
    prompt->answer(ui::vbOK, QStringLiteral("TestConnection: "));
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_TRUE(dlg->cboDSNList->isEnabled());
    EXPECT_TRUE(dlg->cmdOK->isEnabled());
    chooseLogonSource(*dlg, QStringLiteral("Main"));
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

// Runs the AdminLogin tests once for each database kind of the suite.
MIRL_DB_TEST_SUITE(AdminLogin);

} // namespace mirl::test
