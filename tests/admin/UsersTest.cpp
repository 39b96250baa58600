// User accounts through the console's commands and the user dialog, on both
// database kinds.

#include "tests/admin/AdminEnv.h"

#include "admin/ConsoleList.h"
#include "admin/frmAuth.h"
#include "admin/frmGroup.h"
#include "admin/frmUser.h"
#include "core/Session.h"
#include "core/accounts/PasswordHash.h"
#include "platform/db/Recordset.h"
#include "platform/directory/Directory.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/WorkAside.h"
#include "shell/PasswordChange.h"
#include "tests/support/AccountStation.h"
#include "tests/support/LockScene.h"
#include "tests/support/TextFit.h"
#include "tests/support/WriterSeams.h"
#include "tests/support/directory/FakeDirectory.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>

namespace mirl::test {
namespace {

// Drives user accounts through the console's commands and frmUser on each database kind: creating,
// checking entries, editing, deleting, keeping an active administrator, and reporting a held
// database. Entry holds frmUser's five text boxes in dialog order, and fill retypes each one so an
// empty field really clears its box. The Users fixture logs in as administrator, adds a scan-only
// Staff group and selects the Users node. Scripts queued with modal->then run inside the modal
// dialog, and boxes are answered ahead with prompt->answer.
struct Entry {
    QString name, full, desc, pwd, confirm;
};

// Replaces the box's text by typing (an empty text deletes it).
void retype(QLineEdit* box, const QString& text) {
    user::type(box, text);
    // For an empty text, the Backspace sent to the focused box does the deleting.
    if (text.isEmpty()) user::pressHere(Qt::Key_Backspace);
}

// Retypes all five boxes, so a field left empty in the Entry clears what the previous case typed.
void fill(admin::frmUser& u, const Entry& e) {
    retype(u.txtUserName, e.name);
    retype(u.txtFullName, e.full);
    retype(u.txtDesc, e.desc);
    retype(u.txtPwd, e.pwd);
    retype(u.txtConfirmPwd, e.confirm);
}

admin::frmUser& account(QDialog& d) {
    return dynamic_cast<admin::frmUser&>(d);
}

} // namespace

class Users : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        // staff holds the new group's id; tests pass it to addUser as the grpid and put it in
        // expected rows.
        staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
        pressNode(QStringLiteral("Users"));
    }
    // The column name is pasted into the SQL text while the user name is bound, so callers pass a
    // literal column.
    QString stored(const QString& name, const char* column) {
        return conn()
            .scalar(QStringLiteral("select %1 from tbluser where username=?").arg(QLatin1String(column)), {name})
            .toString();
    }
    int staff = 0;
};

// Two accounts are made in one dialog: after a save the boxes empty and OK turns off for the next
// account, and the dialog is shown only once.
TEST_P(Users, NewAccountsOneAfterAnother) {
    modal->then("frmUser", [&](QDialog& d) {
        admin::frmUser& u = account(d);
        EXPECT_EQ(u.windowTitle(), QStringLiteral("User..."));
        EXPECT_FALSE(u.cmdCreate->isEnabled());
        // Groups by name, then the empty entry; none chosen.
        ASSERT_EQ(u.cboMemOf->count(), 3);
        EXPECT_EQ(u.cboMemOf->itemText(0), QStringLiteral("Administrators"));
        EXPECT_EQ(u.cboMemOf->itemText(2), QString());
        EXPECT_EQ(u.cboMemOf->currentIndex(), -1);

        // Apostrophes in every field check that quotes reach the table unchanged.
        fill(u, {"o'neil", "Pat O'Neil", "Clerk's desk", "Pa55'word", "Pa55'word"});
        pick(u.cboMemOf, QStringLiteral("Staff"));
        EXPECT_EQ(u.cboMemOf->currentText(), QStringLiteral("Staff"));
        // A checked Disabled box is stored as acctstat 0, as the expected row shows; the second
        // account, left enabled, gets 1.
        clickBox(u.chkDisabled);
        EXPECT_TRUE(u.cmdCreate->isEnabled());
        user::click(u.cmdCreate);
        ui::finishAsides();
        // Emptied for the next account.
        EXPECT_TRUE(u.txtUserName->text().isEmpty());
        EXPECT_FALSE(u.cmdCreate->isEnabled());
        EXPECT_TRUE(u.Label6->isHidden());

        fill(u, {"second", "Second", "", "pw2", "pw2"});
        // The empty entry stores grpid 0.
        pick(u.cboMemOf, QString());       // the empty entry
        user::pressEnter(u.txtConfirmPwd); // OK is the default button
        ui::finishAsides();
        user::click(u.cmdClose);
    });
    choose({"Edit", "Users", "New User"});
    EXPECT_EQ(modal->shown(), 1);
    EXPECT_FALSE(session().NewRecord);

    // Rows read username|fullname|userdesc|grpid|acctstat|os; both accounts get os W, and the
    // empty description stays empty.
    EXPECT_EQ(rows(QStringLiteral("select username, fullname, userdesc, grpid, acctstat, os from tbluser "
                                  "where username <> ? order by username"),
                   {kAdmin}),
              (QStringList{QStringLiteral("o'neil|Pat O'Neil|Clerk's desk|%1|0|W").arg(staff),
                           QStringLiteral("second|Second||0|1|W")}));
    // pwd holds a hash that verifyPassword accepts for the typed password, not the password
    // itself.
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("Pa55'word"), stored(QStringLiteral("o'neil"), "pwd")));
    EXPECT_FALSE(conn().scalar(QStringLiteral("select createdate from tbluser where username='second'")).isNull());
    // row() finds the new account in the console list.
    EXPECT_GE(row(QStringLiteral("second")), 0);
}

