// The user manager on both database kinds: the tree, add, edit and delete,
// the messages as the user sees them, and the account rules it keeps.

#include "tests/shell/users/UsersEnv.h"

#include "cipher/PassPhrase.h"
#include "core/Outcome.h"
#include "core/accounts/PasswordHash.h"
#include "core/accounts/UserAccounts.h"
#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "login/LoginRules.h"
#include "platform/base/Folders.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WorkAside.h"
#include "setup/demo/DemoInstallation.h"
#include "shell/frmODBCLogon.h"
#include "shell/frmUsers.h"
#include "tests/support/HashesAside.h"
#include "tests/support/LockScene.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace mirl::test {
namespace {

using shell::frmUsers;

// The expected state of the user manager's controls: the fields frame and tree enabled, the
// captions of Add and Edit, and whether Edit and Delete are enabled.
struct Mode {
    bool fields;
    bool tree;
    QString add;
    QString edit;
    bool editEnabled;
    bool deleteEnabled;
};

// Checks all six parts of the mode; SCOPED_TRACE labels any failure with the step named in when.
void expectMode(const frmUsers& w, const Mode& m, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(w.Frame1->isEnabled(), m.fields);
    EXPECT_EQ(w.TreeView1->isEnabled(), m.tree);
    EXPECT_EQ(w.cmdAdd->text(), m.add);
    EXPECT_EQ(w.cmdEdit->text(), m.edit);
    EXPECT_EQ(w.cmdEdit->isEnabled(), m.editEnabled);
    EXPECT_EQ(w.cmdDelete->isEnabled(), m.deleteEnabled);
}

// Returns each item text of the combo box in order, the empty entry included.
QStringList listedUsers(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Returns the first-column text of each direct child of root, in tree order.
QStringList children(const QTreeWidgetItem* root) {
    QStringList out;
    for (int i = 0; i < root->childCount(); ++i)
        out << root->child(i)->text(0);
    return out;
}

// Finds the row by its item data, the GrpID, and picks it by its visible text; a GrpID with no row
// fails the test.
void pickGroup(frmUsers& w, int grpID) {
    const int row = w.cboGroup->findData(grpID);
    ASSERT_GE(row, 0);
    user::choose(w.cboGroup, w.cboGroup->itemText(row));
}

// Registry key under the current user where the remembered log-in password is kept; the
// remembering test clears it before each case.
const QString kDataSettings = QStringLiteral("Software\\Mirl 2004\\DataSettings");

} // namespace

class UserManager : public UsersTest {
protected:
    // Each call builds a fresh window on the fixture's session, loading the accounts as they stand
    // in the table at that moment.
    std::unique_ptr<frmUsers> open() { return std::make_unique<frmUsers>(session()); }
    // A click on the account's node.
    void click(frmUsers& w, int userID) {
        // A missing node fails the test and ends this helper before the click.
        QTreeWidgetItem* node = w.accountNode(userID);
        ASSERT_NE(node, nullptr);
        user::click(w.TreeView1, node);
    }
    // Types the four boxes in the order a user would fill them.
    void fill(frmUsers& w, const QString& name, const QString& full, const QString& pwd,
              const QString& confirm) {
        user::type(w.txtUserName, name);
        user::type(w.txtFullName, full);
        user::type(w.txtPassword, pwd);
        user::type(w.txtConfirm, confirm);
    }
};

TEST_P(UserManager, AddedAccountIsStoredIntactAndLogsInWithItsPassword) {
    const int clerks = addGroup(QStringLiteral("Clerks"), false);
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("User Account"));
    // The group box lists both groups by name and then an entry with empty text.
    EXPECT_EQ(listedUsers(w->cboGroup),
              (QStringList{QStringLiteral("Administrators"), QStringLiteral("Clerks"), {}}));

    // Add puts the window in adding mode, where the Edit button serves as Update and saves.
    user::click(w->cmdAdd);
    // A new account gets the ordinary group, not administration.
    EXPECT_EQ(w->cboGroup->currentData().toInt(), clerks);
    EXPECT_TRUE(w->optActive->isChecked());
    // Apostrophes in the name, full name and password check that quoting carries them into the
    // table intact.
    fill(*w, QStringLiteral("O'Brien"), QStringLiteral("Pat O'Brien"), QStringLiteral("pa'ss9"),
         QStringLiteral("pa'ss9"));
    user::click(w->cmdEdit);
    ui::finishAsides();

