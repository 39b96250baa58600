// The older account forms and toolbar that no command opens: they keep
// passwords as the user manager does and work on the accounts table.
// Embedded database only: the account rules they use run on both kinds in
// the user manager's tests.

#include "tests/shell/users/UsersEnv.h"

#include "core/accounts/PasswordHash.h"
#include "core/accounts/UserAccounts.h"
#include "shell/frmAccounts.h"
#include "shell/frmAddUser.h"
#include "shell/frmChangePwd.h"
#include "shell/frmToolBar.h"
#include "shell/mdiMain.h"
#include "platform/ui/WorkAside.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>


namespace mirl::test {
namespace {

// Instantiates the value-parameterized suite under the prefix Db with a single parameter, the
// SQLite kind, so each TEST_P in the suite runs once; dbKindName turns that parameter into the
// test-name suffix.
#define EMBEDDED_ONLY(Suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::Values(::mirl::test::DbKind::SQLite),                     \
                             ::mirl::test::dbKindName)

// Returns the text of every item in list order; an empty list gives an empty QStringList, which
// lets a test compare the whole list contents in one expectation.
QStringList listed(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Returns the first item whose text matches exactly, or nullptr when none does; with duplicate
// names such as the two "ann" rows only the first is returned, so the tests use it only for unique
// names like Kim.
QListWidgetItem* entry(QListWidget* list, const QString& name) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

using RetiredForms = UsersTest;

// The wrong old password is checked first, then the confirmation; the form keeps Change off until
// all three boxes hold text.
TEST_P(RetiredForms, ChangePasswordChecksTheOldOneAndStoresAHash) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("old1"), adminGroup, 1);
    shell::frmChangePwd f(session());
    f.UserName = QStringLiteral("ann");
    EXPECT_FALSE(f.cmdChange->isEnabled());

    user::type(f.txtOld, QStringLiteral("wrong"));
    user::type(f.txtNew, QStringLiteral("New1"));
    user::type(f.txtConfirm, QStringLiteral("other"));
    EXPECT_TRUE(f.cmdChange->isEnabled());
    // Each queued answer serves the next message box, so every click that raises a box gets one
    // answer queued before it.
    prompt->answer(ui::vbOK);
    user::click(f.cmdChange);
    EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("Wrong Password. Please try again."));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbExclamation);

    user::type(f.txtOld, QStringLiteral("old1"));
    prompt->answer(ui::vbOK);
    user::click(f.cmdChange);
    EXPECT_EQ(prompt->boxes().last().text,
              QStringLiteral("The password was not correctly confirmed. Please ensure that the password and "
                             "confirmation match exactly."));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("User"));
    // The refused attempts wrote nothing: the stored hash still verifies against old1.
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("old1"), column(ann, QStringLiteral("Pwd")).toString()));

    // The confirmation may differ in letter case; the new password is stored as typed, hashed.
    user::type(f.txtConfirm, QStringLiteral("nEW1"));
    prompt->answer(ui::vbOK);
    // Enter in the confirmation box performs the change just as the button does; the confirmation
    // differs from the new password only in letter case.
    user::pressEnter(f.txtConfirm);
    EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("Your password has been changed!"));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbInformation);
    const QString stored = column(ann, QStringLiteral("Pwd")).toString();
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("New1"), stored));
    // Beyond verifying, the stored value must not contain the typed text, so a plain copy would
    // fail here.
    EXPECT_FALSE(stored.contains(QStringLiteral("New1")));
}