// Each case leaves one box wrong and expects that box's message and title; "taken" matches the
// existing "Taken" despite the letter case, so it counts as a duplicate.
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
    modal->then("frmUser", [&](QDialog& d) {
        admin::frmUser& u = account(d);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            fill(u, c.entry);
            prompt->answer(ui::vbOK, QLatin1String(c.text));
            // An empty box keeps OK off; its check still stands behind OK.
            const bool empty = c.entry.name.isEmpty() || c.entry.full.isEmpty() || c.entry.pwd.isEmpty() ||
                               c.entry.confirm.isEmpty();
            EXPECT_EQ(u.cmdCreate->isEnabled(), !empty);
            // With OK disabled, Validate is called directly to run the check a click would run,
            // and it must refuse.
            if (empty)
                EXPECT_FALSE(u.Validate());
            else
                user::click(u.cmdCreate);
            ui::finishAsides();
            ASSERT_FALSE(prompt->boxes().isEmpty());
            EXPECT_EQ(prompt->boxes().last().title, QLatin1String(c.title));
        }
        // Blanks never reach a name or a password, typed or pasted.
        retype(u.txtUserName, QStringLiteral("two words"));
        EXPECT_EQ(u.txtUserName->text(), QStringLiteral("twowords"));
        QGuiApplication::clipboard()->setText(QStringLiteral(" pw "));
        retype(u.txtPwd, QString());
        user::press(u.txtPwd, Qt::Key_V, Qt::ControlModifier);
        // A paste containing blanks is refused as a whole, so the box stays empty; typed blanks,
        // by contrast, are dropped one at a time, as "twowords" shows.
        EXPECT_TRUE(u.txtPwd->text().isEmpty());
        user::click(u.cmdClose);
    });
    choose({"Edit", "Users", "New User"});
    // Only the administrator and Taken remain, so no case saved an account.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser")).toInt(), 2);
}