    const int id = conn()
                       .scalar(QStringLiteral("select UserID from tblUser where UserName = ?"),
                               {QStringLiteral("O'Brien")})
                       .toInt();
    ASSERT_GT(id, 0);
    EXPECT_EQ(column(id, QStringLiteral("UserName")).toString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(column(id, QStringLiteral("FullName")).toString(), QStringLiteral("Pat O'Brien"));
    EXPECT_EQ(column(id, QStringLiteral("GrpID")).toInt(), clerks);
    // The active state is stored as AcctStat 1, the state a new account starts in.
    EXPECT_EQ(column(id, QStringLiteral("AcctStat")).toInt(), 1);
    EXPECT_FALSE(column(id, QStringLiteral("CreateDate")).isNull());
    // Fields the form does not fill stay null; only the creation date is set.
    EXPECT_TRUE(column(id, QStringLiteral("UserDesc")).isNull());
    EXPECT_TRUE(column(id, QStringLiteral("OS")).isNull());
    const QString pwd = column(id, QStringLiteral("Pwd")).toString();
    EXPECT_FALSE(pwd.contains(QStringLiteral("pa'ss9")));
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("pa'ss9"), pwd));
    ASSERT_NE(w->accountNode(id), nullptr);
    EXPECT_EQ(w->accountNode(id)->text(0), QStringLiteral("O'Brien"));
    // After a save the window is back to browsing, with nothing chosen, so Edit and Delete are
    // off.
    expectMode(*w, {false, true, QStringLiteral("&Add"), QStringLiteral("&Edit"), false, false},
               "after the save");

    // The log-in dialog lets the new user in with that password.
    const db::SqlDialect& d = conn().dialect();
    // Prepares what the log-in dialog reads: a CLIENT column on tblMain in the dialect's syntax,
    // the DSN store under the program folder's db folder, and a DSN named Main for this test's
    // connection.
    conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") +
                d.fieldColumn(QStringLiteral("CLIENT"), db::type::VarChar, 50));
    QDir().mkpath(folders::programFolder() + QStringLiteral("/db"));
    ASSERT_TRUE(core::CreateDSNDB(core::DSNStorePath()).value);
    core::DSNStore(core::DSNStorePath())
        .add({QStringLiteral("Main"), connectionString(), {}, freshDir(QStringLiteral("Images"))});
    shell::frmODBCLogon login(ctx());
    user::choose(login.cboDSNList, QStringLiteral("Main"));
    user::type(login.txtUserName, QStringLiteral("O'Brien"));
    user::type(login.txtPwd, QStringLiteral("pa'ss9"));
    user::click(login.cmdOK);
    ui::finishAsides();
    // Acceptance puts the new account's ID and its Clerks group into the session rights.
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(session().rights.CurrentUserID, id);
    EXPECT_EQ(session().rights.UserGrpID, clerks);
}

