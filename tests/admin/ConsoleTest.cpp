// The console window on both database kinds: the tree and what its nodes
// show, the list of each area, and which Edit commands each place offers.

#include "tests/admin/AdminEnv.h"

#include "admin/ConsoleList.h"
#include "admin/frmUser.h"
#include "platform/base/MirlError.h"
#include "platform/ui/ModalRunner.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>

#include <array>

namespace mirl::test {
namespace {

// The Edit menu's items in the order the expected states are written.
QList<QAction*> items(admin::frmManager& c) {
    // The order here fixes what each character of a state string means: index 0 is mnuUsers and
    // index 13 is mnuExpList, fourteen items in all, so every expected string below has fourteen
    // characters. For example, position 6 is mnuEditGrp and position 9 is mnuAuth.
    return {c.mnuUsers, c.mnuNewUser, c.mnuEditUser, c.mnuDelUser, c.mnuGroups, c.mnuNewGrp, c.mnuEditGrp,
            c.mnuDelGrp, c.mnuLogging, c.mnuAuth, c.mnuRet, c.mnuViewHist, c.mnuSort, c.mnuExpList};
}

// Closes a dialog by its closing button, as the user would.
void closeDialog(QDialog& d) {
    // cmdClose is tried before cmdCancel, and only the first button found is clicked. When neither
    // exists, the test fails and the dialog is rejected, so the modal run still ends and the test
    // does not hang.
    for (const char* name : {"cmdClose", "cmdCancel"})
        if (auto* b = d.findChild<QPushButton*>(QLatin1String(name))) {
            user::click(b);
            return;
        }
    ADD_FAILURE() << "no closing button in " << d.objectName().toStdString();
    d.reject();
}

// Puts every Edit item into one known state and writes the marker caption "before" on the export
// item. A later check can then tell whether the press under test touched an item or rewrote the
// caption.
void setAll(admin::frmManager& c, bool enabled) {
    for (QAction* a : items(c))
        a->setEnabled(enabled);
    c.mnuExpList->setText(QStringLiteral("before"));
}

// `expected`: one character per item, '1' on, '0' off, '-' as it was.
void expectStates(admin::frmManager& c, const char* expected, bool before) {
    const QList<QAction*> list = items(c);
    for (int i = 0; i < list.size(); ++i) {
        // A '-' expects the value setAll gave. Callers run each case with before true and then
        // false, which proves the press left that item alone. The string is read by index, so it
        // needs at least as many characters as items() returns.
        const bool want = expected[i] == '-' ? before : expected[i] == '1';
        EXPECT_EQ(list[i]->isEnabled(), want) << list[i]->objectName().toStdString();
    }
}

} // namespace

// Each test in this fixture starts with a console connected as the administrator.
class Console : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        // A skip or a fatal failure in the base setup leaves no database to connect to, so
        // connecting is not attempted.
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
    }
};

TEST_P(Console, OpensOnTheRootWithEveryCommandAvailable) {
    admin::frmManager& c = console();
    EXPECT_EQ(c.windowTitle(), QStringLiteral("Administration"));
    EXPECT_EQ(c.selectedNode(), QStringLiteral("Root"));
    QStringList texts;
    for (const char* key : {"Root", "Auth", "Users", "Groups", "AccessLog", "Ret"})
        texts << c.node(QLatin1String(key))->text(0);
    EXPECT_EQ(texts, (QStringList{"DSN: Main", "Authentication", "Users", "Groups", "Access Logging...",
                                  "Retention Period..."}));
    EXPECT_TRUE(c.lvw1->isVisible());
    // At the root the list is visible but has no columns at all.
    EXPECT_TRUE(c.listHeaders().isEmpty());
    for (QAction* a : items(c))
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(c.mnuLogging->isChecked());
    EXPECT_EQ(c.mnuExpList->text(), QStringLiteral("Export List..."));
    // The list keeps its place when the window is made too small.
    c.resize(40, 30);
    // After a resize to 40 by 30, the window still keeps at least 226 by 100 pixels (3400/15 and
    // 1500/15 in integer division).
    EXPECT_GE(c.width(), 3400 / 15);
    EXPECT_GE(c.height(), 1500 / 15);
    // Asking the splitter for a 1-pixel first pane must still leave that pane at least 13 pixels
    // (200/15).
    c.Picture2->setSizes({1, 2000});
    EXPECT_GE(c.Picture2->sizes().first(), 200 / 15);
}

