/*
 * Exercises the history, ownership and retention helpers against a live database. LogHistory
 * writes a tblHistory row only when the rights switches allow the action. UpdateHist stores its
 * values as given, and on failure it shows a box and leaves the shared connection with no open
 * transaction. ChkOwner, GetOwner and ADenied decide ownership from tblOwner rows and explain it.
 * Each call is driven to its result by windowhost::settle. The test then reads the tables back,
 * and ScriptedPrompt answers any message box that is expected.
 */
#include "core/accounts/History.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/ui/Prompt.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "windowhost/Outcomes.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::core;

namespace {

class HistoryTest : public test::DataTest {
protected:
    // Sets all four switches together, so every case begins from a state it fully defines and none
    // carries over from the case before.
    void setSwitches(bool enabled, bool inOut, bool add, bool del) {
        s.rights.LogEnabled = enabled;
        s.rights.LogInOut = inOut;
        s.rights.LogAdd = add;
        s.rights.LogDel = del;
    }
    // Returns the GrpID that the database assigned, so tests never depend on how ids are numbered.
    qint32 addGroup(const QString& name) {
        return qint32(conn().insertReturningId(QStringLiteral("insert into tblGrp (GrpName) values (?)"),
                                               {name}, QStringLiteral("GrpID")));
    }
    // One folder can have several owner rows; the ownership test gives one folder two groups.
    void own(qint32 mainID, qint32 grpID) {
        conn().exec(QStringLiteral("insert into tblOwner (MainID, GrpID) values (?, ?)"), {mainID, grpID});
    }
};

// tblHistory is not emptied between cases, so the expected count adds up: after the first four
// cases it is 1, since only AddFolder was written.
TEST_P(HistoryTest, RowsFollowTheSwitchesExactly) {
    const struct {
        bool enabled, inOut, add, del;
        const HistAction& action;
        bool written;
    } cases[] = {
        {false, true, true, true, hist::LogIn, false},
        {false, true, true, true, hist::DeleteFolder, false},
        {true, false, true, false, hist::LogIn, false},
        {true, false, true, false, hist::AddFolder, true},
        {true, true, false, false, hist::LogOut, true},
        {true, false, false, true, hist::DeleteDocument, true},
        {true, false, true, false, hist::DeleteDocument, false},
        {true, false, true, false, hist::AddNewVersion, true},
        {true, true, true, true, hist::Archive, false},
    };
    int expected = 0;
    for (const auto& c : cases) {
        setSwitches(c.enabled, c.inOut, c.add, c.del);
        // Done is expected even when the switches suppress the row, so a skipped log is not an
        // error.
        EXPECT_EQ(windowhost::settle(LogHistory(s, c.action, 12, 34)), Outcome::Kind::Done) << c.action.text;
        expected += c.written ? 1 : 0;
        EXPECT_EQ(count(QStringLiteral("tblHistory")), expected) << c.action.text;
    }
}

TEST_P(HistoryTest, ARowHoldsEveryValueIntact) {
    // A quote and a trailing "--" check that text reaches the row byte for byte.
    s.settings.LoginUserName = QStringLiteral("O'Brien");
    s.rights.StationID = QStringLiteral("fe80::1'--");
    // Two seconds of slack on each side allow for how precisely the TS column stores time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    // The test expects MainID 40000 and DocID 0 to be stored exactly as passed.
    windowhost::settle(UpdateHist(s, QString::fromLatin1(hist::SharePointReturn.text), 40000, 0));

    const db::Recordset rs =
        conn().query(QStringLiteral("select UserID, StationID, Funct, MainID, DocID, TS from tblHistory"));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.valueAt(0, 0).toString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(rs.valueAt(0, 1).toString(), QStringLiteral("fe80::1'--"));
    EXPECT_EQ(rs.valueAt(0, 2).toString(), QStringLiteral("SharePoint Access"));
    EXPECT_EQ(rs.valueAt(0, 3).toInt(), 40000);
    EXPECT_EQ(rs.valueAt(0, 4).toInt(), 0);
    const QDateTime ts = db::SqlDialect::toDateTime(rs.valueAt(0, 5));
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, QDateTime::currentDateTime().addSecs(2));
}