TEST_P(UserManager, RefusedEntriesShowTheirMessageAndWriteNothing) {
    // Each case is one refused entry: the four typed values, the expected box text, title and
    // icon, and the box that must hold focus afterwards.
    const struct {
        const char* name;
        const char* full;
        const char* pwd;
        const char* confirm;
        const char* text;
        const char* title;
        int style;
        const char* focus;
    } cases[] = {
        {"", "Full", "pw", "pw", "Please enter a user name.", "UserName", ui::vbExclamation, "txtUserName"},
        {"kim", "  ", "pw", "pw", "Please enter your full name.", "No Full Name...", ui::vbExclamation,
         "txtFullName"},
        {"kim", "Kim", "", "pw", "Please enter a password.", "No Password...", ui::vbExclamation,
         "txtPassword"},
        {"kim", "Kim", "pw", "", "Please enter a Confirm Password.", "Confirm Password", ui::vbExclamation,
         "txtConfirm"},
        {"kim", "Kim", "pw", "PW",
         "The password was not correctly confirmed. Please ensure that the Password and Confirmation match "
         "exactly.",
         "User", ui::vbCritical, "txtPassword"},
    };
    // The window is shown because each case checks which box has the focus.
    auto w = open();
    w->show();
    // The count taken here is compared at the end to prove no refused entry wrote a row.
    const int before = conn().scalar(QStringLiteral("select count(*) from tblUser")).toInt();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        user::click(w->cmdAdd);
        fill(*w, QString::fromLatin1(c.name), QString::fromLatin1(c.full), QString::fromLatin1(c.pwd),
             QString::fromLatin1(c.confirm));
        prompt->answer(ui::vbOK);
        user::click(w->cmdEdit);
        ui::finishAsides();
        ASSERT_FALSE(prompt->boxes().isEmpty());
        const RecordedBox& box = prompt->boxes().last();
        EXPECT_EQ(box.text, QString::fromLatin1(c.text));
        EXPECT_EQ(box.title, QString::fromLatin1(c.title));
        // Each box carries an OK button along with its case's icon.
        EXPECT_EQ(box.style, ui::vbOKOnly | c.style);
        EXPECT_EQ(w->focusWidget()->objectName(), QString::fromLatin1(c.focus));
        // A refusal leaves the window adding, with the tree locked and Add reading Cancel.
        expectMode(*w, {true, false, QStringLiteral("Cancel"), QStringLiteral("&Update"), true, false},
                   "still adding");
        // Add reads Cancel while adding; clicking it leaves adding, so the next case starts from
        // browsing.
        user::click(w->cmdAdd); // Cancel
    }

    // A name that another account holds, in any letter case, is taken; the
    // fields start again empty and the window goes on adding.
    user::click(w->cmdAdd);
    fill(*w, QStringLiteral("MIRLUSER"), QStringLiteral("Someone"), QStringLiteral("pw"),
         QStringLiteral("pw"));
    prompt->answer(ui::vbOK);
    user::click(w->cmdEdit);
    ui::finishAsides();
    const RecordedBox& box = prompt->boxes().last();
    EXPECT_EQ(
        box.text,
        QStringLiteral(
            "An error occurred while trying to create the user MIRLUSER.\nThe account already exists."));
    EXPECT_EQ(box.title, QStringLiteral("User"));
    EXPECT_EQ(box.style, ui::vbOKOnly | ui::vbCritical);
    // The taken name empties the fields but keeps the window adding.
    EXPECT_TRUE(w->txtUserName->text().isEmpty());
    EXPECT_TRUE(w->txtPassword->text().isEmpty());
    expectMode(*w, {true, false, QStringLiteral("Cancel"), QStringLiteral("&Update"), true, false},
               "still adding after a taken name");
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tblUser")).toInt(), before);
}

TEST_P(UserManager, ModesFollowTheButtonsAndTheTree) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), adminGroup, 1);
    const int bob =
        addUser(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("b1"), adminGroup, 1);
    auto w = open();
    // The tree has one root, "Users", already expanded, with one child per account, ordered by
    // name.
    QTreeWidgetItem* root = w->rootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("Users"));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(children(root), (QStringList{QStringLiteral("ann"), QStringLiteral("bob"), kAdmin}));
    const Mode browsing{false, true, QStringLiteral("&Add"), QStringLiteral("&Edit"), false, false};
    expectMode(*w, browsing, "loaded");

    // Choosing an account shows its values and enables Edit and Delete, but the fields stay
    // read-only.
    click(*w, ann);
    expectMode(*w, {false, true, QStringLiteral("&Add"), QStringLiteral("&Edit"), true, true},
               "account shown");
    EXPECT_EQ(w->txtUserName->text(), QStringLiteral("ann"));
    EXPECT_EQ(w->txtID->text(), QString::number(ann));

    // Editing opens the fields, keeps the tree usable, turns Add into Cancel and Edit into Update,
    // and turns Delete off.
    user::click(w->cmdEdit);
    const Mode editing{true, true, QStringLiteral("Cancel"), QStringLiteral("&Update"), true, false};
    expectMode(*w, editing, "editing");

    // Another account while editing: its values, the fields still open, Edit again.
    click(*w, bob);
    expectMode(*w, {true, true, QStringLiteral("Cancel"), QStringLiteral("&Edit"), true, true},
               "other account");
    EXPECT_EQ(w->txtFullName->text(), QStringLiteral("Bob"));

    // Cancel moves the selection to the root and empties the fields.
    user::click(w->cmdAdd); // Cancel
    expectMode(*w, {false, true, QStringLiteral("&Add"), QStringLiteral("&Edit"), false, false}, "cancelled");
    EXPECT_EQ(w->TreeView1->currentItem(), root);
    EXPECT_TRUE(w->txtUserName->text().isEmpty());

    // Adding locks the tree, so no account can be chosen while a new one is being entered.
    user::click(w->cmdAdd);
    expectMode(*w, {true, false, QStringLiteral("Cancel"), QStringLiteral("&Update"), true, false}, "adding");
    EXPECT_TRUE(w->txtID->text().isEmpty());
    // Cancelling an add leaves Edit off but still captioned Update.
    user::click(w->cmdAdd);
    expectMode(*w, {false, true, QStringLiteral("&Add"), QStringLiteral("&Update"), false, false},
               "add cancelled: Edit keeps its caption");

    // The root clears the fields; an empty table leaves the root alone.
    click(*w, ann);
    user::click(w->TreeView1, root);
    EXPECT_TRUE(w->txtUserName->text().isEmpty());
    expectMode(*w, browsing, "root");
    // With every row deleted, reloading leaves the root with no children.
    conn().exec(QStringLiteral("delete from tblUser"));
    w->LoadUsers();
    EXPECT_EQ(w->rootNode()->childCount(), 0);
}