TEST_P(Console, NodeImagesFollowTheSwitchTables) {
    const struct {
        QStringList setup;
        const char* logText;
        const char* logImage;
        const char* retImage;
    } cases[] = {
        {{"delete from tbllogging"}, "Access Logging Options...", "FolDisable", "TimeX"},
        {{"insert into tbllogging (enabled, loginout) values (0, 1)", "insert into tblretlookup (foltype, retperiod, eventid, useret) "
                                             "values ('Tax', 10, 1, 0)"},
         "Access Logging...", "FolDisable", "TimeX"},
        {{"update tbllogging set enabled=1", "update tblretlookup set useret=1"},
         "Access Logging...", "FolEnable", "Time"},
        {{"update tblretlookup set useret=null"}, "Access Logging...", "FolEnable", "Time"},
    };
    // The cases build on each other, because the database is not restored between them. Each
    // case's SQL runs on the rows the previous case left, and resetConsole rebuilds the window so
    // it reads the switch tables anew. With no tbllogging row, the node reads "Access Logging
    // Options...". A null useret keeps the "Time" image that useret=1 gave.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.setup.join(QStringLiteral("; ")).toStdString());
        for (const QString& sql : k.setup)
            conn().exec(sql);
        resetConsole();
        admin::frmManager& c = console();
        EXPECT_EQ(c.node(QStringLiteral("AccessLog"))->text(0), QLatin1String(k.logText));
        EXPECT_EQ(c.nodeImage(QStringLiteral("AccessLog")), QLatin1String(k.logImage));
        EXPECT_EQ(c.nodeImage(QStringLiteral("Ret")), QLatin1String(k.retImage));
    }
    // A refresh of the access-logging node follows a change made meanwhile.
    conn().exec(QStringLiteral("update tbllogging set enabled=0"));
    // Pressing the node again, without rebuilding the console, must re-read tbllogging. The image
    // and the mnuLogging check mark both follow the enabled column.
    pressNode(QStringLiteral("AccessLog"));
    EXPECT_EQ(console().nodeImage(QStringLiteral("AccessLog")), QStringLiteral("FolDisable"));
    EXPECT_FALSE(console().mnuLogging->isChecked());
    conn().exec(QStringLiteral("update tbllogging set enabled=1"));
    pressNode(QStringLiteral("AccessLog"));
    EXPECT_EQ(console().nodeImage(QStringLiteral("AccessLog")), QStringLiteral("FolEnable"));
    EXPECT_TRUE(console().mnuLogging->isChecked());
}

