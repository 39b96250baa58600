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
#include <QRegularExpression>
#include <QTreeWidget>

namespace mirl::test {
namespace {

// Drives the retention dialog opened from the console's Ret node and checks what reaches
// tblretlookup and what the console list shows afterwards. The fixture logs in as administrator
// and selects the Ret node. Each test queues a script for frmRet with modal->then and then opens
// the dialog by menu or double click; the script runs while the dialog is modal. Boxes are
// answered ahead with prompt->answer, so each queued answer must match the box that the next click
// raises.
admin::frmRet& ret(QDialog& d) {
    return dynamic_cast<admin::frmRet&>(d);
}

// Selects the entry whose column-0 text matches exactly; the assertion ends only this helper and
// reports the missing name.
void click(admin::frmRet& r, const QString& name) {
    const QList<QTreeWidgetItem*> found = r.lvwRet->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    user::click(r.lvwRet, found.first());
}

// Types as a user would, so the period box's keystroke filter applies.
void typeInto(QLineEdit* box, const QString& text) {
    user::type(box, text);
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
    // Each row reads foltype|retperiod|eventid|useret in creation order; in these tests eventid 1
    // shows as event-based and 2 as timed.
    QStringList types() {
        return rows(QStringLiteral("select foltype, retperiod, eventid, useret from tblretlookup order by foltypeid"));
    }
};

TEST_P(Retention, TypesAreAddedEditedAndDeleted) {
    modal->then("frmRet", [&](QDialog& d) {
        admin::frmRet& r = ret(d);
        EXPECT_EQ(r.windowTitle(), QStringLiteral("Retention"));
        // With no type using retention, the switch is off and the frame is disabled; turning the
        // switch on enables Add.
        EXPECT_FALSE(r.chkEnRet->isChecked());
        EXPECT_FALSE(r.Frame1->isEnabled());
        clickBox(r.chkEnRet);
        EXPECT_TRUE(r.cmdAdd->isEnabled());

        // Validation: an empty and a zero period.
        user::click(r.cmdAdd);
        EXPECT_EQ(r.cmdAdd->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(r.cmdEdit->text(), QStringLiteral("Update"));
        // The apostrophe checks that a quote in the name is stored as typed.
        typeInto(r.txtFolType, QStringLiteral("Tax'es"));
        prompt->answer(ui::vbOK, QStringLiteral("Retention Period is required."));
        user::click(r.cmdEdit);
        // 000 is accepted as text but refused as zero days.
        typeInto(r.txtPeriod, QStringLiteral("000"));
        prompt->answer(ui::vbOK, QStringLiteral("Please enter # of days greater than zero"));
        user::click(r.cmdEdit);
        // Letters, signs and blanks never reach the period box.
        typeInto(r.txtPeriod, QStringLiteral("-5 days"));
        EXPECT_EQ(r.txtPeriod->text(), QStringLiteral("5"));
        typeInto(r.txtPeriod, QStringLiteral("365"));
        user::click(r.cmdEdit);
        EXPECT_EQ(r.cmdAdd->text(), QStringLiteral("Add"));
        // The saved entry is event-based, the kind selected when nothing else is chosen.
        ASSERT_EQ(r.lvwRet->topLevelItemCount(), 1);
        EXPECT_EQ(r.lvwRet->topLevelItem(0)->text(2), QStringLiteral("Event-Based"));

        // A timed type: the kind shown when Add is pressed.
        click(r, QStringLiteral("Tax'es"));
        user::click(r.cmdEdit);
        clickBox(r.optTimed);
        typeInto(r.txtPeriod, QStringLiteral("30"));
        user::click(r.cmdEdit); // Update keeps the name, so it is selected again
        EXPECT_EQ(r.lvwRet->currentItem()->text(0), QStringLiteral("Tax'es"));
        click(r, QStringLiteral("Tax'es"));
        // Add is pressed while the timed Tax'es entry is selected, so the new entry starts as
        // timed; this is why Mail is stored with eventid 2.
        user::click(r.cmdAdd);
        typeInto(r.txtFolType, QStringLiteral("Mail"));
        // A six-digit period is stored as typed.
        typeInto(r.txtPeriod, QStringLiteral("999999"));
        user::click(r.cmdEdit);
        user::click(r.cmdAccept);
    });
    choose({"Edit", "Retention Settings"});
    EXPECT_EQ(types(), (QStringList{"Tax'es|30|2|1", "Mail|999999|2|1"}));
    // The console list shows the change.
    EXPECT_EQ(console().listCount(), 2);
    EXPECT_EQ(console().listCell(0, 2), QStringLiteral("Timed-based"));
    // The Ret node's image reads Time once the types are timed.
    EXPECT_EQ(console().nodeImage(QStringLiteral("Ret")), QStringLiteral("Time"));

    // Delete: refused while a folder uses the type, done without a question otherwise.
    const int tax = conn().scalar(QStringLiteral("select foltypeid from tblretlookup where foltype=?"),
                                  {QStringLiteral("Tax'es")})
                        .toInt();
    // A tblret row that refers to Tax'es puts it in use, so its delete is refused with the box
    // queued in the script.
    conn().exec(QStringLiteral("insert into tblret (mainid, foltypeid) values (1, ?)"), {tax});
    modal->then("frmRet", [&](QDialog& d) {
        admin::frmRet& r = ret(d);
        EXPECT_TRUE(r.chkEnRet->isChecked());
        EXPECT_EQ(r.lvwRet->currentItem()->text(0), QStringLiteral("Tax'es")); // opened on the entry
        prompt->answer(ui::vbOK, QStringLiteral("Tax'es cannot be deleted. It's being in used by other folders."));
        user::click(r.cmdDel);
        click(r, QStringLiteral("Mail"));
        // Mail is used by no folder, so it is deleted with no box queued.
        user::click(r.cmdDel);
        EXPECT_EQ(r.lvwRet->topLevelItemCount(), 1);
        user::click(r.cmdClose);
    });
    // Double-clicking the first list entry opens the dialog with that entry selected.
    doubleClickEntry(0);
    EXPECT_EQ(types(), QStringList{"Tax'es|30|2|1"});
}

TEST_P(Retention, TheSiteSwitchCoversEveryTypeNewOnesIncluded) {
    // A has useret 0 and B has 1; the switch shows on because at least one type has it on.
    conn().exec(QStringLiteral("insert into tblretlookup (foltype, retperiod, eventid, useret) values ('A', 5, 1, 0)"));
    conn().exec(QStringLiteral("insert into tblretlookup (foltype, retperiod, eventid, useret) values ('B', 5, 1, 1)"));
    modal->then("frmRet", [&](QDialog& d) {
        admin::frmRet& r = ret(d);
        // On when any type has it on, whichever row comes first.
        EXPECT_TRUE(r.chkEnRet->isChecked());
        user::click(r.cmdAdd);
        typeInto(r.txtFolType, QStringLiteral("C"));
        typeInto(r.txtPeriod, QStringLiteral("9"));
        user::click(r.cmdEdit);
        user::click(r.cmdClose); // no Accept
    });
    choose({"Edit", "Retention Settings"});
    // The new type takes the site's switch at once.
    EXPECT_EQ(types().last(), QStringLiteral("C|9|1|1"));
    // The list says "Event-based" where the dialog says "Event-Based".
    EXPECT_EQ(console().listCell(0, 2), QStringLiteral("Event-based"));

    modal->then("frmRet", [&](QDialog& d) {
        // Turning the switch off and accepting sets useret to 0 on every row, C included, and
        // leaves periods and kinds unchanged.
        clickBox(ret(d).chkEnRet);
        user::click(ret(d).cmdAccept);
    });
    doubleClickNode(QStringLiteral("Ret"));
    EXPECT_EQ(types(), (QStringList{"A|5|1|0", "B|5|1|0", "C|9|1|0"}));
}

TEST_P(Retention, AFailedAddIsToldWithItsTag) {
    // By its arguments, inserts into tblretlookup are refused with the text "no new types", so the
    // add path's error box can be checked.
    refuse(QStringLiteral("insert"), QStringLiteral("tblretlookup"), QStringLiteral("no new types"));
    modal->then("frmRet", [&](QDialog& d) {
        admin::frmRet& r = ret(d);
        clickBox(r.chkEnRet);
        user::click(r.cmdAdd);
        typeInto(r.txtFolType, QStringLiteral("Tax"));
        typeInto(r.txtPeriod, QStringLiteral("30"));
        // The queued text matches part of the error box, which also carries the tag checked after
        // the dialog closes.
        prompt->answer(ui::vbOK, QStringLiteral("no new types"));
        user::click(r.cmdEdit);
        // Still adding, with what was typed.
        EXPECT_EQ(r.cmdEdit->text(), QStringLiteral("Update"));
        EXPECT_EQ(r.txtFolType->text(), QStringLiteral("Tax"));
        user::click(r.cmdClose);
    });
    choose({"Edit", "Retention Settings"});
    // The last recorded box is the add failure: AddRet:, a number that may be negative, then the
    // message.
    ASSERT_FALSE(prompt->boxes().isEmpty());
    // The tag joins the number as "AddRet:<number> - ...".
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^AddRet:-?\\d+ - ")).match(prompt->boxes().last().text).hasMatch())
        << prompt->boxes().last().text.toStdString();
}

// expectTextsFit is given a factory, so it builds the dialog itself.
TEST_P(Retention, TextsFit) {
    expectTextsFit([&] { return new admin::frmRet(session()); });
}

MIRL_DB_TEST_SUITE(Retention);

} // namespace mirl::test
