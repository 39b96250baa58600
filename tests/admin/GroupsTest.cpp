// Groups through the console's commands and the group dialog, on both
// database kinds: the permission boxes, members, saving and deleting.

#include "tests/admin/AdminEnv.h"

#include "admin/frmGroup.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mirl::test {
namespace {

// Casts the dialog handed to a modal->then handler to frmGroup; a reference dynamic_cast throws
// std::bad_cast on any other dialog, so a wrong window fails the test instead of giving a null
// pointer.
admin::frmGroup& group(QDialog& d) {
    return dynamic_cast<admin::frmGroup&>(d);
}

// The fourteen boxes as "1"/"0" for checked, and "e"/"d" for enabled.
QString checks(const admin::frmGroup& g) {
    QString out;
    // One character per box in chk order, so position i of the string always matches chk[i]; for
    // example, a checked Scan box, chk[6], puts '1' at index 6.
    for (QCheckBox* c : g.chk)
        out += c->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}
QString enabled(const admin::frmGroup& g) {
    QString out;
    // Same order as checks, so the two strings can be read side by side box by box.
    for (QCheckBox* c : g.chk)
        out += c->isEnabled() ? QLatin1Char('e') : QLatin1Char('d');
    return out;
}

// Reads the list top to bottom, so a comparison checks the order of the entries as well as which
// ones are there.
QStringList names(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void pick(QListWidget* list, const QString& name) {
    // Clicks the first entry whose text matches name, as a user would, so the dialog's own
    // selection handling runs.
    user::click(list, list->findItems(name, Qt::MatchExactly).value(0));
}

} // namespace

// Each test starts connected as the administrator with the Groups node pressed, so the console
// list shows the groups.
class Groups : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        // Stops when the base setup skipped or failed, so nothing runs without a connection.
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        pressNode(QStringLiteral("Groups"));
    }
    QString perm(int grpID) {
        // The fourteen permission columns are read in the order of the dialog's boxes; rows
        // apparently gives each row as fields joined by '|', so removing '|' leaves a digit string
        // like checks, for example "01000000000001" for Add and Workflow; no permission row gives
        // an empty string.
        return rows(QStringLiteral("select doadmin,doadd,doarch,dodel,doedit,doemail,doscan,doindex,doexp,dods,"
                                   "domv,doim,dosp,dowf from tblperm where grpid=?"),
                    {grpID})
            .join(QLatin1Char('/'))
            .remove(QLatin1Char('|'));
    }
    int groupID(const QString& name) {
        // Looks the group up by its exact name through a bound parameter.
        return conn().scalar(QStringLiteral("select grpid from tblgrp where grpname=?"), {name}).toInt();
    }
};