TEST_P(Console, EachAreaListsItsEntries) {
    // Three accounts share one group and differ only in the last argument of addUser. Zed gets 0
    // and shows as disabled, amy gets 1, and odd gets 2.
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    addUser(conn(), QStringLiteral("zed"), QStringLiteral("Zed Z"), QStringLiteral("pw"), staff, 0);
    addUser(conn(), QStringLiteral("amy"), QStringLiteral("Amy A"), QStringLiteral("pw"), staff, 1);
    // A state other than 0 and 1 keeps the ordinary picture.
    addUser(conn(), QStringLiteral("odd"), QStringLiteral("Odd"), QStringLiteral("pw"), staff, 2);
    admin::frmManager& c = console();

    pressNode(QStringLiteral("Users"));
    EXPECT_EQ(c.listHeaders(), (QStringList{"User Name", "Full Name", "Description", "Created Date"}));
    ASSERT_EQ(c.listCount(), 4);
    // Rows come sorted by user name, so "zed", added first, is listed last, and the administrator
    // account sits between "amy" and "odd".
    EXPECT_EQ((QStringList{c.listText(0), c.listText(1), c.listText(2), c.listText(3)}),
              (QStringList{"amy", kAdmin, "odd", "zed"}));
    EXPECT_EQ(c.listKey(0).left(1), QStringLiteral("U"));
    EXPECT_EQ(c.listCell(3, 1), QStringLiteral("Zed Z"));
    EXPECT_EQ(c.listIcon(0), QStringLiteral("User"));
    EXPECT_EQ(c.listIcon(2), QStringLiteral("User"));
    EXPECT_TRUE(c.listToolTip(2).isEmpty());
    // Only the state-0 account gets the disabled picture and a tooltip naming it.
    EXPECT_EQ(c.listIcon(3), QStringLiteral("UserDisabled"));
    EXPECT_EQ(c.listToolTip(3), QStringLiteral("zed has been disabled."));
    // The Users area turns multiple selection on. The Groups press below turns it off again.
    EXPECT_TRUE(c.multipleSelection());
    EXPECT_EQ(cutColumns(), QStringList());

    pressNode(QStringLiteral("Groups"));
    EXPECT_EQ(c.listHeaders(), (QStringList{"Group Name", "Description", "Created Date"}));
    EXPECT_EQ(c.listCount(), 2);
    EXPECT_EQ(cutColumns(), QStringList());
    EXPECT_FALSE(c.multipleSelection());
    // A refresh asked to find a name selects it and leaves multiple selection on.
    c.RefreshList(QStringLiteral("staff"));
    EXPECT_EQ(c.selectedEntry(), row(QStringLiteral("Staff")));
    EXPECT_TRUE(c.multipleSelection());
    c.RefreshList(QStringLiteral("nothing"));
    EXPECT_EQ(c.selectedEntry(), -1);

    pressNode(QStringLiteral("Auth"));
    EXPECT_EQ(c.listHeaders(), QStringList{"Authentication Mode"});
    ASSERT_EQ(c.listCount(), 1);
    // The Authentication area has one entry keyed "XAuth". With no tblauth row it shows the Mirl
    // mode. After a row with authmode 2 is stored, the next press shows the Windows mode.
    EXPECT_EQ(c.listKey(0), QStringLiteral("XAuth"));
    EXPECT_EQ(c.listText(0), QStringLiteral("Use Mirl Authentication"));
    conn().exec(QStringLiteral("insert into tblauth (authmode, authdom) values (2, '')"));
    pressNode(QStringLiteral("Auth"));
    EXPECT_EQ(c.listText(0), QStringLiteral("Use Windows Authentication"));

    // A click on the tree's empty space keeps the node and its list.
    pressNode(QStringLiteral("Groups"));
    // The point 5 pixels in and 3 pixels above the bottom of the viewport lies below the tree's
    // nodes.
    user::click(c.tvw1->viewport(), QPoint(5, c.tvw1->viewport()->height() - 3));
    EXPECT_EQ(c.selectedNode(), QStringLiteral("Groups"));
    EXPECT_EQ(c.listCount(), 2);
    pressNode(QStringLiteral("Root"));
    EXPECT_FALSE(c.lvw1->isVisible());
    EXPECT_TRUE(c.listHeaders().isEmpty());
    // A right-click on the root node opens no popup at all.
    pressNode(QStringLiteral("Root"), Qt::RightButton);
    EXPECT_TRUE(popups.isEmpty());
}

