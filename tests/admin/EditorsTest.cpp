// The work of the console and its dialogs without a window, on both
// database kinds: the saves' refusals and what they leave written, the
// modes of the retention dialog, the deletions' question and refusals, and
// the administrator's log-in.

#include "tests/admin/AdminEnv.h"

#include "admin/AdminAccounts.h"
#include "admin/AdminLogin.h"
#include "admin/AuthEditor.h"
#include "admin/Console.h"
#include "admin/GroupEditor.h"
#include "admin/RetentionEditor.h"
#include "admin/UserEditor.h"
#include "cipher/PassPhrase.h"
#include "core/accounts/UserAccounts.h"
#include "platform/directory/AccountName.h"
#include "tests/support/OutcomeBoxes.h"

namespace mirl::test {
namespace {

// The refusal box expected when a save would leave no administrator. It is built from
// admin::lastAdministratorText(), so the test follows the wording the editors use instead of
// keeping its own copy.
const QString kLastAdmin = QStringLiteral("Group|48|") + admin::lastAdministratorText();

} // namespace

// Fixture for every editor test: it connects as the administrator and keeps the Administrators
// group's id, which several tests need to protect or to compare against.
class Editors : public AdminTest {
protected:
    // Connects only after the base setup has succeeded, because a skip or fatal failure there
    // leaves nothing to connect to or query.
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        // The Administrators group is looked up by its name because its id is assigned by the
        // database, not fixed.
        adminGroup = conn().scalar(QStringLiteral("select grpid from tblgrp where grpname='Administrators'")).toInt();
    }
    // Reads the group a user belongs to after a save; these tests add users with group 0 and
    // expect 0 for a member taken out of a group.
    int grpOf(int userID) {
        return conn().scalar(QStringLiteral("select grpid from tbluser where userid=?"), {userID}).toInt();
    }
    int adminGroup = 0;
};

// The name check ignores letter case: "administrators" clashes with the existing "Administrators".
TEST_P(Editors, GroupSaveRefusesATakenNameAndTheLastAdministrator) {
    admin::GroupEditor fresh(session());
    const admin::groups::Flags none{};
    const core::Result<admin::GroupEditor::Saved> taken =
        fresh.AddGroup(QStringLiteral("administrators"), QStringLiteral("again"), none, {}, {});
    EXPECT_EQ(taken.value, admin::GroupEditor::Saved::NameTaken);
    EXPECT_EQ(outcomeBoxes(taken.outcome),
              QStringList{QStringLiteral("Group|16|An error occurred while trying to create the group administrators."
                                         "\r\nThe account already exists.")});
    // An editor that was refused its first save still has group id 0, so no group row was created.
    EXPECT_EQ(fresh.groupID(), 0);

    // The only administrator's group without the Administration right.
    admin::GroupEditor edit(session());
    const std::optional<admin::GroupEditor::Opened> opened = edit.open(adminGroup);
    ASSERT_TRUE(opened);
    // Flag 0 is the Administration right, the one switched off below.
    EXPECT_TRUE(opened->group.flags[0]);
    admin::groups::Flags noAdmin = opened->group.flags;
    noAdmin[0] = false;
    // AddGroup also saves an opened group. The only listed member is the administrator, so losing
    // the right would leave nobody able to administer.
    const core::Result<admin::GroupEditor::Saved> refused =
        edit.AddGroup(opened->group.GrpName, QStringLiteral("changed"), noAdmin, {adminID()}, {});
    EXPECT_EQ(refused.value, admin::GroupEditor::Saved::No);
    EXPECT_EQ(outcomeBoxes(refused.outcome), QStringList{kLastAdmin});
    // The description is unchanged, so the refusal wrote none of the dialog's fields, not only the
    // right.
    EXPECT_EQ(rows(QStringLiteral("select grpdesc from tblgrp where grpid=?"), {adminGroup}),
              QStringList{opened->group.GrpDesc});
    // The permission row still grants administration.
    EXPECT_EQ(conn().scalar(QStringLiteral("select doadmin from tblperm where grpid=?"), {adminGroup}).toInt(), 1);
}

