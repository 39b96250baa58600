// The older account forms and toolbar that no command opens: they keep
// passwords as the user manager does and work on the accounts table.
// Embedded database only: the account rules they use run on both kinds in
// the user manager's tests.

#include "tests/shell/users/UsersEnv.h"

#include "core/PasswordHash.h"
#include "core/UserAccounts.h"
#include "shell/frmAccounts.h"
#include "shell/frmAddUser.h"
#include "shell/frmChangePwd.h"
#include "shell/frmToolBar.h"
#include "shell/mdiMain.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <vector>

namespace mirl::test {
namespace {

#define EMBEDDED_ONLY(Suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Db, Suite, ::testing::Values(::mirl::test::DbKind::SQLite),                     \
                             ::mirl::test::dbKindName)

QStringList listed(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void select(QListWidget* list, const QString& name) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    list->setCurrentItem(found.first());
}

} // namespace

class RetiredForms : public UsersTest {
protected:
    void TearDown() override {
        shell::accountFormRunner() = [](shell::AccountForm& f) { f.exec(); };
        UsersTest::TearDown();
    }
    // Acts as the user on each form of the chain, in order; a form beyond
    // the script fails the test.
    void script(std::vector<std::function<void(shell::AccountForm&)>> steps) {
        steps_ = std::move(steps);
        shell::accountFormRunner() = [this](shell::AccountForm& f) {
            ASSERT_LT(at_, steps_.size()) << "unexpected " << f.objectName().toStdString();
            steps_[at_++](f);
        };
    }
    size_t shown() const { return at_; }

private:
    std::vector<std::function<void(shell::AccountForm&)>> steps_;
    size_t at_ = 0;
};

TEST_P(RetiredForms, ChangePasswordChecksTheOldOneAndStoresAHash) {
    const int ann =
        addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("old1"), adminGroup, 1);
    shell::frmChangePwd f(session());
    f.UserName = QStringLiteral("ann");
    EXPECT_FALSE(f.cmdChange->isEnabled());

    type(f.txtOld, QStringLiteral("wrong"));
    type(f.txtNew, QStringLiteral("New1"));
    type(f.txtConfirm, QStringLiteral("other"));
    EXPECT_TRUE(f.cmdChange->isEnabled());
    prompt->answer(ui::vbOK);
    f.cmdChangeClick();
    EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("Wrong Password. Please try again."));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbExclamation);

    type(f.txtOld, QStringLiteral("old1"));
    prompt->answer(ui::vbOK);
    f.cmdChangeClick();
    EXPECT_EQ(prompt->boxes().last().text,
              QStringLiteral("The password was not correctly confirmed. Please ensure that the password and "
                             "confirmation match exactly."));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("User"));
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("old1"), column(ann, QStringLiteral("Pwd")).toString()));

    // The confirmation may differ in letter case; the new password is stored as typed, hashed.
    type(f.txtConfirm, QStringLiteral("nEW1"));
    prompt->answer(ui::vbOK);
    f.cmdChangeClick();
    EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("Your password has been changed!"));
    EXPECT_EQ(prompt->boxes().last().style, ui::vbInformation);
    const QString stored = column(ann, QStringLiteral("Pwd")).toString();
    EXPECT_TRUE(core::verifyPassword(QStringLiteral("New1"), stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("New1")));
}