TEST_P(UserManager, EditKeepsGroupStateAndPasswordUnlessChanged) {
    // The two accounts are read as they were written: one in Scanners with AcctStat 0, one in
    // group 2 with AcctStat 2; both show as disabled.
    const int scanners = addGroup(QStringLiteral("Scanners"), false);
    // Made by the administration program (disabled is 0 there), and by an
    // older build (group 2 without a row, disabled as 2).
    const int kept =
        addUser(QStringLiteral("scan1"), QStringLiteral("Scan One"), QStringLiteral("s1"), scanners, 0);
    const int old = addUser(QStringLiteral("old1"), QStringLiteral("Old One"), QStringLiteral("o1"), 2, 2);
    auto w = open();
    // For each account a change of full name alone must leave the stored hash, the group (compared
    // as a QVariant) and the raw state as they were.
    for (const int id : {kept, old}) {
        SCOPED_TRACE(id);
        const QString pwd = column(id, QStringLiteral("Pwd")).toString();
        const QVariant grp = column(id, QStringLiteral("GrpID"));
        click(*w, id);
        EXPECT_TRUE(w->optDisabled->isChecked());
        user::click(w->cmdEdit);
        user::type(w->txtFullName, QStringLiteral("Renamed"));
        user::click(w->cmdEdit);
        EXPECT_EQ(column(id, QStringLiteral("FullName")).toString(), QStringLiteral("Renamed"));
        EXPECT_EQ(column(id, QStringLiteral("Pwd")).toString(), pwd);
        EXPECT_EQ(column(id, QStringLiteral("GrpID")), grp);
        // The raw state is kept, 0 for one account and 2 for the other, and not rewritten into
        // another encoding of disabled.
        EXPECT_EQ(column(id, QStringLiteral("AcctStat")).toInt(), id == kept ? 0 : 2);
    }

    // Chosen values are written, the disabled state as the administration
    // program writes it.
    const struct {
        // Each change is written: active stores AcctStat 1, disabled stores 0, together with the
        // group picked.
        bool active;
        int group;
        int acctStat;
    } changes[] = {{true, adminGroup, 1}, {false, scanners, 0}};
    for (const auto& c : changes) {
        click(*w, old);
        user::click(w->cmdEdit);
        user::click(c.active ? w->optActive : w->optDisabled);
        pickGroup(*w, c.group);
        user::click(w->cmdEdit);
        EXPECT_EQ(column(old, QStringLiteral("AcctStat")).toInt(), c.acctStat);
        EXPECT_EQ(column(old, QStringLiteral("GrpID")).toInt(), c.group);
    }
}

