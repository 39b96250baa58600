// Retention folder types through the console and the retention dialog, on
// both database kinds.

#include "tests/admin/AdminEnv.h"

#include "admin/frmRet.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace mirl::test {
namespace {

admin::frmRet& ret(QDialog& d) {
    return dynamic_cast<admin::frmRet&>(d);
}

void click(admin::frmRet& r, const QString& name) {
    const QList<QTreeWidgetItem*> found = r.lvwRet->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    r.lvwRet->setCurrentItem(found.first());
    r.lvwRetClick();
}

void type(QLineEdit* box, const QString& text) {
    box->selectAll();
    box->insert(text);
}

} // namespace

class Retention : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        pressNode(QStringLiteral("Ret"));
    }
    QStringList types() {
        return rows(QStringLiteral("select foltype, retperiod, eventid, useret from tblretlookup order by foltypeid"));
    }
};

TEST_P(Retention, TypesAreAddedEditedAndDeleted) {
    dialogs.push_back([&](QDialog& d) {
        admin::frmRet& r = ret(d);
        EXPECT_EQ(r.windowTitle(), QStringLiteral("Retention"));
        EXPECT_FALSE(r.chkEnRet->isChecked());
        EXPECT_FALSE(r.Frame1->isEnabled());
        r.chkEnRet->setChecked(true);
        EXPECT_TRUE(r.cmdAdd->isEnabled());

        // Validation: an empty and a zero period.
        r.cmdAddClick();
        EXPECT_EQ(r.cmdAdd->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(r.cmdEdit->text(), QStringLiteral("Update"));
        type(r.txtFolType, QStringLiteral("Tax'es"));
        prompt->answer(ui::vbOK, QStringLiteral("Retention Period is required."));
        r.cmdEditClick();
        type(r.txtPeriod, QStringLiteral("000"));
        prompt->answer(ui::vbOK, QStringLiteral("Please enter # of days greater than zero"));
        r.cmdEditClick();
        // Letters, signs and blanks never reach the period box.
        type(r.txtPeriod, QStringLiteral("-5 days"));
        EXPECT_EQ(r.txtPeriod->text(), QStringLiteral("000"));
        type(r.txtPeriod, QStringLiteral("365"));
        r.cmdEditClick();
        EXPECT_EQ(r.cmdAdd->text(), QStringLiteral("Add"));
        EXPECT_EQ(r.lvwRet->topLevelItemCount(), 1);

        // A timed type: the kind shown when Add is pressed.
        click(r, QStringLiteral("Tax'es"));
        r.cmdEditClick();
        r.optTimed->setChecked(true);
        type(r.txtPeriod, QStringLiteral("30"));
        r.cmdEditClick(); // Update keeps the name, so it is selected again
        EXPECT_EQ(r.lvwRet->currentItem()->text(0), QStringLiteral("Tax'es"));
        click(r, QStringLiteral("Tax'es"));
        r.cmdAddClick();
        type(r.txtFolType, QStringLiteral("Mail"));
        type(r.txtPeriod, QStringLiteral("999999"));
        r.cmdEditClick();
        r.cmdAccept->click();
    });
    console().mnuRet->trigger();
    EXPECT_EQ(types(), (QStringList{"Tax'es|30|2|1", "Mail|999999|2|1"}));
    // The console list shows the change.
    EXPECT_EQ(console().listCount(), 2);
    EXPECT_EQ(console().listCell(0, 2), QStringLiteral("Timed-based"));
    EXPECT_EQ(console().nodeImage(QStringLiteral("Ret")), QStringLiteral("Time"));

    // Delete: refused while a folder uses the type, done without a question otherwise.
    const int tax = conn().scalar(QStringLiteral("select foltypeid from tblretlookup where foltype=?"),
                                  {QStringLiteral("Tax'es")})
                        .toInt();
    conn().exec(QStringLiteral("insert into tblret (mainid, foltypeid) values (1, ?)"), {tax});
    pressEntry(0);
    dialogs.push_back([&](QDialog& d) {
        admin::frmRet& r = ret(d);
        EXPECT_TRUE(r.chkEnRet->isChecked());
        EXPECT_EQ(r.lvwRet->currentItem()->text(0), QStringLiteral("Tax'es")); // opened on the entry
        prompt->answer(ui::vbOK, QStringLiteral("Tax'es cannot be deleted. It's being in used by other folders."));
        r.cmdDelClick();
        click(r, QStringLiteral("Mail"));
        r.cmdDelClick();
        EXPECT_EQ(r.lvwRet->topLevelItemCount(), 1);
        r.cmdClose->click();
    });
    console().lvw1DblClick();
    EXPECT_EQ(types(), QStringList{"Tax'es|30|2|1"});
}

TEST_P(Retention, TheSiteSwitchCoversEveryTypeNewOnesIncluded) {
    conn().exec(QStringLiteral("insert into tblretlookup (foltype, retperiod, eventid, useret) values ('A', 5, 1, 0)"));
    conn().exec(QStringLiteral("insert into tblretlookup (foltype, retperiod, eventid, useret) values ('B', 5, 1, 1)"));
    dialogs.push_back([&](QDialog& d) {
        admin::frmRet& r = ret(d);
        // On when any type has it on, whichever row comes first.
        EXPECT_TRUE(r.chkEnRet->isChecked());
        r.cmdAddClick();
        type(r.txtFolType, QStringLiteral("C"));
        type(r.txtPeriod, QStringLiteral("9"));
        r.cmdEditClick();
        r.cmdClose->click(); // no Accept
    });
    console().ShowRet();
    // The new type takes the site's switch at once.
    EXPECT_EQ(types().last(), QStringLiteral("C|9|1|1"));

    dialogs.push_back([&](QDialog& d) {
        ret(d).chkEnRet->setChecked(false);
        ret(d).cmdAccept->click();
    });
    console().ShowRet();
    EXPECT_EQ(types(), (QStringList{"A|5|1|0", "B|5|1|0", "C|9|1|0"}));
}

TEST_P(Retention, TextsFit) {
    expectTextsFit([&] { return new admin::frmRet(session()); });
}

MIRL_DB_TEST_SUITE(Retention);

} // namespace mirl::test