TEST_P(Users, EditKeepsThePasswordUnlessItIsRetyped) {
    const QString longPwd = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345"); // 32 characters
    // State 2 is shown as disabled, and saving writes it back as 0.
    addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), longPwd, staff, 2);
    addUser(conn(), QStringLiteral("Bob"), QStringLiteral("Bob"), QStringLiteral("pw"), staff, 1);
    pressNode(QStringLiteral("Users"));
    const QString hash = stored(QStringLiteral("ann"), "pwd");

    // Each edit opens ann from the list's right-click menu and then requires that the queued
    // script has run.
    const auto edit = [&](const std::function<void(admin::frmUser&)>& step) {
        modal->then("frmUser", [&](QDialog& d) { step(account(d)); });
        user::chooseInPopup([&] { pressEntry(row(QStringLiteral("ann")), Qt::RightButton); },
                            {"Users", "Edit User"});
        EXPECT_FALSE(modal->pending());
    };
    // An unrelated change leaves the stored hash exactly as it was.
    edit([&](admin::frmUser& u) {
        EXPECT_EQ(u.txtUserName->text(), QStringLiteral("ann"));
        EXPECT_TRUE(u.chkDisabled->isChecked()); // state 2 reads as disabled
        EXPECT_EQ(u.cboMemOf->currentText(), QStringLiteral("Staff"));
        EXPECT_NE(u.txtPwd->text(), hash);
        retype(u.txtFullName, QStringLiteral("Ann Other"));
        user::click(u.cmdCreate);
        ui::finishAsides();
    });
    EXPECT_EQ(stored(QStringLiteral("ann"), "pwd"), hash);
    EXPECT_EQ(stored(QStringLiteral("ann"), "fullname"), QStringLiteral("Ann Other"));
    // acctstat goes from 2 to 0 because the checked Disabled box is stored as 0.
    EXPECT_EQ(stored(QStringLiteral("ann"), "acctstat"), QStringLiteral("0"));
    // After the save, the console keeps ann selected.
    EXPECT_EQ(console().selectedEntry(), row(QStringLiteral("ann")));
    EXPECT_TRUE(core::verifyPassword(longPwd, hash));

    // Retyping only the password box is not confirmed.
    edit([&](admin::frmUser& u) {
        retype(u.txtPwd, QStringLiteral("newpass"));
        // The queued text is only part of the box's message.
        prompt->answer(ui::vbOK, QStringLiteral("not correctly confirmed"));
        user::click(u.cmdCreate);
        ui::finishAsides();
        user::click(u.cmdClose);
    });
    EXPECT_EQ(stored(QStringLiteral("ann"), "pwd"), hash);

    // Renaming to a name another account holds, in any letter case, is refused.
    edit([&](admin::frmUser& u) {
        retype(u.txtUserName, QStringLiteral("BOB"));
        prompt->answer(ui::vbOK, QStringLiteral("User already exists. Please enter a different name."));
        user::click(u.cmdCreate);
        ui::finishAsides();
        user::click(u.cmdClose);
    });
    EXPECT_EQ(stored(QStringLiteral("ann"), "username"), QStringLiteral("ann"));

    // A pasted password in both boxes is the new password, hashed.
    edit([&](admin::frmUser& u) {
        QGuiApplication::clipboard()->setText(QStringLiteral("Fresh1"));
        // Ctrl+A selects the shown text, so the paste replaces it instead of adding to it.
        user::press(u.txtPwd, Qt::Key_A, Qt::ControlModifier);
        user::pressHere(Qt::Key_V, Qt::ControlModifier);
        retype(u.txtConfirmPwd, QStringLiteral("Fresh1"));
        // Unchecking Disabled stores acctstat 1, as checked below.
        clickBox(u.chkDisabled);
        user::click(u.cmdCreate);
        ui::finishAsides();
    });
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("Fresh1"), stored(QStringLiteral("ann"), "pwd")));
    EXPECT_EQ(stored(QStringLiteral("ann"), "acctstat"), QStringLiteral("1"));
}

// The logged-in account cannot delete itself; a1 and a2 go together after Yes; and boss, once the
// only administrator, is kept.
TEST_P(Users, DeleteRemovesTheSelectedAccountsButNeverTheLastAdministrator) {
    const int admins =
        conn().scalar(QStringLiteral("select grpid from tblgrp where grpname='Administrators'")).toInt();
    const int a = addUser(conn(), QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("pw"), staff, 1);
    addUser(conn(), QStringLiteral("a2"), QStringLiteral("A"), QStringLiteral("pw"), staff, 1);
    const int boss = addUser(conn(), QStringLiteral("boss"), QStringLiteral("B"), QStringLiteral("pw"), admins, 1);
    pressNode(QStringLiteral("Users"));
    admin::frmManager& c = console();

    // One's own account.
    prompt->answer(ui::vbYes, QStringLiteral("Are you sure you want to delete the selected user(s)?"))
        .answer(ui::vbOK, QStringLiteral("your own account"));
    user::chooseInPopup([&] { pressEntry(row(kAdmin), Qt::RightButton); }, {"Users", "Delete User(s)"});

    // Two accounts at once, in one transaction; No first changes nothing.
    pressEntry(row(QStringLiteral("a1")));
    // Ctrl+click adds a2 to a1, so one delete acts on two entries.
    user::click(c.lvw1, c.lvw1->model()->index(row(QStringLiteral("a2")), 0), Qt::ControlModifier);
    ASSERT_EQ(c.selectedEntries().size(), 2);
    // Answering No changes nothing: all four accounts remain.
    prompt->answer(ui::vbNo);
    choose({"Edit", "Users", "Delete User(s)"});
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser")).toInt(), 4);
    prompt->answer(ui::vbYes);
    choose({"Edit", "Users", "Delete User(s)"});
    EXPECT_EQ(rows(QStringLiteral("select username from tbluser order by username")),
              (QStringList{"boss", kAdmin}));
    EXPECT_EQ(c.listCount(), 2);
    Q_UNUSED(a);

    // With the logged-in account gone from the administrators, the other one is the last.
    conn().exec(QStringLiteral("update tbluser set grpid=? where userid=?"), {staff, adminID()});
    pressNode(QStringLiteral("Users"));
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("last active administrator"));
    user::chooseInPopup([&] { pressEntry(row(QStringLiteral("boss")), Qt::RightButton); },
                        {"Users", "Delete User(s)"});
    EXPECT_FALSE(conn().scalar(QStringLiteral("select userid from tbluser where userid=?"), {boss}).isNull());
}

