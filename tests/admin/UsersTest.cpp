// User accounts through the console's commands and the user dialog, on both
// database kinds.

#include "tests/admin/AdminEnv.h"

#include "admin/ConsoleList.h"
#include "admin/frmUser.h"
#include "core/PasswordHash.h"
#include "platform/db/Recordset.h"
#include "tests/support/TextFit.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::test {
namespace {

struct Entry {
    QString name, full, desc, pwd, confirm;
};

void fill(admin::frmUser& u, const Entry& e) {
    const auto put = [](QLineEdit* box, const QString& text) {
        box->selectAll();
        box->insert(text); // as typed or pasted
    };
    put(u.txtUserName, e.name);
    put(u.txtFullName, e.full);
    put(u.txtDesc, e.desc);
    put(u.txtPwd, e.pwd);
    put(u.txtConfirmPwd, e.confirm);
}

admin::frmUser& user(QDialog& d) {
    return dynamic_cast<admin::frmUser&>(d);
}

} // namespace

class Users : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
        pressNode(QStringLiteral("Users"));
    }
    QString stored(const QString& name, const char* column) {
        return conn()
            .scalar(QStringLiteral("select %1 from tbluser where username=?").arg(QLatin1String(column)), {name})
            .toString();
    }
    int staff = 0;
};

TEST_P(Users, NewAccountsOneAfterAnother) {
    dialogs.push_back([&](QDialog& d) {
        admin::frmUser& u = user(d);
        EXPECT_EQ(u.windowTitle(), QStringLiteral("User..."));
        EXPECT_FALSE(u.cmdCreate->isEnabled());
        // Groups by name, then the empty entry; none chosen.
        ASSERT_EQ(u.cboMemOf->count(), 3);
        EXPECT_EQ(u.cboMemOf->itemText(0), QStringLiteral("Administrators"));
        EXPECT_EQ(u.cboMemOf->itemText(2), QString());
        EXPECT_EQ(u.cboMemOf->currentIndex(), -1);

        fill(u, {"o'neil", "Pat O'Neil", "Clerk's desk", "Pa55'word", "Pa55'word"});
        u.cboMemOf->setCurrentIndex(u.cboMemOf->findText(QStringLiteral("Staff")));
        u.chkDisabled->setChecked(true);
        EXPECT_TRUE(u.cmdCreate->isEnabled());
        u.cmdCreateClick();
        // Emptied for the next account.
        EXPECT_TRUE(u.txtUserName->text().isEmpty());
        EXPECT_FALSE(u.cmdCreate->isEnabled());
        EXPECT_TRUE(u.Label6->isHidden());

        fill(u, {"second", "Second", "", "pw2", "pw2"});
        u.cboMemOf->setCurrentIndex(u.cboMemOf->count() - 1); // the empty entry
        u.cmdCreateClick();
        u.cmdCloseClick();
    });
    console().mnuNewUser->trigger();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(session().NewRecord);

    EXPECT_EQ(rows(QStringLiteral("select username, fullname, userdesc, grpid, acctstat, os from tbluser "
                                  "where username <> ? order by username"),
                   {kAdmin}),
              (QStringList{QStringLiteral("o'neil|Pat O'Neil|Clerk's desk|%1|0|W").arg(staff),
                           QStringLiteral("second|Second||0|1|W")}));
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("Pa55'word"), stored(QStringLiteral("o'neil"), "pwd")));
    EXPECT_FALSE(conn().scalar(QStringLiteral("select createdate from tbluser where username='second'")).isNull());
    EXPECT_GE(row(QStringLiteral("second")), 0);
}

TEST_P(Users, EntriesAreCheckedBeforeASave) {
    addUser(conn(), QStringLiteral("Taken"), QStringLiteral("T"), QStringLiteral("pw"), staff, 1);
    const struct {
        Entry entry;
        const char* text;
        const char* title;
    } cases[] = {
        {{"", "F", "", "p", "p"}, "User Name is required.", "User Name"},
        {{"n", "", "", "p", "p"}, "Full Name is required.", "Full Name"},
        {{"n", "F", "", "", "p"}, "Password is requred.", "Password"},
        {{"n", "F", "", "p", ""}, "Confirm Password is required.", "Confirm Password"},
        {{"n", "F", "", "p", "P"}, "The Password was not correctly confirmed.", "Password"},
        {{"taken", "F", "", "p", "p"}, "User already exists. Please enter a different name.", "User Name"},
    };
    dialogs.push_back([&](QDialog& d) {
        admin::frmUser& u = user(d);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            fill(u, c.entry);
            prompt->answer(ui::vbOK, QLatin1String(c.text));
            u.cmdCreateClick();
            ASSERT_FALSE(prompt->boxes().isEmpty());
            EXPECT_EQ(prompt->boxes().last().title, QLatin1String(c.title));
        }
        // Blanks cannot be typed or pasted into a name or a password.
        u.txtUserName->clear();
        u.txtUserName->insert(QStringLiteral("two words"));
        EXPECT_TRUE(u.txtUserName->text().isEmpty());
        u.txtPwd->clear();
        u.txtPwd->insert(QStringLiteral(" pw "));
        EXPECT_TRUE(u.txtPwd->text().isEmpty());
        u.cmdCloseClick();
    });
    console().mnuNewUser->trigger();
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser")).toInt(), 2);
}