TEST_P(Groups, AdministrationBoxGrantsEverything) {
    // The handler is queued first and runs when the menu command below opens frmGroup; everything
    // inside happens while the dialog is modal.
    modal->then("frmGroup", [&](QDialog& d) {
        admin::frmGroup& g = group(d);
        EXPECT_EQ(g.windowTitle(), QStringLiteral("Group"));
        // No name typed yet, so Create starts disabled.
        EXPECT_FALSE(g.cmdCreate->isEnabled());
        // Scan is ticked before Administration to show that Administration takes over a box that
        // is already set.
        clickBox(g.chk[6]); // Scan
        clickBox(g.chkAdmin);
        EXPECT_EQ(checks(g), QString(14, QLatin1Char('1')));
        // Only the first box stays enabled; the other thirteen are locked while Administration
        // holds every right.
        EXPECT_EQ(enabled(g), QStringLiteral("e") + QString(13, QLatin1Char('d')));
        EXPECT_FALSE(g.cmdSelectAll->isEnabled());
        EXPECT_TRUE(g.cmdClrPriv->isEnabled());
        clickBox(g.chkAdmin); // clears every box
        EXPECT_EQ(checks(g), QString(14, QLatin1Char('0')));
        EXPECT_EQ(enabled(g), QString(14, QLatin1Char('e')));
        user::click(g.cmdSelectAll); // Administration first: all checked and locked
        EXPECT_EQ(checks(g), QString(14, QLatin1Char('1')));
        EXPECT_EQ(enabled(g), QStringLiteral("e") + QString(13, QLatin1Char('d')));
        user::click(g.cmdClrPriv);
        EXPECT_EQ(checks(g), QString(14, QLatin1Char('0')));
        EXPECT_EQ(enabled(g), QString(14, QLatin1Char('e')));
        clickBox(g.chk[1]);  // Add
        clickBox(g.chk[13]); // Workflow
        // The name is typed only now, which is what lets Create be clicked.
        user::type(g.txtGrpName, QStringLiteral("Clerks"));
        user::click(g.cmdCreate);
    });
    choose({"Edit", "Groups", "New Group"});
    // Only positions 1 (doadd) and 13 (dowf) are set, matching the chk[1] and chk[13] boxes ticked
    // above.
    EXPECT_EQ(perm(groupID(QStringLiteral("Clerks"))), QStringLiteral("01000000000001"));
    // The console shows the new group selected.
    EXPECT_EQ(console().selectedEntry(), row(QStringLiteral("Clerks")));
}

TEST_P(Groups, MembersAreMovedAndSavedWithTheGroup) {
    // Other holds eve, whose account must show in neither list of Team's dialog.
    const int other = addGroup(conn(), QStringLiteral("Other"), Rights{});
    const int team = addGroup(conn(), QStringLiteral("Team"), Rights{.scan = true});
    const int ann = addUser(conn(), QStringLiteral("ann"), QStringLiteral("A"), QStringLiteral("pw"), team, 1);
    const int bob = addUser(conn(), QStringLiteral("bob"), QStringLiteral("B"), QStringLiteral("pw"), team, 1);
    // A group id of 0 puts cy and dee in no group; these are the accounts offered in lvwUsers.
    const int cy = addUser(conn(), QStringLiteral("cy"), QStringLiteral("C"), QStringLiteral("pw"), 0, 1);
    const int dee = addUser(conn(), QStringLiteral("dee"), QStringLiteral("D"), QStringLiteral("pw"), 0, 1);
    addUser(conn(), QStringLiteral("eve"), QStringLiteral("E"), QStringLiteral("pw"), other, 1);
    // Pressed again so the console list picks up the groups added after SetUp.
    pressNode(QStringLiteral("Groups"));
    modal->then("frmGroup", [&](QDialog& d) {
        admin::frmGroup& g = group(d);
        EXPECT_EQ(g.txtGrpName->text(), QStringLiteral("Team"));
        // Team's only right is scan, position 6.
        EXPECT_EQ(checks(g), QStringLiteral("00000010000000"));
        // Accounts of other groups are in neither list.
        EXPECT_EQ(names(g.lvwMembers), (QStringList{"ann", "bob"}));
        EXPECT_EQ(names(g.lvwUsers), (QStringList{"cy", "dee"}));
        EXPECT_TRUE(g.cmdRemove->isEnabled());
        // ">>" without a selected entry moves nothing.
        ASSERT_TRUE(g.lvwUsers->selectedItems().isEmpty());
        user::click(g.cmdAddAll);
        // Still two entries: neither cy nor dee moved.
        EXPECT_EQ(g.lvwUsers->count(), 2);
        pick(g.lvwUsers, QStringLiteral("cy"));
        user::click(g.cmdAdd);
        pick(g.lvwMembers, QStringLiteral("ann"));
        user::click(g.cmdRemove);
        // A double-click moves an entry as the buttons do.
        user::doubleClick(g.lvwMembers,
                          g.lvwMembers->findItems(QStringLiteral("bob"), Qt::MatchExactly).value(0));
        // Back again before saving.
        user::doubleClick(g.lvwUsers,
                          g.lvwUsers->findItems(QStringLiteral("bob"), Qt::MatchExactly).value(0));
        // Worked order: ann,bob; adding cy gives ann,bob,cy; removing ann gives bob,cy; bob out
        // gives cy; bob back is appended, giving cy,bob.
        EXPECT_EQ(names(g.lvwMembers), (QStringList{"cy", "bob"}));
        user::type(g.txtGrpName, QStringLiteral("Team2"));
        user::pressEnter(g.txtGrpDesc); // OK is the default button
    });
    // Edit Group from the entry's pop-up menu opens the dialog that runs the handler above.
    user::chooseInPopup([&] { pressEntry(row(QStringLiteral("Team")), Qt::RightButton); },
                        {"Groups", "Edit Group"});
    // The queued handler was used up, so the dialog really opened.
    EXPECT_FALSE(modal->pending());
    const auto groupOf = [&](int user) {
        return conn().scalar(QStringLiteral("select grpid from tbluser where userid=?"), {user}).toInt();
    };
    // ann was removed and falls back to no group, 0; dee was never moved and stays at 0.
    EXPECT_EQ(groupOf(ann), 0);
    EXPECT_EQ(groupOf(bob), team);
    EXPECT_EQ(groupOf(cy), team);
    EXPECT_EQ(groupOf(dee), 0);
    // Renaming keeps the group's id.
    EXPECT_EQ(groupID(QStringLiteral("Team2")), team);
    EXPECT_EQ(console().selectedEntry(), row(QStringLiteral("Team2")));
}