// Two rows share the name "ann", so the list holds duplicates and the edited row can be told apart
// only by its UserID; mnuNew is switched off first so the final check shows the list turns it back
// on.
TEST_P(RetiredForms, AccountListCreatesEditsAndDeletesByUserID) {
    const int clerks = addGroup(QStringLiteral("Clerks"), false);
    const int first = addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), clerks, 1);
    const int second = addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a2"), clerks, 1);
    int created = 0;
    int edited = 0;
    main().mnuNew->setEnabled(false);

    // Each handler runs on the next modal dialog of its type, in the order queued; showAccounts
    // opens them all, and shown() must count all five.
    ScriptedModal modal;
    // The list: new user. (Edit is off until an entry is chosen.)
    modal.then<shell::frmAccounts>([&](shell::frmAccounts& list) {
        // The list is ordered by name, duplicates included, with the administrator account last.
        EXPECT_EQ(listed(list.List1), (QStringList{QStringLiteral("ann"), QStringLiteral("ann"), kAdmin}));
        EXPECT_FALSE(list.cmdEdit->isEnabled());
        user::click(list.cmdAdd);
    });
    // A new administrator, disabled; then close.
    modal.then<shell::frmAddUser>([&](shell::frmAddUser& add) {
        EXPECT_FALSE(add.cmdOK->isEnabled());
        user::type(add.txtUserName, QStringLiteral("Kim"));
        user::type(add.txtFullName, QStringLiteral("Kim O'Hara"));
        user::type(add.txtPassword, QStringLiteral("k1"));
        user::type(add.txtConfirm, QStringLiteral("k1"));
        EXPECT_FALSE(add.cmdOK->isEnabled()); // no permission or status yet
        // Option1[1] and Option2[1] are the choices that give the administrators group and
        // AcctStat 0, as checked below.
        user::click(add.Option1[1]);
        user::click(add.Option2[1]);
        EXPECT_TRUE(add.cmdOK->isEnabled());
        user::click(add.cmdOK);
        // Lets the work the save set aside finish before the table is read.
        ui::finishAsides();
        // After a save the form clears for another entry and OK goes off again until the fields
        // are filled.
        EXPECT_TRUE(add.txtUserName->text().isEmpty());
            EXPECT_FALSE(add.cmdOK->isEnabled());
        created = conn().scalar(QStringLiteral("select UserID from tblUser where UserName = 'Kim'")).toInt();
        ASSERT_GT(created, 0);
        EXPECT_EQ(column(created, QStringLiteral("FullName")).toString(), QStringLiteral("Kim O'Hara"));
        EXPECT_EQ(column(created, QStringLiteral("GrpID")).toInt(), adminGroup);
        EXPECT_EQ(column(created, QStringLiteral("AcctStat")).toInt(), 0);
        EXPECT_TRUE(
            core::verifyPassword(QStringLiteral("k1"), column(created, QStringLiteral("Pwd")).toString()));
        user::click(add.cmdClose);
    });
    // The list again: edit one of the two "ann" (a double-click edits).
    modal.then<shell::frmAccounts>([&](shell::frmAccounts& list) {
        // Item 1 is the second "ann"; its UserRole data holds the UserID, kept in edited so the
        // checks after the list closes hold whichever of the two rows sorts second.
        user::click(list.List1, list.List1->item(1));
        edited = list.List1->item(1)->data(Qt::UserRole).toInt();
        EXPECT_TRUE(list.mnuEdit->isEnabled());
        user::doubleClick(list.List1, list.List1->item(1));
    });
    // Only the full name changes: password, group and state are kept.
    modal.then<shell::frmAddUser>([&](shell::frmAddUser& add) {
        // The form opens on the chosen row's ID with Option1[0] and Option2[0] checked, matching
        // that row's Clerks group and AcctStat 1.
        EXPECT_EQ(add.txtID->text(), QString::number(edited));
        EXPECT_TRUE(add.Option1[0]->isChecked());
        EXPECT_TRUE(add.Option2[0]->isChecked());
        user::type(add.txtFullName, QStringLiteral("Ann Two"));
        user::pressEnter(add.txtFullName);
        user::click(add.cmdClose);
    });
    // Delete Kim from the list's own menu, then close.
    modal.then<shell::frmAccounts>([&](shell::frmAccounts& list) {
        QListWidgetItem* kim = entry(list.List1, QStringLiteral("Kim"));
        user::click(list.List1, kim);
        prompt->answer(ui::vbYes);
        // Yes is queued before the right-click so the Delete menu entry's confirmation is
        // answered; the box shows the name in upper case, "KIM".
        user::chooseInPopup([&] { user::rightClick(list.List1, list.List1->indexFromItem(kim)); }, {"Delete"});
        EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("Delete user KIM?"));
        EXPECT_EQ(prompt->boxes().last().style, ui::vbYesNo | ui::vbExclamation);
        // With its entry gone nothing is selected, so Edit turns off again.
        EXPECT_FALSE(list.cmdEdit->isEnabled());
        EXPECT_FALSE(listed(list.List1).contains(QStringLiteral("Kim")));
        user::click(list.cmdExit);
    });
    shell::showAccounts(ctx(), &main());
    EXPECT_EQ(modal.shown(), 5);

    // A missing row reads as null, which proves Kim's row was deleted.
    EXPECT_TRUE(column(created, QStringLiteral("UserID")).isNull());
    EXPECT_TRUE(main().mnuNew->isEnabled());
    // The twin that was not edited must keep its full name, showing the update went by UserID and
    // not by name.
    const int other = edited == first ? second : first;
    EXPECT_EQ(column(edited, QStringLiteral("FullName")).toString(), QStringLiteral("Ann Two"));
    EXPECT_EQ(column(other, QStringLiteral("FullName")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(column(edited, QStringLiteral("GrpID")).toInt(), clerks);
    EXPECT_EQ(column(edited, QStringLiteral("AcctStat")).toInt(), 1);
    // Only the full name changed: group, state and the row's own original password survive the
    // edit.
    EXPECT_TRUE(core::verifyPassword(edited == first ? QStringLiteral("a1") : QStringLiteral("a2"),
                                     column(edited, QStringLiteral("Pwd")).toString()));
}

// Each case maps an Option1 index and an Option2 index to the group and AcctStat the new row must
// get: {1,1} gives the administrators group and 0, {0,0} gives Clerks and 1, not the later
// Archivists group.
TEST_P(RetiredForms, NewAccountTakesTheGroupAndStateOfItsOptions) {
    const int clerks = addGroup(QStringLiteral("Clerks"), false);
    addGroup(QStringLiteral("Archivists"), false); // a higher number: not taken
    const struct {
        int permission; // Option1 element
        int status;     // Option2 element
        int group;
        int acctStat;
    } cases[] = {{1, 1, adminGroup, 0}, {0, 0, clerks, 1}};
    int n = 0;
    for (const auto& c : cases) {
        shell::frmAddUser add(ctx());
        // Names run user1, user2 from the pre-incremented counter.
        const QString name = QStringLiteral("user%1").arg(++n);
        user::type(add.txtUserName, name);
        user::type(add.txtFullName, name);
        user::type(add.txtPassword, QStringLiteral("p1"));
        user::type(add.txtConfirm, QStringLiteral("p1"));
        user::click(add.Option1[c.permission]);
        user::click(add.Option2[c.status]);
        user::click(add.cmdOK);
        ui::finishAsides();
        const int id =
            conn().scalar(QStringLiteral("select UserID from tblUser where UserName = ?"), {name}).toInt();
        ASSERT_GT(id, 0);
        EXPECT_EQ(column(id, QStringLiteral("GrpID")).toInt(), c.group);
        EXPECT_EQ(column(id, QStringLiteral("AcctStat")).toInt(), c.acctStat);
    }
    // A taken name keeps the dialog as it is, the name selected.
    shell::frmAddUser add(ctx());
    // USER1 differs from the existing user1 only in letter case and must still be refused as
    // taken.
    user::type(add.txtUserName, QStringLiteral("USER1"));
    user::type(add.txtFullName, QStringLiteral("x"));
    user::type(add.txtPassword, QStringLiteral("p"));
    user::type(add.txtConfirm, QStringLiteral("p"));
    user::click(add.Option1[0]);
    user::click(add.Option2[0]);
    // The second argument is the text the box must show for the queued answer to be used.
    prompt->answer(
        ui::vbOK,
        QStringLiteral(
            "An error occurred while trying to create the user USER1.\nThe account already exists."));
    user::click(add.cmdOK);
    ui::finishAsides();
    // No answer is left pending, so the refusal box did appear and used the answer.
    EXPECT_FALSE(prompt->pending());
    // The dialog keeps the typed name and leaves OK on so the user can correct the entry and
    // retry.
    EXPECT_EQ(add.txtUserName->text(), QStringLiteral("USER1"));
    EXPECT_TRUE(add.cmdOK->isEnabled());
}

TEST_P(RetiredForms, AccountListSnapsBackToItsSmallestSize) {
    shell::frmAccounts list(ctx());
    // 1625 by 1400 twips at 15 twips a pixel gives 108 by 93 pixels after integer division.
    const QSize smallest(1625 / 15, 1400 / 15);
    // A request too small in either direction snaps the whole size back: QSize(50, 300) ends as
    // 108 by 93, even though its height of 300 was large enough.
    for (const QSize asked : {QSize(50, 300), QSize(300, 40), smallest}) {
        list.resize(asked);
        list.FormResize();
        EXPECT_EQ(list.size(), smallest);
    }
    // A size above the minimum in both directions is kept as asked.
    list.resize(400, 300);
    list.FormResize();
    EXPECT_EQ(list.size(), QSize(400, 300));
    // Close sits 850 twips above the bottom and ends where it was drawn to,
    // New User 100 twips left of it; captions that need more room widen the
    // buttons to the left and narrow the list.
    EXPECT_EQ(list.cmdExit->y(), (300 * 15 - 850) / 15);
    // 400 pixels is 6000 twips; the list takes 6000 - 200 - 1270 = 4530, and Close is expected to
    // end at (4530 + 180 + 1000) / 15 = 380 pixels, within one pixel for rounding.
    const int listWidth = 400 * 15 - 200 - 1270;
    EXPECT_NEAR(list.cmdExit->geometry().right() + 1, (listWidth + 180 + 1000) / 15, 1);
    // New User's right edge sits 100 twips, 6 whole pixels, left of Close's left edge, within one
    // pixel.
    EXPECT_NEAR(list.cmdAdd->geometry().right() + 1, list.cmdExit->x() - 100 / 15, 1);
    EXPECT_LT(list.List1->geometry().right(), list.cmdExit->x());
}

TEST_P(RetiredForms, ToolbarShowsTheWindowsOfItsButtons) {
    shell::frmToolBar bar(ctx());
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Options"));
    // A nonzero main ID is set first so the check below shows that one of the buttons clears it to
    // 0.
    session().handover.CurrentMainID = 42;
    for (QPushButton* b : {bar.cmdSelect, bar.cmdAddFolder, bar.cmdSearch})
        user::click(b);
    EXPECT_EQ(session().handover.CurrentMainID, 0);
    // Events record each window loaded, in click order: one load per button.
    EXPECT_EQ(events, (QStringList{QStringLiteral("load frmSelect"), QStringLiteral("load frmMainQV"),
                                   QStringLiteral("load frmSearch")}));
}

TEST_P(RetiredForms, TextsFit) {
    // Each factory builds a fresh form, so expectTextsFit can create each window itself.
    test::expectTextsFit([&] { return new shell::frmAccounts(ctx()); });
    test::expectTextsFit([&] { return new shell::frmAddUser(ctx()); });
    test::expectTextsFit([&] { return new shell::frmChangePwd(session()); });
    test::expectTextsFit([&] { return new shell::frmToolBar(ctx()); });
}

// The retired forms run on the embedded database only.
EMBEDDED_ONLY(RetiredForms);

} // namespace mirl::test