// AddGroup receives the ids that should be members and the available entries, each holding an id,
// a name and the group it had when the dialog read it. Only entries that recorded this group are
// taken out, so a user moved elsewhere in the meantime keeps its new group.
TEST_P(Editors, GroupSaveTakesOutOnlyItsOwnFormerMembers) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    const int lab = addGroup(conn(), QStringLiteral("Lab"), Rights{});
    const int ann = addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("pw"), staff, 1);
    const int bo = addUser(conn(), QStringLiteral("bo"), QStringLiteral("Bo"), QStringLiteral("pw"), staff, 1);
    const int cy = addUser(conn(), QStringLiteral("cy"), QStringLiteral("Cy"), QStringLiteral("pw"), 0, 1);
    const int dee = addUser(conn(), QStringLiteral("dee"), QStringLiteral("Dee"), QStringLiteral("pw"), 0, 1);

    admin::GroupEditor edit(session());
    const std::optional<admin::GroupEditor::Opened> opened = edit.open(staff);
    ASSERT_TRUE(opened);
    // Ann and Bo are the members when the dialog opens; Cy and Dee are available with group 0.
    ASSERT_EQ(opened->members.size(), 2);
    // Meanwhile another station puts Dee into Lab.
    conn().exec(QStringLiteral("update tbluser set grpid=? where userid=?"), {lab, dee});
    // Ann stays, Bo goes back to the available list, Cy comes in; Dee, listed
    // as available when the dialog read it, is not the dialog's to move.
    const core::Result<admin::GroupEditor::Saved> saved = edit.AddGroup(
        QStringLiteral("Staff"), QStringLiteral("desk"), opened->group.flags, {ann, cy},
        {{bo, QStringLiteral("bo"), staff}, {dee, QStringLiteral("dee"), 0}});
    EXPECT_EQ(saved.value, admin::GroupEditor::Saved::Yes);
    EXPECT_TRUE(outcomeBoxes(saved.outcome).isEmpty());
    // Expected result: Ann stays in Staff, Bo is taken out, Cy comes in, and Dee keeps Lab from
    // the other station's change.
    EXPECT_EQ(QList<int>({grpOf(ann), grpOf(bo), grpOf(cy), grpOf(dee)}), QList<int>({staff, 0, staff, lab}));
    // A successful save leaves the saved group's id in the session's EditGrpID.
    EXPECT_EQ(session().EditGrpID, staff);

    // A new group gets its number and its permission row.
    admin::GroupEditor fresh(session());
    // Flag 6 is the one stored as doscan, as the check below shows.
    admin::groups::Flags scan{};
    scan[6] = true;
    // A new group with an empty description takes Bo away from his current group (0).
    ASSERT_EQ(fresh.AddGroup(QStringLiteral("Night"), QString(), scan, {bo}, {}).value, admin::GroupEditor::Saved::Yes);
    EXPECT_GT(fresh.groupID(), 0);
    EXPECT_EQ(grpOf(bo), fresh.groupID());
    // Creating the group also wrote its permission row with the chosen flag.
    EXPECT_EQ(conn().scalar(QStringLiteral("select doscan from tblperm where grpid=?"), {fresh.groupID()}).toInt(), 1);
}