TEST_P(Groups, SavesWriteWholeGroupsOrNothing) {
    // A group without a permission row gets one when it is saved.
    const int bare = int(conn().insertReturningId(QStringLiteral("insert into tblgrp (grpname) values ('Bare')"), {},
                                                  QStringLiteral("grpid")));
    // Pressed again so the console list shows Bare, which was inserted directly.
    pressNode(QStringLiteral("Groups"));
    modal->then("frmGroup", [&](QDialog& d) {
        admin::frmGroup& g = group(d);
        // With no permission row, every box starts unchecked.
        EXPECT_EQ(checks(g), QString(14, QLatin1Char('0')));
        clickBox(g.chk[2]); // Archive
        user::click(g.cmdCreate);
    });
    // Double-clicking the entry opens the edit dialog queued above.
    doubleClickEntry(row(QStringLiteral("Bare")));
    EXPECT_EQ(perm(bare), QStringLiteral("00100000000000"));

    // A new group named like an existing one, in another case, is refused.
    const int cy = addUser(conn(), QStringLiteral("cy"), QStringLiteral("C"), QStringLiteral("pw"), 0, 1);
    modal->then("frmGroup", [&](QDialog& d) {
        admin::frmGroup& g = group(d);
        // BARE differs from Bare only in case.
        user::type(g.txtGrpName, QStringLiteral("BARE"));
        pick(g.lvwUsers, QStringLiteral("cy"));
        user::click(g.cmdAdd);
        // The answer is queued before Create is clicked, since the error box appears during that
        // click.
        prompt->answer(ui::vbOK, QStringLiteral("An error occurred while trying to create the group BARE."));
        user::click(g.cmdCreate);
        EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Group"));
        // After the refusal the dialog stays open with its entries, so it is closed by hand.
        EXPECT_TRUE(g.isVisible());
        user::click(g.cmdClose);
    });
    choose({"Edit", "Groups", "New Group"});
    // Still two groups, so no BARE row was added.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tblgrp")).toInt(), 2);
    // cy was moved in the dialog but never written, because the group itself was refused.
    EXPECT_EQ(conn().scalar(QStringLiteral("select grpid from tbluser where userid=?"), {cy}).toInt(), 0);

    // A failure inside the save leaves no half-made group behind.
    refuse(QStringLiteral("update"), QStringLiteral("tbluser"), QStringLiteral("no members"));
    modal->then("frmGroup", [&](QDialog& d) {
        admin::frmGroup& g = group(d);
        user::type(g.txtGrpName, QStringLiteral("Doomed"));
        pick(g.lvwUsers, QStringLiteral("cy"));
        user::click(g.cmdAdd);
        prompt->answer(ui::vbOK, QStringLiteral("AddGrp: "));
        user::click(g.cmdCreate);
        user::click(g.cmdClose);
    });
    choose({"Edit", "Groups", "New Group"});
    // No Doomed row remains: the group insert went back together with the failed member step.
    EXPECT_TRUE(conn().scalar(QStringLiteral("select grpid from tblgrp where grpname='Doomed'")).isNull());
    // Still two permission rows, Bare's among them, so Doomed's permission row went back as well.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tblperm")).toInt(), 2);
}