// The mode and the log switches are read without a window: a table that
// cannot be read ends in its failure for the window to show, and the
// reading gives what it gives without one; the console shows the box.
TEST_P(Console, AModeOrLogSwitchesThatCannotBeReadEndInTheirFailure) {
    admin::frmManager& c = console();
    for (const char* table : {"tblauth", "tbllogging"}) {
        // Each table is replaced by one with only a column x, so every read of its expected
        // columns fails.
        conn().exec(QStringLiteral("drop table %1").arg(QLatin1String(table)));
        conn().exec(QStringLiteral("create table %1 (x integer)").arg(QLatin1String(table)));
    }
    // The switch is set on beforehand, so the check after GetLog proves a failed read leaves it as
    // it was.
    session().rights.LogEnabled = true;
    const core::Outcome log = admin::GetLog(session());
    EXPECT_EQ(log.kind(), core::Outcome::Kind::Failed);
    ASSERT_EQ(log.reports().size(), 1u);
    EXPECT_TRUE(log.reports()[0].box.text.startsWith(QStringLiteral("GetLog: ")));
    EXPECT_TRUE(session().rights.LogEnabled);

    // A mode that cannot be read still yields 1, the Mirl mode, together with a failed outcome.
    // Neither reading shows a box itself.
    const core::Result<int> mode = admin::GetMode(session());
    EXPECT_EQ(mode.value, 1);
    EXPECT_EQ(mode.outcome.kind(), core::Outcome::Kind::Failed);
    ASSERT_EQ(mode.outcome.reports().size(), 1u);
    EXPECT_TRUE(mode.outcome.reports()[0].box.text.startsWith(QStringLiteral("GetMode: ")));
    EXPECT_TRUE(prompt->boxes().isEmpty());

    // Prepares the OK answer for a box carrying GetMode's own failure text. Pressing Auth must
    // then show exactly that one box, and the list must fall back to the Mirl mode.
    prompt->answer(ui::vbOK, mode.outcome.reports()[0].box.text);
    pressNode(QStringLiteral("Auth"));
    EXPECT_EQ(prompt->boxes().size(), 1);
    ASSERT_EQ(c.listCount(), 1);
    EXPECT_EQ(c.listText(0), QStringLiteral("Use Mirl Authentication"));
}

// A null caption means the export caption must stay at the "before" marker. A multi of -1 means
// multiple selection is not checked.
TEST_P(Console, TreeContextMenuOffersTheNodesCommands) {
    const struct {
        const char* node;
        const char* states;
        const char* caption; // nullptr: unchanged
        int multi;           // -1 unchanged
    } cases[] = {
        {"Users", "11000000010000", "Export User List...", 1},
        {"Groups", "00001100000000", "Export Group List...", 0},
        {"AccessLog", "00000000100100", "Export History List...", 0},
        {"Ret", "00000000001000", nullptr, 0},
        {"Auth", "00000000010000", nullptr, -1},
    };
    admin::frmManager& c = console();
    // No tree state string contains '-', so each press sets every Edit item. For example, Groups
    // turns on only positions 4 and 5, mnuGroups and mnuNewGrp. Running with before true and false
    // shows the press does not inherit the earlier state.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.node);
        for (bool before : {true, false}) {
            setAll(c, before);
            popups.clear();
            pressNode(QLatin1String(k.node), Qt::RightButton);
            // Every node's right-click must open the Edit menu and nothing else.
            EXPECT_EQ(popups, QStringList{"mnuEdit"});
            expectStates(c, k.states, before);
            EXPECT_EQ(c.mnuExpList->text(), k.caption ? QLatin1String(k.caption) : QLatin1String("before"));
            if (k.multi >= 0) {
                EXPECT_EQ(c.multipleSelection(), k.multi == 1);
            }
        }
    }
}

TEST_P(Console, ListContextMenuFollowsTheAreaAndTheEntry) {
    conn().exec(QStringLiteral("insert into tblretlookup (foltype, retperiod, eventid, useret) values ('Tax', 10, 1, 1)"));
    const struct {
        const char* node; // nullptr: before any press on the tree
        bool onEntry;
        const char* states;
        const char* caption;
    } cases[] = {
        {nullptr, false, "000000-0000000", nullptr},
        {"Users", false, "110000-0000001", nullptr},
        {"Users", true, "101100-0000001", "Export User List..."},
        {"Groups", false, "00001100000001", nullptr},
        {"Groups", true, "00001011000001", "Export Group List..."},
        {"AccessLog", false, "0000000000000-", "Export History List..."},
        {"Ret", true, "00000000001001", "Export Folder Retention List..."},
        {"Auth", true, "00000000010001", "Export Authenticatin List..."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.node ? k.node : "start") + (k.onEntry ? " entry" : " empty"));
        // Each case starts from a fresh window, so the first case really is a list click with no
        // node pressed yet.
        resetConsole();
        admin::frmManager& c = console();
        if (k.node) pressNode(QLatin1String(k.node));
        for (bool before : {true, false}) {
            setAll(c, before);
            // Row -1 stands for a right-click on the list's empty space, and it must leave no
            // entry selected.
            pressEntry(k.onEntry ? 0 : -1, Qt::RightButton);
            EXPECT_EQ(c.selectedEntry(), k.onEntry ? 0 : -1);
            expectStates(c, k.states, before);
            EXPECT_EQ(c.mnuExpList->text(), k.caption ? QLatin1String(k.caption) : QLatin1String("before"));
        }
        // The two right-clicks of a case must each record exactly one popup.
        EXPECT_EQ(popups.size(), 2);
    }
}