TEST_P(Editors, RetentionPeriodRuleAndModes) {
    admin::RetentionEditor ret(session());
    // told is the expected message; an empty string means the period is accepted.
    const struct {
        const char* period;
        const char* told; // "" for none
    } cases[] = {
        {"", "Retention Period is required."},
        {"0", "Please enter # of days greater than zero in the Retention Period field."},
        {"12a", "Please enter # of days greater than zero in the Retention Period field."},
        {"1", ""},
        {"999999", ""},
    };
    // Covers an empty period, zero, trailing non-digits, the smallest valid value and a large one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        const core::Outcome o = ret.Validate(QString::fromLatin1(c.period));
        // Validate is done exactly when no message is expected; !*c.told is true only for the
        // empty string.
        EXPECT_EQ(o.isDone(), !*c.told);
        // Retention boxes carry an empty title before the first bar.
        EXPECT_EQ(outcomeBoxes(o), *c.told ? QStringList{QStringLiteral("|48|") + QLatin1String(c.told)} : QStringList{});
    }

    // Update adds while adding, changes the type while editing, and both
    // end in browsing; a refused period writes nothing and keeps the mode.
    ret.setMode(admin::RetentionEditor::Mode::Adding);
    // A period of 0 is refused in Adding mode, and the mode stays Adding so the user can correct
    // the entry.
    EXPECT_FALSE(ret.update(0, QStringLiteral("Tax"), QStringLiteral("0"), admin::retention::kTimedBased).isDone());
    EXPECT_EQ(ret.mode(), admin::RetentionEditor::Mode::Adding);
    ASSERT_TRUE(ret.update(0, QStringLiteral("Tax"), QStringLiteral("30"), admin::retention::kTimedBased).isDone());
    EXPECT_EQ(ret.mode(), admin::RetentionEditor::Mode::Browsing);
    // The listing after the add is read back to learn the new type's id, which Editing mode needs
    // as its key.
    const core::Result<admin::RetentionEditor::Listing> listed = ret.RefListview();
    ASSERT_EQ(listed.value.types.size(), 1);
    const int tax = listed.value.types[0].FolTypeID;
    ret.setMode(admin::RetentionEditor::Mode::Editing);
    // In Editing mode update changes the row in place. The single expected row shows nothing was
    // added, with eventid 1 for the event-based type.
    ASSERT_TRUE(ret.update(tax, QStringLiteral("Taxes"), QStringLiteral("45"), admin::retention::kEventBased).isDone());
    EXPECT_EQ(rows(QStringLiteral("select foltype, retperiod, eventid from tblretlookup")),
              QStringList{QStringLiteral("Taxes|45|1")});

    // A type a folder uses is not deleted.
    conn().exec(QStringLiteral("insert into tblret (mainid, foltypeid) values (1, ?)"), {tax});
    EXPECT_EQ(outcomeBoxes(ret.DelFolType(tax, QStringLiteral("Taxes"))),
              QStringList{QStringLiteral("|48|Taxes cannot be deleted. It's being in used by other folders.")});
    // Once no folder references the type, the same deletion goes through and the lookup table is
    // empty.
    conn().exec(QStringLiteral("delete from tblret"));
    EXPECT_TRUE(ret.DelFolType(tax, QStringLiteral("Taxes")).isDone());
    EXPECT_TRUE(rows(QStringLiteral("select foltype from tblretlookup")).isEmpty());
}

TEST_P(Editors, UserEntriesRulesAndTheLastAdministrator) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("pw"), staff, 1);
    admin::UserEditor user(session());
    using F = admin::UserEditor::Field;
    // Each case differs from the valid last one in a single entry. The expected Field says which
    // entry the dialog should focus.
    const struct {
        admin::UserEditor::Entries e;
        F field;
        const char* told;
    } cases[] = {
        {{"", "Full", "", "pw", "pw"}, F::UserName, "User Name|48|User Name is required."},
        {{"bo", "", "", "pw", "pw"}, F::FullName, "Full Name|48|Full Name is required."},
        {{"bo", "Bo", "", "", "pw"}, F::Password, "Password|48|Password is requred."},
        {{"bo", "Bo", "", "pw", ""}, F::Confirm, "Confirm Password|48|Confirm Password is required."},
        {{"bo", "Bo", "", "pw", "pW"}, F::Password,
         "Password|48|The Password was not correctly confirmed. Please ensure that the Password and Confirmation "
         "match exactly."},
        {{"ANN", "Bo", "", "pw", "pw"}, F::UserName, "User Name|48|User already exists. Please enter a different name."},
        {{"bo", "Bo", "", "pw", "pw"}, F::None, ""},
    };
    // Cases run in the order the checks apply, for example: an empty name is reported before any
    // password problem.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        // Validate returns the field at fault, or None with no box when every check passes. "ANN"
        // is refused because the existing "ann" counts as the same name.
        const core::Result<F> r = user.Validate(c.e);
        EXPECT_EQ(r.value, c.field);
        EXPECT_EQ(outcomeBoxes(r.outcome), *c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList{});
    }

    // The administrator's own account keeps its name; moved out of the
    // Administrators group it would leave nobody to log in.
    const core::Result<admin::UserEditor::Opened> opened = user.open(adminID());
    ASSERT_TRUE(opened.value.account);
    // edit() puts the editor on this account, so Validate does not count the account's own name as
    // already taken.
    user.edit(adminID(), opened.value.account->UserName);
    const admin::UserEditor::Entries self{kAdmin, QStringLiteral("Admin"), QString(), QStringLiteral("x"),
                                          QStringLiteral("x")};
    EXPECT_EQ(user.Validate(self).value, F::None);
    // Saving the administrator into Staff is refused. None of close, clear or focusName is set, so
    // the dialog stays as it was.
    const core::Result<admin::UserEditor::SaveEnd> refused = user.AddUpdateUser(self, staff, false);
    EXPECT_FALSE(refused.value.close || refused.value.clear || refused.value.focusName);
    EXPECT_EQ(outcomeBoxes(refused.outcome),
              QStringList{QStringLiteral("User|48|") + admin::lastAdministratorText()});
    // The refused save left the administrator in the Administrators group.
    EXPECT_EQ(grpOf(adminID()), adminGroup);

    // A new account is saved and the entries empty for the next one.
    user.clear();
    const core::Result<admin::UserEditor::SaveEnd> added =
        user.AddUpdateUser({QStringLiteral("bo"), QStringLiteral("Bo"), QString(), QStringLiteral("pw"),
                            QStringLiteral("pw")},
                           staff, true);
    // After adding, the entries are cleared for the next account and the name is not selected.
    EXPECT_TRUE(added.value.clear);
    EXPECT_FALSE(added.value.selectName);
    // The new account is in Staff with the disabled status.
    EXPECT_EQ(rows(QStringLiteral("select grpid, acctstat from tbluser where username='bo'")),
              QStringList{QStringLiteral("%1|%2").arg(staff).arg(accounts::kDisabled)});
}