TEST_P(RetiredForms, AccountListCreatesEditsAndDeletesByUserID) {
    const int clerks = addGroup(QStringLiteral("Clerks"), false);
    const int first = addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a1"), clerks, 1);
    const int second = addUser(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("a2"), clerks, 1);
    int created = 0;
    int edited = 0;
    main().mnuNew->setEnabled(false);

    script({
        // The list: new user.
        [&](shell::AccountForm& f) {
            auto& list = dynamic_cast<shell::frmAccounts&>(f);
            EXPECT_EQ(listed(list.List1),
                      (QStringList{QStringLiteral("ann"), QStringLiteral("ann"), kAdmin}));
            prompt->answer(ui::vbOK, QStringLiteral("Please select a user name to edit."));
            list.cmdEditClick();
            list.cmdAddClick();
        },
        // A new administrator, disabled; then close.
        [&](shell::AccountForm& f) {
            auto& add = dynamic_cast<shell::frmAddUser&>(f);
            EXPECT_FALSE(add.cmdOK->isEnabled());
            type(add.txtUserName, QStringLiteral("Kim"));
            type(add.txtFullName, QStringLiteral("Kim O'Hara"));
            type(add.txtPassword, QStringLiteral("k1"));
            type(add.txtConfirm, QStringLiteral("k1"));
            EXPECT_FALSE(add.cmdOK->isEnabled()); // no permission or status yet
            add.Option1[1]->setChecked(true);
            add.Option2[1]->setChecked(true);
            EXPECT_TRUE(add.cmdOK->isEnabled());
            EXPECT_TRUE(add.AddUpdateUser());
            EXPECT_TRUE(add.txtUserName->text().isEmpty());
            EXPECT_FALSE(add.cmdOK->isEnabled());
            created =
                conn().scalar(QStringLiteral("select UserID from tblUser where UserName = 'Kim'")).toInt();
            ASSERT_GT(created, 0);
            EXPECT_EQ(column(created, QStringLiteral("FullName")).toString(), QStringLiteral("Kim O'Hara"));
            EXPECT_EQ(column(created, QStringLiteral("GrpID")).toInt(), adminGroup);
            EXPECT_EQ(column(created, QStringLiteral("AcctStat")).toInt(), 0);
            EXPECT_TRUE(core::verifyPassword(QStringLiteral("k1"),
                                             column(created, QStringLiteral("Pwd")).toString()));
            add.cmdCloseClick();
        },
        // The list again: edit one of the two "ann".
        [&](shell::AccountForm& f) {
            auto& list = dynamic_cast<shell::frmAccounts&>(f);
            list.List1->setCurrentRow(1);
            edited = list.List1->currentItem()->data(Qt::UserRole).toInt();
            list.List1Click();
            EXPECT_TRUE(list.mnuEdit->isEnabled());
            list.cmdEditClick();
        },
        // Only the full name changes: password, group and state are kept.
        [&](shell::AccountForm& f) {
            auto& add = dynamic_cast<shell::frmAddUser&>(f);
            EXPECT_EQ(add.txtID->text(), QString::number(edited));
            EXPECT_TRUE(add.Option1[0]->isChecked());
            EXPECT_TRUE(add.Option2[0]->isChecked());
            type(add.txtFullName, QStringLiteral("Ann Two"));
            EXPECT_TRUE(add.AddUpdateUser());
            add.cmdCloseClick();
        },
        // Delete Kim, then close.
        [&](shell::AccountForm& f) {
            auto& list = dynamic_cast<shell::frmAccounts&>(f);
            select(list.List1, QStringLiteral("Kim"));
            prompt->answer(ui::vbYes);
            list.cmdDeleteClick();
            EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("Delete user KIM?"));
            EXPECT_EQ(prompt->boxes().last().style, ui::vbYesNo | ui::vbExclamation);
            EXPECT_FALSE(list.cmdEdit->isEnabled());
            EXPECT_FALSE(listed(list.List1).contains(QStringLiteral("Kim")));
            list.cmdExitClick();
        },
    });
    shell::showAccounts(ctx(), &main());
    EXPECT_EQ(shown(), 5u);

    EXPECT_TRUE(column(created, QStringLiteral("UserID")).isNull());
    EXPECT_TRUE(main().mnuNew->isEnabled());
    const int other = edited == first ? second : first;
    EXPECT_EQ(column(edited, QStringLiteral("FullName")).toString(), QStringLiteral("Ann Two"));
    EXPECT_EQ(column(other, QStringLiteral("FullName")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(column(edited, QStringLiteral("GrpID")).toInt(), clerks);
    EXPECT_EQ(column(edited, QStringLiteral("AcctStat")).toInt(), 1);
    EXPECT_TRUE(core::verifyPassword(edited == first ? QStringLiteral("a1") : QStringLiteral("a2"),
                                     column(edited, QStringLiteral("Pwd")).toString()));
}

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
        const QString name = QStringLiteral("user%1").arg(++n);
        type(add.txtUserName, name);
        type(add.txtFullName, name);
        type(add.txtPassword, QStringLiteral("p1"));
        type(add.txtConfirm, QStringLiteral("p1"));
        add.Option1[c.permission]->setChecked(true);
        add.Option2[c.status]->setChecked(true);
        ASSERT_TRUE(add.AddUpdateUser());
        const int id =
            conn().scalar(QStringLiteral("select UserID from tblUser where UserName = ?"), {name}).toInt();
        EXPECT_EQ(column(id, QStringLiteral("GrpID")).toInt(), c.group);
        EXPECT_EQ(column(id, QStringLiteral("AcctStat")).toInt(), c.acctStat);
    }
    // A taken name keeps the dialog as it is, the name selected.
    shell::frmAddUser add(ctx());
    type(add.txtUserName, QStringLiteral("USER1"));
    type(add.txtFullName, QStringLiteral("x"));
    type(add.txtPassword, QStringLiteral("p"));
    type(add.txtConfirm, QStringLiteral("p"));
    add.Option1[0]->setChecked(true);
    add.Option2[0]->setChecked(true);
    prompt->answer(
        ui::vbOK,
        QStringLiteral(
            "An error occurred while trying to create the user USER1.\nThe account already exists."));
    EXPECT_FALSE(add.AddUpdateUser());
    EXPECT_EQ(add.txtUserName->text(), QStringLiteral("USER1"));
    EXPECT_TRUE(add.cmdOK->isEnabled());
}