TEST_P(UserManager, TypedPasswordIsHashedForTheAccountOnShowOnly) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), adminGroup, 1);
    const int bob =
        addUser(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("b1"), adminGroup, 1);
    const QString annPwd = column(ann, QStringLiteral("Pwd")).toString();
    auto w = open();

    // Typed for Ann, then Bob put on show: Ann's typing is gone with her
    // values and Bob's password stays.
    click(*w, ann);
    user::click(w->cmdEdit);
    user::type(w->txtPassword, QStringLiteral("typed1"));
    user::type(w->txtConfirm, QStringLiteral("typed1"));
    click(*w, bob);
    const QString bobPwd = column(bob, QStringLiteral("Pwd")).toString();
    // The password box shows Bob's stored hash whole, and the save below writes it back unchanged
    // rather than hashing the hash.
    EXPECT_EQ(w->txtPassword->text(), bobPwd); // the stored hash shows whole
    user::click(w->cmdEdit);
    user::click(w->cmdEdit);
    EXPECT_EQ(column(bob, QStringLiteral("Pwd")).toString(), bobPwd);

    // Typed for Bob while his account is on show, before Edit: his new
    // password, hashed.
    click(*w, ann);
    user::click(w->cmdEdit);
    click(*w, bob);
    user::type(w->txtPassword, QStringLiteral("typed2"));
    user::type(w->txtConfirm, QStringLiteral("typed2"));
    user::click(w->cmdEdit);
    user::click(w->cmdEdit);
    ui::finishAsides();
    const QString stored = column(bob, QStringLiteral("Pwd")).toString();
    // The stored value is not the typed text but a hash that verifies against it, and Ann's hash
    // is untouched.
    EXPECT_NE(stored, QStringLiteral("typed2"));
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("typed2"), stored));
    EXPECT_EQ(column(ann, QStringLiteral("Pwd")).toString(), annPwd);

    // Only one box retyped: not confirmed.
    click(*w, ann);
    user::click(w->cmdEdit);
    user::type(w->txtPassword, QStringLiteral("only1"));
    // With the confirmation box not retyped the pair does not match, so the save is refused and
    // Ann's hash stays.
    prompt->answer(ui::vbOK, QStringLiteral("not correctly confirmed"));
    user::click(w->cmdEdit);
    EXPECT_EQ(column(ann, QStringLiteral("Pwd")).toString(), annPwd);
}

TEST_P(UserManager, RenameToAnotherAccountsNameIsRefused) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), adminGroup, 1);
    const int bob =
        addUser(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("b1"), adminGroup, 1);
    auto w = open();
    w->show();
    click(*w, bob);
    user::click(w->cmdEdit);
    // The name check ignores letter case: "ANN" collides with ann.
    user::type(w->txtUserName, QStringLiteral("ANN"));
    prompt->answer(ui::vbOK);
    user::click(w->cmdEdit);
    const RecordedBox& box = prompt->boxes().last();
    EXPECT_EQ(box.text, QStringLiteral("User already exists. Please enter a different name."));
    EXPECT_EQ(box.title, QStringLiteral("User Name"));
    EXPECT_EQ(box.style, ui::vbOKOnly | ui::vbExclamation);
    EXPECT_EQ(column(bob, QStringLiteral("UserName")).toString(), QStringLiteral("bob"));
    // Focus returns to the user name box, and the window stays in editing so the name can be
    // corrected.
    EXPECT_EQ(w->focusWidget(), w->txtUserName);
    expectMode(*w, {true, true, QStringLiteral("Cancel"), QStringLiteral("&Update"), true, false},
               "still editing");

    // A name that passes for another account's is refused in the words every
    // account window and the import use.
    const QString accented = QStringLiteral("\u00E1nn");
    user::type(w->txtUserName, accented);
    prompt->answer(ui::vbOK);
    user::click(w->cmdEdit);
    EXPECT_EQ(prompt->boxes().last().text,
              accounts::refusedNameText(accented, QStringLiteral("looks like the account \"ann\"")));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("User Name"));
    EXPECT_EQ(column(bob, QStringLiteral("UserName")).toString(), QStringLiteral("bob"));
    expectMode(*w, {true, true, QStringLiteral("Cancel"), QStringLiteral("&Update"), true, false},
               "still editing after a lookalike");

    // Its own name in other letters is fine.
    user::type(w->txtUserName, QStringLiteral("Bob"));
    user::click(w->cmdEdit);
    EXPECT_EQ(column(bob, QStringLiteral("UserName")).toString(), QStringLiteral("Bob"));
    EXPECT_EQ(column(ann, QStringLiteral("UserName")).toString(), QStringLiteral("ann"));
}