TEST_P(Console, DoubleClickOpensTheEntrysEditor) {
    admin::frmManager& c = console();
    pressNode(QStringLiteral("Users"));
    // The handler runs when frmUser is shown modally. It checks that the dialog opened on the
    // double-clicked account, then closes it as the user would.
    modal->then("frmUser", [](QDialog& d) {
        auto& u = dynamic_cast<admin::frmUser&>(d);
        EXPECT_EQ(u.txtUserName->text(), kAdmin);
        user::click(u.cmdClose);
    });
    doubleClickEntry(row(kAdmin));
    // Exactly one modal dialog was shown for the double-click.
    EXPECT_EQ(modal->shown(), 1);
    // Closing the dialog refreshed the list and selected the account again.
    EXPECT_EQ(c.selectedEntry(), row(kAdmin));
}

TEST_P(Console, FirstDoubleClickOnANodeOpensItsDialog) {
    const struct {
        const char* node;
        const char* dialog;
    } cases[] = {{"AccessLog", "frmAccessLog"}, {"Auth", "frmAuth"}, {"Ret", "frmRet"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.node);
        const QString node = QLatin1String(k.node);
        // A fresh window means the double-click lands on a node that has not been pressed before.
        // It must open the node's dialog and also select that node.
        resetConsole(); // nothing pressed yet
        modal->then(QLatin1String(k.dialog), closeDialog);
        doubleClickNode(node);
        // A handler that is no longer pending proves the expected dialog was shown and closed.
        EXPECT_FALSE(modal->pending());
        EXPECT_EQ(console().selectedNode(), node);
    }
}

TEST_P(Console, CommandsActOnlyOnTheirKindOfEntry) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    addUser(conn(), QStringLiteral("u0"), QStringLiteral("U Zero"), QStringLiteral("pw"), staff, 1);
    conn().exec(QStringLiteral(
        "insert into tblretlookup (foltype, retperiod, eventid, useret) values ('Tax', 10, 1, 1)"));
    conn().exec(QStringLiteral("insert into tblhistory (userid, stationid, funct, mainid, docid) "
                               "values ('u0', '10.0.0.9', 'Desktop Client - Log In', 0, 0)"));
    // Takes the group, permission, user and retention rows in a fixed order. Every command below
    // either does nothing, is closed, or is answered No, so this snapshot must come out equal
    // after each case.
    const auto snapshot = [&] {
        return rows(QStringLiteral("select grpid, grpname from tblgrp order by grpid")) +
               rows(QStringLiteral("select grpid, doadmin from tblperm order by grpid")) +
               rows(QStringLiteral("select userid, grpid, acctstat from tbluser order by userid")) +
               rows(QStringLiteral("select foltypeid from tblretlookup"));
    };
    const QStringList before = snapshot();

    // What each command does with an entry of each kind selected: the dialog
    // it opens, "?" its question (answered No), "" nothing, "off" the row
    // is off (the group commands need a group).
    const QStringList commands[] = {{"Edit", "Users", "Edit User"},
                                    {"Edit", "Users", "Delete User(s)"},
                                    {"Edit", "Groups", "Edit Group"},
                                    {"Edit", "Groups", "Delete Group"}};
    const struct {
        const char* node;
        const char* entry;
        std::array<const char*, 4> outcome;
    } cases[] = {
        {"Users", "u0", {"frmUser", "?", "off", "off"}},
        {"Groups", "Staff", {"frmGroup", "", "frmGroup", "?"}},
        {"Ret", "Tax", {"frmRet", "", "off", "off"}},
        {"AccessLog", "u0", {"", "", "off", "off"}}, // a history entry
        {"Auth", "Use Mirl Authentication", {"frmAuth", "", "off", "off"}},
        {"AccessLog", nullptr, {"frmAccessLog", "", "off", "off"}}, // no switches stored yet
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.node) + " / " + (k.entry ? k.entry : "switches"));
        resetConsole();
        // The last case has no stored switches. Its entry is row 0 of the access-logging area,
        // which opens the access-logging dialog.
        if (!k.entry) conn().exec(QStringLiteral("delete from tbllogging"));
        pressNode(QLatin1String(k.node));
        // The history entry for u0 only appears once View History has filled the list, so that
        // command is chosen before the row is looked up.
        if (QLatin1String(k.node) == QLatin1String("AccessLog") && k.entry) choose({"Edit", "View History"});
        const int r = k.entry ? row(QLatin1String(k.entry)) : 0;
        ASSERT_GE(r, 0);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(commands[i].join(QStringLiteral(" > ")).toStdString());
            pressEntry(r);
            ASSERT_EQ(console().selectedEntry(), r);
            const QString want = QLatin1String(k.outcome[i]);
            QAction* row = nullptr;
            // The item is found by its text with '&' accelerators removed and matched on its start
            // against the command's last path element. When several items match, the last one
            // wins.
            for (QAction* a : items(console()))
                if (a->text().remove(QLatin1Char('&')).startsWith(commands[i].last())) row = a;
            ASSERT_NE(row, nullptr);
            // An "off" outcome means the item must be disabled, and the command is then not
            // chosen.
            EXPECT_EQ(row->isEnabled(), want != QLatin1String("off"));
            if (want == QLatin1String("off")) continue;
            // A delete command asks first. Answering No must leave the rows untouched, as the
            // final snapshot checks.
            if (want == QLatin1String("?"))
                prompt->answer(ui::vbNo, QStringLiteral("Are you sure you want to delete the"));
            else if (!want.isEmpty())
                modal->then(want, closeDialog);
            choose(commands[i]);
            // Nothing scripted may be left over: each prepared answer or dialog handler must have
            // been used by this command.
            EXPECT_FALSE(prompt->pending());
            EXPECT_FALSE(modal->pending());
        }
        EXPECT_EQ(snapshot(), before);
    }
}