TEST_P(RetiredForms, AccountListSnapsBackToItsSmallestSize) {
    shell::frmAccounts list(ctx());
    const QSize smallest(1625 / 15, 1400 / 15);
    for (const QSize asked : {QSize(50, 300), QSize(300, 40), smallest}) {
        list.resize(asked);
        list.FormResize();
        EXPECT_EQ(list.size(), smallest);
    }
    list.resize(400, 300);
    list.FormResize();
    EXPECT_EQ(list.size(), QSize(400, 300));
    // Close sits 850 twips above the bottom and ends where it was drawn to,
    // New User 100 twips left of it; captions that need more room widen the
    // buttons to the left and narrow the list.
    EXPECT_EQ(list.cmdExit->y(), (300 * 15 - 850) / 15);
    const int listWidth = 400 * 15 - 200 - 1270;
    EXPECT_NEAR(list.cmdExit->geometry().right() + 1, (listWidth + 180 + 1000) / 15, 1);
    EXPECT_NEAR(list.cmdAdd->geometry().right() + 1, list.cmdExit->x() - 100 / 15, 1);
    EXPECT_LT(list.List1->geometry().right(), list.cmdExit->x());
}

TEST_P(RetiredForms, ToolbarShowsTheWindowsOfItsButtons) {
    shell::frmToolBar bar(ctx());
    EXPECT_EQ(bar.windowTitle(), QStringLiteral("Options"));
    session().CurrentMainID = 42;
    bar.cmdSelectClick();
    bar.cmdAddFolderClick();
    bar.cmdSearchClick();
    EXPECT_EQ(session().CurrentMainID, 0);
    EXPECT_EQ(events, (QStringList{QStringLiteral("load frmSelect"), QStringLiteral("load frmMainQV"),
                                   QStringLiteral("load frmSearch")}));
}

TEST_P(RetiredForms, TextsFit) {
    test::expectTextsFit([&] { return new shell::frmAccounts(ctx()); });
    test::expectTextsFit([&] { return new shell::frmAddUser(ctx()); });
    test::expectTextsFit([&] { return new shell::frmChangePwd(session()); });
    test::expectTextsFit([&] { return new shell::frmToolBar(ctx()); });
}

EMBEDDED_ONLY(RetiredForms);

} // namespace mirl::test