TEST_P(UserManager, DeleteRemovesThatAccountAlone) {
    // Two rows of one name, as other programs could have left them.
    const int first =
        addUser(QStringLiteral("twin"), QStringLiteral("One"), QStringLiteral("t1"), adminGroup, 1);
    const int second =
        addUser(QStringLiteral("twin"), QStringLiteral("Two"), QStringLiteral("t2"), adminGroup, 1);
    auto w = open();
    click(*w, second);

    // Answering No leaves both rows in place.
    prompt->answer(ui::vbNo);
    user::click(w->cmdDelete);
    const RecordedBox& box = prompt->boxes().last();
    EXPECT_EQ(box.text, QStringLiteral("Delete user twin? Are you sure?"));
    EXPECT_EQ(box.title, QStringLiteral("Mirl 2004"));
    EXPECT_EQ(box.style, ui::vbYesNo | ui::vbCritical);
    EXPECT_EQ(countNamed(QStringLiteral("twin")), 2);

    prompt->answer(ui::vbYes);
    user::click(w->cmdDelete);
    // After Yes only that row and its tree node are gone; the fields clear and Delete turns off.
    EXPECT_TRUE(column(second, QStringLiteral("UserID")).isNull());
    EXPECT_EQ(column(first, QStringLiteral("FullName")).toString(), QStringLiteral("One"));
    EXPECT_EQ(w->accountNode(second), nullptr);
    EXPECT_NE(w->accountNode(first), nullptr);
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    EXPECT_TRUE(w->txtUserName->text().isEmpty());

    // Nothing to delete on the root.
    user::click(w->TreeView1, w->rootNode());
    EXPECT_FALSE(w->cmdDelete->isEnabled());
}

// Another station changes the accounts while one is saved or deleted here:
// after a moment the window says what it waits for, keeps painting and
// takes no other command; the command goes through once the other lets go;
// Cancel, or the bound, changes nothing (the bound in the accounts' busy
// words).
TEST_P(UserManager, ASaveOrADeletionWaitsInSightForAnotherStationsChange) {
    // The Clerks group is added before the window opens.
    addGroup(QStringLiteral("Clerks"), false);
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), adminGroup, 1);
    auto w = open();
    w->show();
    // A save left or refused leaves the window adding: the user cancels first.
    const auto browse = [&] {
        // A save that was left or refused can leave the window adding, so the next road first
        // cancels it back to browsing.
        if (w->cmdAdd->text() == QStringLiteral("Cancel")) user::click(w->cmdAdd);
    };
    // The name of the data source in the box text: ODBC on PostgreSQL, SQLite otherwise.
    const QString source = isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite");
    using Met = std::function<void(QPushButton * last)>;
    // Each road drives the window up to its last click and hands that button to met; done tells
    // whether the command took effect, and hashes tells whether hashing is expected.
    const struct Road {
        const char* name;
        QString bound; // the start of the box the bound gives
        std::function<void(const Met& met)> take;
        std::function<bool()> done;
        // Only the save road sets this, since the deletion types no password.
        bool hashes = false; // a typed password is hashed, aside, before the wait
    } roads[] = {
        {"user-manager-save", QStringLiteral("AddUpdateUser: "),
         [&](const Met& met) {
             // A typed password is hashed aside before the wait.
             browse();
             click(*w, ann);
             user::click(w->cmdEdit);
             user::type(w->txtFullName, QStringLiteral("Waiter"));
             user::type(w->txtPassword, QStringLiteral("w8"));
             user::type(w->txtConfirm, QStringLiteral("w8"));
             met(w->cmdEdit);
         },
         [&] { return column(ann, QStringLiteral("FullName")).toString() == QStringLiteral("Waiter"); }, true},
        {"user-manager-deletion", QStringLiteral("DeleteUser: "),
         [&](const Met& met) {
             browse();
             click(*w, ann);
             prompt->answer(ui::vbYes, QStringLiteral("Delete user ann? Are you sure?"));
             met(w->cmdDelete);
         },
         [&] { return countNamed(QStringLiteral("ann")) == 0; }},
    };
    // Every road is run against every way LockScene can end, each with a fresh hash count.
    for (const Road& road : roads)
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            // Only a let-go ending lets the command through; Cancel or the bound must leave the
            // table unchanged.
            const bool letGo = way.end == LockScene::End::LetGo;
            const HashesAside hashes;
            road.take([&](QPushButton* last) {
                // Another connection holds tblUser in the named lock mode while the last click is
                // made.
                LockScene scene(connectionString(), QStringLiteral("tblUser"),
                                QStringLiteral("ROW EXCLUSIVE"), QStringLiteral("tblUser"));
                // For the bound ending, OK is queued against the exact box text: the road's
                // prefix, the source name, the fixed code and the accounts' busy words.
                if (way.end == LockScene::End::Bound)
                    prompt->answer(ui::vbOK, road.bound + source + QStringLiteral(" - -2147467259 - ") +
                                                 accounts::kAccountsBusy);
                ASSERT_TRUE(user::click(last));
                // A let-go ending is given the road name with "-wait" appended; the other endings
                // get an empty name.
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            });
            // Every queued answer was used, so each expected box did appear.
            EXPECT_FALSE(prompt->pending());
            EXPECT_EQ(road.done(), letGo);
            // A typed password is hashed only when the road types one, and never on the window
            // thread.
            EXPECT_EQ(hashes.all() > 0, road.hashes);
            EXPECT_EQ(hashes.onWindowThread(), 0);
        }
}