// A failure that escapes an entry's dialog is told under its command's tag.
TEST_P(Console, AFailureOfAnEntrysDialogIsToldWithItsTag) {
    conn().exec(QStringLiteral(
        "insert into tblretlookup (foltype, retperiod, eventid, useret) values ('Tax', 10, 1, 1)"));
    // Every modal dialog now throws a MirlError numbered 7 instead of running. The previous
    // handler is kept and restored when the test ends.
    const ui::ModalHandler scripted = ui::setModalHandler(
        [](QDialog&) -> int { throw MirlError(7, QStringLiteral("Mirl"), QStringLiteral("Out of memory")); });
    const struct {
        const char* node;
        const char* entry;
        const char* box;
    } cases[] = {{"Ret", "Tax", "EditRet:7 - Out of memory"},
                 {"Auth", "Use Mirl Authentication", "EditAuth:7 - Out of memory"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.node);
        resetConsole();
        pressNode(QLatin1String(k.node));
        // Prepares the OK answer for the box the console shows when the dialog's failure escapes.
        prompt->answer(ui::vbOK);
        doubleClickEntry(row(QLatin1String(k.entry)));
        ASSERT_FALSE(prompt->boxes().isEmpty());
        // The box text is built from the command's tag, the error number and its description. For
        // example, a throw of 7 with "Out of memory" under EditRet gives "EditRet:7 - Out of
        // memory".
        EXPECT_EQ(prompt->boxes().last().text, QLatin1String(k.box));
        EXPECT_EQ(prompt->boxes().last().style, ui::vbOKOnly);
    }
    ui::setModalHandler(scripted);
}

TEST_P(Console, TextsFit) {
    // Each console the factory builds is checked for texts that do not fit.
    expectTextsFit([&] {
        // Closing a console releases the connection, as the program ends.
        if (!session().link.SharedConn) connectAsAdmin();
        return new admin::frmManager(session());
    });
}

// Instantiates the parameterized tests above for the suite's database kinds.
MIRL_DB_TEST_SUITE(Console);

} // namespace mirl::test