TEST_P(HistoryTest, AFailedRowIsReportedAndLeavesNoTransactionOpen) {
    // With the table gone the insert fails, and the scripted prompt expects an error box whose
    // text starts with "UpdateHist: ".
    conn().exec(QStringLiteral("drop table tblHistory"));
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("UpdateHist: "));
    windowhost::settle(UpdateHist(s, QStringLiteral("Desktop Client - Log In"), 0, 0));
    EXPECT_FALSE(s.link.sharedConn().inTransaction());
    // The shared connection still works for the next statement.
    const qint32 f = addFolder();
    s.link.sharedConn().exec(QStringLiteral("delete from tblMain where MainID=?"), {f});
    EXPECT_EQ(count(QStringLiteral("tblMain")), 0);
}

// A group in any of a folder's owner rows grants ownership; other+100 matches no group. GetOwner
// of a folder with no owner returns an empty string.
TEST_P(HistoryTest, OwnershipDecidesAndDeniesOnFailure) {
    const qint32 owned = addFolder(), orphan = addFolder();
    const qint32 scanning = addGroup(QStringLiteral("Scanning")), other = addGroup(QStringLiteral("Other"));
    own(owned, scanning);
    own(owned, other);

    s.rights.UserGrpID = scanning;
    EXPECT_TRUE(windowhost::settle(ChkOwner(s, owned)));
    EXPECT_FALSE(windowhost::settle(ChkOwner(s, orphan)));
    s.rights.UserGrpID = other + 100;
    EXPECT_FALSE(windowhost::settle(ChkOwner(s, owned)));
    EXPECT_EQ(windowhost::settle(GetOwner(s.link, orphan)), QString());

    // With tblOwner gone, the lookup failure is reported in a box and access is denied rather than
    // granted.
    conn().exec(QStringLiteral("drop table tblOwner"));
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("ChkOwner: "));
    s.rights.UserGrpID = scanning;
    EXPECT_FALSE(windowhost::settle(ChkOwner(s, owned)));
}

TEST_P(HistoryTest, RefusalNamesTheOwnerOrSaysThereIsNone) {
    const qint32 owned = addFolder(), orphan = addFolder();
    own(owned, addGroup(QStringLiteral("Legal Dept")));

    test::ScriptedPrompt prompt;
    // One OK is queued for each ADenied call; each call shows exactly one box.
    prompt.answer(ui::vbOK).answer(ui::vbOK);
    windowhost::settle(ADenied(s, owned));
    windowhost::settle(ADenied(s, orphan));
    ASSERT_EQ(prompt.boxes().size(), 2);
    EXPECT_EQ(prompt.boxes()[0].text,
              QStringLiteral(
                  "Access is denied. Only users that belong to the Legal Dept group are allowed to delete."));
    EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Delete"));
    EXPECT_EQ(ui::iconOf(prompt.boxes()[0].style), ui::vbCritical);
    EXPECT_TRUE(prompt.boxes()[1].text.startsWith(QStringLiteral("Access is denied.")));
    EXPECT_TRUE(prompt.boxes()[1].text.contains(QStringLiteral("administrator")));
}

// No rules, or only a rule with UseRet 0, gives false; one rule with UseRet 1 is enough for true.
TEST_P(HistoryTest, RetentionIsOnWhenARuleSaysSo) {
    EXPECT_FALSE(windowhost::settle(UseRet(s.link)));
    conn().exec(QStringLiteral("insert into tblRetLookup (FolType, UseRet) values ('A', 0)"));
    EXPECT_FALSE(windowhost::settle(UseRet(s.link)));
    conn().exec(QStringLiteral("insert into tblRetLookup (FolType, UseRet) values ('B', 1)"));
    conn().exec(QStringLiteral("insert into tblRetLookup (FolType, UseRet) values ('C', 1)"));
    EXPECT_TRUE(windowhost::settle(UseRet(s.link)));
}

MIRL_DB_TEST_SUITE(HistoryTest);

} // namespace