TEST_P(UserManager, UpdateOfAnAccountDeletedMeanwhileTellsTheUser) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), adminGroup, 1);
    auto w = open();
    click(*w, ann);
    user::click(w->cmdEdit);
    // The row is removed behind the window while it is editing.
    conn().exec(QStringLiteral("delete from tblUser where UserID = ?"), {ann});
    user::type(w->txtFullName, QStringLiteral("Ann Again"));
    prompt->answer(ui::vbOK);
    user::click(w->cmdEdit);
    const RecordedBox& box = prompt->boxes().last();
    EXPECT_EQ(box.text,
              QStringLiteral("An error occurred while trying to update the user ann.\nThe account no "
                             "longer exists."));
    // The update finds no row, says so in a critical box, drops the node and returns to browsing.
    EXPECT_EQ(box.style, ui::vbOKOnly | ui::vbCritical);
    EXPECT_EQ(countNamed(QStringLiteral("ann")), 0);
    EXPECT_EQ(w->accountNode(ann), nullptr);
    expectMode(*w, {false, true, QStringLiteral("&Add"), QStringLiteral("&Edit"), false, false}, "finished");
}

TEST_P(UserManager, OwnNewPasswordIsRememberedOnlyWhenTheUserAskedForIt) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), adminGroup, 1);
    const struct {
        // Each case gives the remember flag, the name used at log-in, the new password typed, and
        // whether it should be remembered.
        const char* remember;
        const char* loginName;
        const char* typed;
        bool stored;
    } cases[] = {
        {"1", "ANN", "new1", true},  // the same name in other letters
        {"0", "ann", "new2", false}, // declined at log-in
        {"1", "bob", "new3", false}, // someone else's account
    };
    auto w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The registry value and the session copy are cleared each round, so each case starts with
        // nothing remembered.
        settings::Registry::remove(settings::Hive::CurrentUser, kDataSettings,
                                   QStringLiteral("LoginPassword"));
        session().settings.RememberUser = QString::fromLatin1(c.remember);
        session().settings.LoginUserName = QString::fromLatin1(c.loginName);
        session().settings.LoginPassword.clear();
        click(*w, ann);
        user::click(w->cmdEdit);
        user::type(w->txtPassword, QString::fromLatin1(c.typed));
        user::type(w->txtConfirm, QString::fromLatin1(c.typed));
        user::click(w->cmdEdit);
        ui::finishAsides();
        // When remembered, the enciphered form of the new password must appear both in the session
        // settings and in the registry; otherwise both stay empty.
        const QString expected = c.stored ? cipher::encipherStored(QString::fromLatin1(c.typed)) : QString();
        EXPECT_EQ(session().settings.LoginPassword, expected);
        EXPECT_EQ(settings::Registry::get(settings::Hive::CurrentUser, kDataSettings,
                                          QStringLiteral("LoginPassword")),
                  expected);
    }
}

TEST_P(UserManager, NamesAndPasswordsTakeNoBlanks) {
    auto w = open();
    user::click(w->cmdAdd);
    for (QLineEdit* box : {w->txtUserName, w->txtPassword, w->txtConfirm}) {
        SCOPED_TRACE(box->objectName().toStdString());
        user::type(box, QStringLiteral("ab"));
        // A space key or a paste containing a blank leaves the box at "ab": the blank is not
        // taken, and the pasted text is not inserted at all.
        user::press(box, Qt::Key_Space);
        EXPECT_EQ(box->text(), QStringLiteral("ab"));
        user::paste(box, QStringLiteral("a b"));
        EXPECT_EQ(box->text(), QStringLiteral("ab"));
    }
    // The paste holds no blank but is 16 characters long, and the name box still refuses it.
    user::paste(w->txtUserName, QStringLiteral("sixteen-letters!"));
    EXPECT_EQ(w->txtUserName->text(), QStringLiteral("ab"));
    // The full name alone may contain a space.
    user::type(w->txtFullName, QStringLiteral("Ann Bee"));
    EXPECT_EQ(w->txtFullName->text(), QStringLiteral("Ann Bee"));
}