// Each case tries a different way to leave no active administrator. A refused case must leave the
// account's grpid and acctstat and the group's doadmin as they were. Only the case with a second
// active administrator lets the disable through, which gives acctstat 0.
TEST_P(Users, NoEditLeavesTheSiteWithoutAnAdministrator) {
    const int admins =
        conn().scalar(QStringLiteral("select grpid from tblgrp where grpname='Administrators'")).toInt();
    // Reads one row: the logged-in account's grpid and acctstat, with the Administrators group's
    // doadmin.
    const auto state = [&] {
        return rows(QStringLiteral("select u.grpid, u.acctstat, p.doadmin from tbluser u, tblperm p "
                                   "where p.grpid=? and u.userid=?"),
                    {admins, adminID()});
    };
    const QStringList before = state();
    // The logged-in administrator's account, or the Administrators group,
    // opened from the console, changed, and OK pressed.
    const auto editAccount = [&](std::function<void(admin::frmUser&)> change) {
        // change is captured by value, so the closure stays valid when the cases table runs it
        // after editAccount has returned.
        return [&, change] {
            pressNode(QStringLiteral("Users"));
            modal->then("frmUser", [&, change](QDialog& d) {
                change(account(d));
                user::click(account(d).cmdCreate);
                ui::finishAsides();
                // A refused save leaves the dialog open, so it is closed here; an accepted save
                // has already closed it.
                if (d.isVisible()) user::click(account(d).cmdClose);
            });
            doubleClickEntry(row(kAdmin));
        };
    };
    const auto editGroup = [&](std::function<void(admin::frmGroup&)> change) {
        return [&, change] {
            pressNode(QStringLiteral("Groups"));
            modal->then("frmGroup", [&, change](QDialog& d) {
                auto& g = dynamic_cast<admin::frmGroup&>(d);
                change(g);
                user::click(g.cmdCreate);
                // As with accounts, only a group dialog still open after OK is closed here.
                if (d.isVisible()) user::click(g.cmdClose);
            });
            doubleClickEntry(row(QStringLiteral("Administrators")));
        };
    };
    const auto disable = [](admin::frmUser& u) { clickBox(u.chkDisabled); };
    // Adds boss as an active administrator and, when a text is given, overwrites its pwd column
    // with that text.
    const auto otherAdministrator = [&](const char* pwd) {
        const int boss =
            addUser(conn(), QStringLiteral("boss"), QStringLiteral("B"), QStringLiteral("pw"), admins, 1);
        if (pwd)
            conn().exec(QStringLiteral("update tbluser set pwd=? where userid=?"),
                        {QLatin1String(pwd), boss});
    };
    const struct {
        const char* what;
        std::function<void()> setup;
        std::function<void()> edit;
        bool refused;
    } cases[] = {
        {"disabled", [] {}, editAccount(disable), true},
        {"moved to another group", [] {},
         editAccount([](admin::frmUser& u) { pick(u.cboMemOf, QStringLiteral("Staff")); }), true},
        {"moved to no group", [] {}, editAccount([](admin::frmUser& u) { pick(u.cboMemOf, QString()); }),
         true},
        {"taken out of the group", [] {}, editGroup([](admin::frmGroup& g) {
             user::click(g.lvwMembers, g.lvwMembers->findItems(kAdmin, Qt::MatchExactly).value(0));
             user::click(g.cmdRemove);
         }),
         true},
        {"the group's right cleared", [] {}, editGroup([](admin::frmGroup& g) { clickBox(g.chkAdmin); }),
         true},
        // An imported account has no password the log-in can check.
        {"the other administrator is imported", [&] { otherAdministrator("!directory"); },
         editAccount(disable), true},
        // Another station disables the other one while this dialog is open.
        {"the other administrator disabled meanwhile", [&] { otherAdministrator(nullptr); },
         editAccount([&](admin::frmUser& u) {
             conn().exec(QStringLiteral("update tbluser set acctstat=0 where username='boss'"));
             clickBox(u.chkDisabled);
         }),
         true},
        {"another administrator stays", [&] { otherAdministrator(nullptr); }, editAccount(disable), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // boss is removed before each case, so only cases that set it up have a second
        // administrator.
        conn().exec(QStringLiteral("delete from tbluser where username='boss'"));
        c.setup();
        if (c.refused) prompt->answer(ui::vbOK, QStringLiteral("last active administrator"));
        c.edit();
        // Both queues are empty, so the expected box appeared and the scripted dialog ran.
        EXPECT_FALSE(prompt->pending());
        EXPECT_FALSE(modal->pending());
        if (c.refused)
            EXPECT_EQ(state(), before);
        else
            EXPECT_EQ(state(), QStringList{QStringLiteral("%1|0|1").arg(admins)});
    }
}

// Every road that changes accounts, met by another program's hold of the
// database: each gives up after its bound (by a clock the test advances at
// each turn of the wait, which the commands of the windows take on both
// kinds; elsewhere on the server by the server's lock_timeout) and says so
// in the accounts' words, reads before the write included, never in the
// database's own.
TEST_P(Users, EveryRoadToTheAccountsSaysABusyDatabaseInWords) {
    // The seam's clock gains 100 at each turn, so it reaches the bound of 300 after three turns.
    const LockWait bound(300);
    qint64 now = 0;
    int turns = 0;
    // The seam replaces the clock read and the wait step; each turn counts itself and moves the
    // clock forward.
    const LockWaitSeam seam([&now] { return now; },
                            [&] {
                                ++turns;
                                now += 100;
                            });
    const int a1 =
        addUser(conn(), QStringLiteral("a1"), QStringLiteral("A"), QStringLiteral("old-pw"), staff, 1);
    Q_UNUSED(a1);
    // Two corp users give the import road something to import; the fake directory is removed at
    // the end of the test.
    directory::FakeDirectory dir;
    dir.addUser(QStringLiteral("corp"), QStringLiteral("ann"));
    dir.addUser(QStringLiteral("corp"), QStringLiteral("bo"));
    directory::setDirectory(&dir);
    // A second connection that takes and releases the hold on request and reports its state as a
    // word.
    AccountStation other(connectionString());
    // Another program's hold of the accounts, until it lets go: the whole
    // file (BEGIN EXCLUSIVE), or the table with its readers (ACCESS
    // EXCLUSIVE); should a waiter never give up, the server ends it as the
    // suite's time runs out.
    const auto hold = [&] {
        // The hold lasts at most the suite's remaining time.
        other.hold(test::msLeft());
        EXPECT_EQ(other.word(), "held");
    };
    const auto letGo = [&] {
        other.go();
        EXPECT_EQ(other.word(), "let go");
    };
    // Each road's box must go on with these words after its prefix and number.
    const QString busy = QStringLiteral(" - ") + accounts::kAccountsBusy;
    const auto lastBox = [&] { return prompt->boxes().isEmpty() ? QString() : prompt->boxes().last().text; };
    const struct Road {
        const char* name;
        std::function<void()> take; // the user's way there; the hold starts at its last step
        QString told;               // the start of the box
    } roads[] = {
        {"a new account's save",
         [&] {
             modal->then("frmUser", [&](QDialog& d) {
                 fill(account(d), {QStringLiteral("newbie"), QStringLiteral("New"), QString(),
                                   QStringLiteral("pw"), QStringLiteral("pw")});
                 hold();
                 // The box's answer calls letGo, so the hold ends only after the road has shown
                 // its busy box, and the save cannot succeed first.
                 prompt->answer(ui::vbOK, QStringLiteral("AUUser: "), [&] { letGo(); });
                 user::click(account(d).cmdCreate);
                 ui::finishAsides();
                 EXPECT_TRUE(lockWaitsOver());
                 user::click(account(d).cmdClose);
             });
             choose({"Edit", "Users", "New User"});
         },
         QStringLiteral("AUUser: -2147467259")},
        {"an edited account's save",
         [&] {
             modal->then("frmUser", [&](QDialog& d) {
                 retype(account(d).txtFullName, QStringLiteral("Renamed"));
                 hold();
                 prompt->answer(ui::vbOK, QStringLiteral("AUUser: "), [&] { letGo(); });
                 user::click(account(d).cmdCreate);
                 ui::finishAsides();
                 EXPECT_TRUE(lockWaitsOver());
                 user::click(account(d).cmdClose);
             });
             pressNode(QStringLiteral("Users"));
             doubleClickEntry(row(QStringLiteral("a1")));
         },
         QStringLiteral("AUUser: -2147467259")},
        {"a directory import",
         [&] {
             modal->then("frmAuth", [&](QDialog& d) {
                 auto& a = dynamic_cast<admin::frmAuth&>(d);
                 clickBox(a.optAuth1);
                 pick(a.cboDomains, QStringLiteral("corp"));
                 // Waits for the domain's user list to load before each entry is ticked with
                 // Space.
                 ui::PeerTask::waitForAll();
                 for (int i = 0; i < a.lvwAD->topLevelItemCount(); ++i) {
                     user::click(a.lvwAD, a.lvwAD->topLevelItem(i));
                     user::pressHere(Qt::Key_Space);
                 }
                 hold();
                 prompt->answer(ui::vbOK, QStringLiteral("AddUser: "), [&] { letGo(); });
                 user::click(a.cmdSave);
                 EXPECT_TRUE(lockWaitsOver());
             });
             choose({"Edit", "Authentication Settings"});
         },
         QStringLiteral("AddUser: -2147467259")},
        {"a deletion",
         [&] {
             pressNode(QStringLiteral("Users"));
             pressEntry(row(QStringLiteral("a1")));
             // The hold starts when Yes is answered, between the question and the delete, so the
             // delete meets the hold.
             prompt->answer(ui::vbYes, QStringLiteral("Are you sure"), [&] { hold(); })
                 .answer(ui::vbOK, QStringLiteral("DelUser: "), [&] { letGo(); });
             choose({"Edit", "Users", "Delete User(s)"});
             EXPECT_TRUE(lockWaitsOver());
         },
         QStringLiteral("DelUser: -2147467259")},
        {"a password change in the main program",
         [&] {
             // The main program's password change runs on its own session and returns its report
             // in the result, which is checked directly rather than as a box.
             core::Session main;
             main.link.sharedConn().open(connectionString());
             shell::PasswordChange change(main);
             hold();
             const core::Result<shell::PasswordChange::Next> r =
                 change.change(QStringLiteral("a1"), QStringLiteral("old-pw"), QStringLiteral("new-pw"),
                               QStringLiteral("new-pw"));
             letGo();
             ASSERT_FALSE(r.outcome.reports().empty());
             // The report is the number followed by the accounts' busy words, with no road prefix.
             EXPECT_EQ(r.outcome.reports().back().box.text, QStringLiteral("-2147467259") + busy);
         },
         {}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const qsizetype before = prompt->boxes().size();
        road.take();
        // The password road checks its own report and has no box prefix to look for.
        if (road.told.isEmpty()) continue;
        ASSERT_GT(prompt->boxes().size(), before);
        // The road's own box, whatever the window told after it.
        QString told;
        // Keeps the last box shown since before that starts with the road's prefix.
        for (qsizetype i = before; i < prompt->boxes().size(); ++i)
            if (prompt->boxes().at(i).text.startsWith(road.told)) told = prompt->boxes().at(i).text;
        EXPECT_TRUE(told.startsWith(road.told + busy)) << lastBox().toStdString();
    }
    // Each account the roads went for is as it was.
    EXPECT_EQ(rows(QStringLiteral("select username, fullname from tbluser where username in ('a1', 'newbie', "
                                  "'ann', 'bo') order by username")),
              QStringList{QStringLiteral("a1|A")});
    // a1 still verifies with old-pw, so neither the edit nor the password change wrote.
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("old-pw"), stored(QStringLiteral("a1"), "pwd")));
    // On PostgreSQL the wait may not use the seam's clock, so the turn count is checked only on
    // the other kind.
    if (!isPostgres()) {
        EXPECT_GT(turns, 0);
    }
    // Removes the fake directory, so later tests see none.
    directory::setDirectory(nullptr);
}

TEST_P(Users, DialogTextsFit) {
    // The factory lets the console fill the new dialog, so the texts are measured in a filled
    // dialog.
    expectTextsFit([&] {
        auto* d = new admin::frmUser(session(), nullptr);
        console().PopulateList(*d, 0);
        return d;
    });
}

MIRL_DB_TEST_SUITE(Users);

} // namespace mirl::test
