// The access-log switches dialog on both database kinds.

#include "tests/admin/AdminEnv.h"

#include "admin/frmAccessLog.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>

namespace mirl::test {
namespace {

// A reference dynamic_cast throws std::bad_cast when another dialog opened, so a wrong dialog
// fails the test instead of yielding null.
admin::frmAccessLog& switches(QDialog& d) {
    return dynamic_cast<admin::frmAccessLog&>(d);
}

// Each box as "1" checked, "0" clear, "2" greyed, then "e"/"d" for enabled.
QString state(const admin::frmAccessLog& f) {
    // Twelve boxes give twelve digits, a space and twelve letters; the first box is the master
    // switch, so "100000000000 eeeeeeeeeeee" is master on with every box enabled.
    QString out;
    for (QCheckBox* c : f.chk)
        out += c->checkState() == Qt::Checked ? QLatin1Char('1')
               : c->checkState() == Qt::PartiallyChecked ? QLatin1Char('2')
                                                          : QLatin1Char('0');
    out += QLatin1Char(' ');
    for (QCheckBox* c : f.chk)
        out += c->isEnabled() ? QLatin1Char('e') : QLatin1Char('d');
    return out;
}

// Column order equals the box order of state(): the row "1,0,1,2,0,1,0,0,0,1,1,0" shows as
// "101201000110".
const QString kColumns = QStringLiteral("enabled,logadmin,logadd,logarch,logdel,logupdate,logds,logim,logsp,logwf,"
                                        "loginout,logmv");

} // namespace

class AccessLog : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
    }
    QStringList stored() { return rows(QStringLiteral("select ") + kColumns + QStringLiteral(" from tbllogging")); }
    // The table is emptied first so it holds exactly this one row; values is raw SQL text, so
    // "null" and out-of-range numbers reach the table as written.
    void setRow(const QString& values) {
        conn().exec(QStringLiteral("delete from tbllogging"));
        conn().exec(QStringLiteral("insert into tbllogging (") + kColumns + QStringLiteral(") values (") + values +
                    QStringLiteral(")"));
    }
};

TEST_P(AccessLog, StoredRowIsShownAndSavedBack) {
    const struct {
        const char* row; // nullptr: empty table
        const char* shown;
    } cases[] = {
        {nullptr, "000000000000 eddddddddddd"},
        {"0,1,1,1,1,1,1,1,1,1,1,1", "000000000000 eddddddddddd"},
        {"1,0,1,2,0,1,0,0,0,1,1,0", "101201000110 eeeeeeeeeeee"},
        {"1,null,7,-1,1,0,0,0,0,0,1,1", "100010000011 eeeeeeeeeeee"},
    };
    // An empty table and a row with enabled 0 both show everything clear with only the master
    // enabled; null and the unreadable 7 and -1 show as 0, while 2 shows greyed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row ? c.row : "empty");
        if (c.row)
            setRow(QLatin1String(c.row));
        else
            conn().exec(QStringLiteral("delete from tbllogging"));
        const QStringList before = stored();
        // The handler is queued before the menu opens the dialog and runs while it is modal;
        // pending() afterwards proves it was used.
        modal->then("frmAccessLog", [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Access Logging"));
            EXPECT_EQ(state(switches(d)), QLatin1String(c.shown));
            user::click(switches(d).cmdCancel);
        });
        choose({"Edit", "Access Logging"});
        EXPECT_EQ(stored(), before); // Cancel writes nothing
        EXPECT_FALSE(modal->pending());
    }
    // The last row, saved as shown: a greyed switch stays 2, an unreadable one becomes 0.
    setRow(QStringLiteral("1,0,1,2,0,1,0,0,0,1,1,7"));
    modal->then("frmAccessLog", [&](QDialog& d) { user::click(switches(d).cmdOK); });
    choose({"Edit", "Access Logging"});
    // Saved unchanged, the greyed 2 is written back as 2 and the unreadable 7 as 0.
    EXPECT_EQ(stored(), QStringList{"1|0|1|2|0|1|0|0|0|1|1|0"});
}

TEST_P(AccessLog, MasterSwitchRulesAndWhatOKWrites) {
    conn().exec(QStringLiteral("delete from tbllogging"));
    // Selecting the node fills the list, so entry 0 is the access-logging entry double-clicked
    // below.
    pressNode(QStringLiteral("AccessLog"));
    EXPECT_EQ(console().listKey(0), QStringLiteral("AccessLog"));
    modal->then("frmAccessLog", [&](QDialog& d) {
        admin::frmAccessLog& f = switches(d);
        clickBox(f.chkLogging);
        EXPECT_EQ(state(f), QStringLiteral("100000000000 eeeeeeeeeeee"));
        clickBox(f.chk[2]);  // Add
        clickBox(f.chk[10]); // Log In/Out
        // Turning the master off clears and disables the kinds, so the Add and Log In/Out ticks
        // are lost.
        clickBox(f.chkLogging);
        EXPECT_EQ(state(f), QStringLiteral("000000000000 eddddddddddd"));
        clickBox(f.chkLogging); // the kinds come back unchecked
        EXPECT_EQ(state(f), QStringLiteral("100000000000 eeeeeeeeeeee"));
        clickBox(f.chk[10]);
        user::click(f.cmdOK);
    });
    // The access-logging entry of an empty table opens the dialog.
    doubleClickEntry(0);
    // Only enabled and the re-ticked Log In/Out (index 10) are 1.
    EXPECT_EQ(stored(), QStringList{"1|0|0|0|0|0|0|0|0|0|1|0"}); // one row inserted
    // The console shows the switch at once.
    EXPECT_EQ(console().nodeImage(QStringLiteral("AccessLog")), QStringLiteral("FolEnable"));
    EXPECT_TRUE(console().mnuLogging->isChecked());

    // Several rows: every one gets the values.
    conn().exec(QStringLiteral("insert into tbllogging (enabled) values (0)"));
    modal->then("frmAccessLog", [&](QDialog& d) {
        // The dialog may show the master on, so it is unticked only when checked; OK then writes
        // all zeros to every row.
        if (switches(d).chkLogging->isChecked()) clickBox(switches(d).chkLogging);
        user::click(switches(d).cmdOK);
    });
    doubleClickNode(QStringLiteral("AccessLog"));
    EXPECT_EQ(stored(), (QStringList{"0|0|0|0|0|0|0|0|0|0|0|0", "0|0|0|0|0|0|0|0|0|0|0|0"}));
    EXPECT_FALSE(console().mnuLogging->isChecked());
}

TEST_P(AccessLog, TextsFit) {
    expectTextsFit([&] { return new admin::frmAccessLog(session(), nullptr); });
}

MIRL_DB_TEST_SUITE(AccessLog);

} // namespace mirl::test