TEST_P(UserManager, AnAccountInNoGroupIsSavedAndTheUserToldItCannotLogIn) {
    const int clerks = addGroup(QStringLiteral("Clerks"), false);
    auto w = open();
    user::click(w->cmdAdd);
    fill(*w, QStringLiteral("loner"), QStringLiteral("Lone Ranger"), QStringLiteral("pw1"), QStringLiteral("pw1"));
    // Data 0 is the no-group entry in the group box.
    pickGroup(*w, 0);
    const QString told = QStringLiteral("The account loner belongs to no group, so it cannot log in until it is "
                                        "placed in a group.");
    // The account is saved in group 0, and the warning comes after the save, with the title User.
    prompt->answer(ui::vbOK, told);
    user::click(w->cmdEdit);
    ui::finishAsides();
    ASSERT_FALSE(prompt->pending());
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("User"));
    const int id = conn()
                       .scalar(QStringLiteral("select UserID from tblUser where UserName = ?"),
                               {QStringLiteral("loner")})
                       .toInt();
    EXPECT_EQ(column(id, QStringLiteral("GrpID")).toInt(), 0);

    // Still in no group after an edit: told again; placed in a group: not.
    click(*w, id);
    user::click(w->cmdEdit);
    user::type(w->txtFullName, QStringLiteral("Lone"));
    // Saved again without a group, the same warning is expected.
    prompt->answer(ui::vbOK, told);
    user::click(w->cmdEdit);
    EXPECT_FALSE(prompt->pending());
    click(*w, id);
    user::click(w->cmdEdit);
    pickGroup(*w, clerks);
    // Once the account is placed in a group no answer is queued, so no box is expected.
    user::click(w->cmdEdit);
    EXPECT_EQ(column(id, QStringLiteral("GrpID")).toInt(), clerks);
}

TEST_P(UserManager, TextsFit) {
    // The window is built by a factory so expectTextsFit can create it itself.
    test::expectTextsFit([&] { return new frmUsers(session()); });
}

// Runs the UserManager suite over the database kinds, unlike the embedded-only retired forms.
MIRL_DB_TEST_SUITE(UserManager);

// The demo installation's database: a new account starts in its ordinary
// group, whose rights let it in to work with documents.
TEST(DemoDatabase, ANewAccountStartsInTheOrdinaryGroupAndMayLogIn) {
    // The demo database gets its own folder, prompt and session, with no test fixture.
    const QString root = freshDir(QStringLiteral("demo"));
    ASSERT_TRUE(demo::makeDemoInstallation(root, QStringLiteral("demo2004")));
    ScriptedPrompt prompt;
    core::Session session;
    session.link.sharedConn().open(db::ConnectionString::forSQLiteFile(root + QStringLiteral("/db/Mirl.db")));
    // The session's database kind is taken from the connection just opened.
    session.link.DBKind = session.link.sharedConn().kind();
    {
        // The window is scoped so it is destroyed before the account is looked up and the
        // connection closed.
        frmUsers w(session);
        user::click(w.cmdAdd);
        // A new account starts in the demo's ordinary group.
        EXPECT_EQ(w.cboGroup->currentText(), QLatin1String(demo::kOrdinaryGroup));
        user::type(w.txtUserName, QStringLiteral("clerk"));
        user::type(w.txtFullName, QStringLiteral("A Clerk"));
        user::type(w.txtPassword, QStringLiteral("pw1"));
        user::type(w.txtConfirm, QStringLiteral("pw1"));
        user::click(w.cmdEdit);
        ui::finishAsides();
    }
    const std::optional<accounts::UserRow> user =
        accounts::findOwnUser(session.link, QStringLiteral("clerk"), QStringLiteral("pw1"));
    ASSERT_TRUE(user.has_value());
    EXPECT_NE(user->GrpID, 0);
    // Loading the group's rights shows the ordinary group may add, edit, scan, index and email,
    // but may not administer, delete, archive or export.
    login::loadPermissions(session, user->GrpID);
    EXPECT_FALSE(session.rights.PermAdmin);
    for (const bool flag : {session.rights.PermAdd, session.rights.PermEdit, session.rights.PermScan, session.rights.PermIndex,
                            session.rights.PermEmail})
        EXPECT_TRUE(flag);
    for (const bool flag : {session.rights.PermDel, session.rights.PermArch, session.rights.PermExp})
        EXPECT_FALSE(flag);
    session.link.sharedConn().close();
}

} // namespace mirl::test