TEST_P(Users, EditKeepsThePasswordUnlessItIsRetyped) {
    const QString longPwd = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"); // 32 characters
    addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), longPwd, staff, 2);
    addUser(conn(), QStringLiteral("Bob"), QStringLiteral("Bob"), QStringLiteral("pw"), staff, 1);
    console().RefreshList(QString());
    const QString hash = stored(QStringLiteral("ann"), "pwd");

    const auto edit = [&](const std::function<void(admin::frmUser&)>& step) {
        pressEntry(row(QStringLiteral("ann")));
        dialogs.push_back([&](QDialog& d) { step(user(d)); });
        console().mnuEditUser->trigger();
        EXPECT_TRUE(dialogs.empty());
    };
    // An unrelated change leaves the stored hash exactly as it was.
    edit([&](admin::frmUser& u) {
        EXPECT_EQ(u.txtUserName->text(), QStringLiteral("ann"));
        EXPECT_TRUE(u.chkDisabled->isChecked()); // state 2 reads as disabled
        EXPECT_EQ(u.cboMemOf->currentText(), QStringLiteral("Staff"));
        EXPECT_NE(u.txtPwd->text(), hash);
        u.txtFullName->setText(QStringLiteral("Ann Other"));
        u.cmdCreateClick();
    });
    EXPECT_EQ(stored(QStringLiteral("ann"), "pwd"), hash);
    EXPECT_EQ(stored(QStringLiteral("ann"), "fullname"), QStringLiteral("Ann Other"));
    EXPECT_EQ(stored(QStringLiteral("ann"), "acctstat"), QStringLiteral("0"));
    EXPECT_EQ(console().selectedEntry(), row(QStringLiteral("ann")));
    EXPECT_TRUE(core::verifyPassword(longPwd, hash));

    // Retyping only the password box is not confirmed.
    edit([&](admin::frmUser& u) {
        u.txtPwd->selectAll();
        u.txtPwd->insert(QStringLiteral("newpass"));
        prompt->answer(ui::vbOK, QStringLiteral("not correctly confirmed"));
        u.cmdCreateClick();
        u.cmdCloseClick();
    });
    EXPECT_EQ(stored(QStringLiteral("ann"), "pwd"), hash);

    // Renaming to a name another account holds, in any letter case, is refused.
    edit([&](admin::frmUser& u) {
        u.txtUserName->setText(QStringLiteral("BOB"));
        prompt->answer(ui::vbOK, QStringLiteral("User already exists. Please enter a different name."));
        u.cmdCreateClick();
        u.cmdCloseClick();
    });
    EXPECT_EQ(stored(QStringLiteral("ann"), "username"), QStringLiteral("ann"));

    // A pasted password in both boxes is the new password, hashed.
    edit([&](admin::frmUser& u) {
        QGuiApplication::clipboard()->setText(QStringLiteral("Fresh1"));
        u.txtPwd->selectAll();
        u.txtPwd->paste();
        u.txtConfirmPwd->selectAll();
        u.txtConfirmPwd->insert(QStringLiteral("Fresh1"));
        u.chkDisabled->setChecked(false);
        u.cmdCreateClick();
    });
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("Fresh1"), stored(QStringLiteral("ann"), "pwd")));
    EXPECT_EQ(stored(QStringLiteral("ann"), "acctstat"), QStringLiteral("1"));
}

TEST_P(Users, DeleteRemovesTheSelectedAccountsButNeverTheLastAdministrator) {
    const int admins =
        conn().scalar(QStringLiteral("select grpid from tblgrp where grpname='Administrators'")).toInt();
    const int a = addUser(conn(), QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("pw"), staff, 1);
    addUser(conn(), QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("pw"), staff, 1);
    const int boss = addUser(conn(), QStringLiteral("boss"), QStringLiteral("B"), QStringLiteral("pw"), admins, 1);
    console().RefreshList(QString());
    admin::frmManager& c = console();

    // One's own account.
    pressEntry(row(kAdmin));
    prompt->answer(ui::vbYes, QStringLiteral("Are you sure you want to delete the selected user(s)?"))
        .answer(ui::vbOK, QStringLiteral("your own account"));
    c.mnuDelUser->trigger();

    // Two accounts at once, in one transaction; No first changes nothing.
    c.lvw1->selectionModel()->clearSelection();
    for (const QString& n : {QStringLiteral("a1"), QStringLiteral("a2")})
        c.lvw1->selectionModel()->select(c.lvw1->model()->index(row(n), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    prompt->answer(ui::vbNo);
    c.mnuDelUser->trigger();
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser")).toInt(), 4);
    prompt->answer(ui::vbYes);
    c.mnuDelUser->trigger();
    EXPECT_EQ(rows(QStringLiteral("select username from tbluser order by username")),
              (QStringList{"boss", kAdmin}));
    EXPECT_EQ(c.listCount(), 2);
    Q_UNUSED(a);

    // With the logged-in account gone from the administrators, the other one is the last.
    conn().exec(QStringLiteral("update tbluser set grpid=? where userid=?"), {staff, adminID()});
    c.RefreshList(QString());
    pressEntry(row(QStringLiteral("boss")));
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("last active administrator"));
    c.mnuDelUser->trigger();
    EXPECT_FALSE(conn().scalar(QStringLiteral("select userid from tbluser where userid=?"), {boss}).isNull());
}

TEST_P(Users, DialogTextsFit) {
    expectTextsFit([&] {
        auto* d = new admin::frmUser(session(), nullptr);
        console().PopulateList(*d, 0);
        return d;
    });
}

MIRL_DB_TEST_SUITE(Users);

} // namespace mirl::test