TEST_P(Editors, DeletionsAskFirstThenRefuseOrDelete) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{});
    const int ann = addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("pw"), staff, 1);
    admin::Console console(session());
    const QString question = QStringLiteral("?|52|Are you sure you want to delete the selected user(s)?");

    // No deletes nothing; Yes goes on to the deletion.
    const core::Outcome o = admin::Console::confirmDelUser();
    EXPECT_EQ(outcomeBoxes(o), QStringList{question});
    EXPECT_EQ(o.answer(ui::vbNo).kind(), core::Outcome::Kind::Cancelled);
    EXPECT_TRUE(o.answer(ui::vbYes).isDone());
    // A list holding oneself is refused whole.
    EXPECT_EQ(outcomeBoxes(console.DelUser({ann, adminID()})),
              QStringList{
                  QStringLiteral("|48|You cannot delete your own account while you are logged in with it.")});
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser where userid=?"), {ann}).toInt(), 1);
    EXPECT_TRUE(console.DelUser({ann}).isDone());
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser where userid=?"), {ann}).toInt(), 0);

    // The group question names the group it will delete.
    EXPECT_EQ(outcomeBoxes(admin::Console::confirmDelGrp(QStringLiteral("Administrators"))),
              QStringList{QStringLiteral("?|52|Are you sure you want to delete the group Administrators?")});
    // The Administrators group is refused by its id, before any deletion.
    EXPECT_EQ(outcomeBoxes(console.DelGrp(adminGroup)),
              QStringList{QStringLiteral("|48|The Administrators group cannot be deleted.")});
    // Staff can be deleted even though Ann, its member, was deleted above.
    EXPECT_TRUE(console.DelGrp(staff).isDone());
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tblgrp where grpid=?"), {staff}).toInt(), 0);
}

TEST_P(Editors, ConsoleListsAndClosesOnce) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{});
    addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("pw"), staff, accounts::kDisabled);
    admin::Console console(session());
    const core::Result<admin::ConsoleListing> users = console.RefreshList(QStringLiteral("Users"));
    ASSERT_TRUE(users.outcome.isDone());
    QStringList shown;
    // Each entry is flattened to key, text, icon and tooltip so the whole list can be compared in
    // one step.
    for (const admin::ListEntry& e : users.value.entries)
        shown << QStringLiteral("%1|%2|%3|%4").arg(e.key, e.text, e.icon, e.toolTip);
    // User keys are "U" plus the user id. A disabled account gets the UserDisabled icon and a
    // tooltip, and an active one gets User with an empty tooltip. Ann is listed before the
    // administrator.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("U%1|ann|UserDisabled|ann has been disabled.").arg(
                                      conn().scalar(QStringLiteral("select userid from tbluser where username='ann'"))
                                          .toInt()),
                                  QStringLiteral("U%1|%2|User|").arg(adminID()).arg(kAdmin)}));
    // The access log starts empty but reports logging switched on, and the node uses the FolEnable
    // image.
    const core::Result<admin::ConsoleListing> log = console.RefreshList(QStringLiteral("AccessLog"));
    EXPECT_EQ(log.value.entries.size(), 0);
    EXPECT_EQ(log.value.logging, std::optional<bool>(true));
    EXPECT_EQ(log.value.nodeImage, QStringLiteral("FolEnable"));

    // Closing writes the log-out row once and releases the connection.
    session().rights.LogEnabled = true;
    session().rights.LogInOut = true;
    EXPECT_TRUE(console.closing().isDone());
    // A second closing still reports done. The single history row below shows it wrote nothing
    // more.
    EXPECT_TRUE(console.closing().isDone());
    // After closing, the session no longer holds the shared connection.
    EXPECT_FALSE(session().link.SharedConn);
    EXPECT_EQ(rows(QStringLiteral("select funct from tblhistory")),
              QStringList{QStringLiteral("Desktop Client - Admin Module Log Out")});
}