TEST_P(Groups, DeleteCascadesButNeverTakesTheAdministrators) {
    const int team = addGroup(conn(), QStringLiteral("Team"), Rights{.scan = true});
    const int ann = addUser(conn(), QStringLiteral("ann"), QStringLiteral("A"), QStringLiteral("pw"), team, 1);
    // An owner row for Team, and one for Keep below, show that deletion takes only the deleted
    // group's owner rows.
    conn().exec(QStringLiteral("insert into tblowner (grpid, mainid) values (?, 5)"), {team});
    const int keep = addGroup(conn(), QStringLiteral("Keep"), Rights{});
    conn().exec(QStringLiteral("insert into tblowner (grpid, mainid) values (?, 6)"), {keep});
    pressNode(QStringLiteral("Groups"));

    // The Yes is queued before the command, since the confirmation box appears inside it.
    prompt->answer(ui::vbYes, QStringLiteral("Are you sure you want to delete the group Team?"));
    user::chooseInPopup([&] { pressEntry(row(QStringLiteral("Team")), Qt::RightButton); },
                        {"Groups", "Delete Group"});
    EXPECT_TRUE(conn().scalar(QStringLiteral("select grpid from tblgrp where grpid=?"), {team}).isNull());
    EXPECT_TRUE(perm(team).isEmpty());
    // Only Keep's owner row, with mainid 6, is left.
    EXPECT_EQ(rows(QStringLiteral("select grpid, mainid from tblowner")), QStringList{QStringLiteral("%1|6").arg(keep)});
    // Team's member falls back to no group, 0, rather than being deleted.
    EXPECT_EQ(conn().scalar(QStringLiteral("select grpid from tbluser where userid=?"), {ann}).toInt(), 0);
    // row gives -1 for a name no longer in the console list.
    EXPECT_EQ(row(QStringLiteral("Team")), -1);

    pressEntry(row(QStringLiteral("Administrators")));
    // The answers are chained: Yes to the confirmation, then OK to the refusal box.
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("The Administrators group cannot be deleted."));
    choose({"Edit", "Groups", "Delete Group"});
    // A renamed group holding the last administrator is kept too.
    conn().exec(QStringLiteral("update tblgrp set grpname='Admins' where grpname='Administrators'"));
    // Pressed again so the list shows the new name Admins.
    pressNode(QStringLiteral("Groups"));
    pressEntry(row(QStringLiteral("Admins")));
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("last active administrator"));
    choose({"Edit", "Groups", "Delete Group"});
    // Both refusals left the administrators' group in place; only Team is gone.
    EXPECT_EQ(rows(QStringLiteral("select grpname from tblgrp order by grpname")), (QStringList{"Admins", "Keep"}));
}

TEST_P(Groups, DialogTextsFit) {
    // The factory builds a fresh dialog for the session with no parent for expectTextsFit to
    // measure.
    expectTextsFit([&] { return new admin::frmGroup(session(), nullptr); });
}

// Runs every test of this suite once for each database kind.
MIRL_DB_TEST_SUITE(Groups);

} // namespace mirl::test