TEST_P(Editors, ImportTellsLeftOutThenRefusedAndTheSaveGoesOn) {
    admin::AuthEditor auth(session());
    directory::Listing l;
    // One account to import, plus one the directory listing already left out with its reason.
    l.accounts = {{QStringLiteral("ann"), QStringLiteral("Ann"), QString()}};
    l.leftOut = {{QStringLiteral("ad\u200Bmin"), QStringLiteral("it holds a character no name may hold")}};
    // listed() keeps the left-out accounts so the later import can report them.
    EXPECT_TRUE(auth.listed(l).isDone());
    // A local "ANN" makes the imported "ann" clash by letter case.
    addUser(conn(), QStringLiteral("ANN"), QStringLiteral("Ann Local"), QStringLiteral("pw"), 0, 1);
    // "ann" beside "ANN" is another name that counts as one (told), and so is
    // its lookalike.
    const QString lookalike = QStringLiteral("\u1D00\u0274\u0274");
    // Refused accounts do not stop the save: the outcome is Done with one report. Its lines are
    // the heading, the left-out account, the case clash and the lookalike.
    const core::Outcome told =
        auth.AddUser(QStringLiteral("corp"), {{QStringLiteral("ann"), QStringLiteral("Ann"), QString(), false},
                                              {lookalike, QStringLiteral("Ann"), QString(), false}});
    EXPECT_EQ(told.kind(), core::Outcome::Kind::Done);
    ASSERT_EQ(told.reports().size(), 1u);
    const QStringList lines = told.reports()[0].box.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("These accounts were not imported:"));
    EXPECT_EQ(lines[1], directory::refusalText(l.leftOut[0].name, l.leftOut[0].why));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("ann differs only in letter case"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(lookalike + QStringLiteral(" ("))) << lines[3].toStdString();
    // Users in group 0 still number only the local ANN.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tbluser where grpid=0")).toInt(), 1);

    // The stored source is found by its beginning, letter case aside.
    EXPECT_EQ(admin::AuthEditor::savedDomainIndex({QStringLiteral("lab"), QStringLiteral("Corp.example")},
                                                  QStringLiteral("corp")),
              1);
    // With no matching entry, an empty source gives -1.
    EXPECT_EQ(admin::AuthEditor::savedDomainIndex({QStringLiteral("lab")}, QString()), -1);
}

TEST_P(Editors, AdminLoginNeedsTheRightAndRecordsTheSession) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    admin::AdminLogin login(session());
    // IsAdmin answers by the group's rights: Staff has only scanning.
    EXPECT_FALSE(login.IsAdmin(staff).value);
    EXPECT_TRUE(login.IsAdmin(adminGroup).value);
    const std::optional<accounts::UserRow> row = login.findUser(kAdmin, kAdminPassword);
    ASSERT_TRUE(row);
    // findUser returns nothing for a wrong password.
    EXPECT_FALSE(login.findUser(kAdmin, QStringLiteral("wrong")));

    // The schema's switches log the log-in.
    EXPECT_TRUE(login.start(*row, QStringLiteral("Main"), kAdmin, kAdminPassword, true).isDone());
    EXPECT_TRUE(session().rights.LoggedIn);
    EXPECT_EQ(session().settings.RememberUser, QStringLiteral("1"));
    EXPECT_EQ(cipher::decipherStored(session().settings.LoginPassword), kAdminPassword);
    EXPECT_EQ(rows(QStringLiteral("select funct from tblhistory")),
              QStringList{QStringLiteral("Desktop Client - Admin Module Log In")});

    // Starting again with "remember" off stores "0" and empties the remembered password.
    EXPECT_TRUE(login.start(*row, QStringLiteral("Main"), kAdmin, kAdminPassword, false).isDone());
    EXPECT_EQ(session().settings.RememberUser, QStringLiteral("0"));
    EXPECT_TRUE(session().settings.LoginPassword.isEmpty());
}

MIRL_DB_TEST_SUITE(Editors);

} // namespace mirl::test
