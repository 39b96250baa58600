// The expiry-date calendar: a click chooses a day and writes it where the
// mode says, closing without a click asks first, past dates ask in the label
// modes, and "EXTENDALL" moves the expiry date of every row of the ticked
// folders in one go.

#include "archive/frmCalendar.h"
#include "core/Session.h"
#include "platform/db/SqlDialect.h"
#include "tests/archive/ArchiveUser.h"
#include "tests/support/DbFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TextFit.h"

#include <QCalendarWidget>
#include <QLabel>

namespace mirl::test {
namespace {

using archive::frmCalendar;

QDate today(int days = 0) {
    return QDate::currentDate().addDays(days);
}

struct LabelCase {
    const char* mode;
    int day;             // days from today
    int answer;          // to the past-due question; 0 when none is due
    bool written;
};

TEST(CalendarTest, LabelModesWriteTheChosenDay) {
    const LabelCase cases[] = {
        {"FOLDER", 30, 0, true},          {"FROMCAL", 0, 0, true},   // today is not past due
        {"DOC", -5, ui::vbNo, true},      {"TOCAL", -1, ui::vbNo, true},
        {"INDEX", -5, ui::vbYes, false},  // another choice: the window stays
        {"ARCHIVE", -100, 0, true},       // any date, no question
        {"folder", 3, 0, false},          {"", 3, 0, false},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ScriptedPrompt prompt;
        if (c.answer) prompt.answer(c.answer, QStringLiteral("already past due. Do you want to select a different date?"));
        core::Session s;
        s.handover.DialogMode = QString::fromLatin1(c.mode);
        QLabel label(QStringLiteral("before"));
        frmCalendar cal(s, &label);
        cal.show();
        user::clickDay(cal.Calendar1, today(c.day));
        EXPECT_EQ(label.text(), c.written ? today(c.day).toString(QStringLiteral("MM/dd/yyyy")) : QStringLiteral("before"));
        EXPECT_EQ(cal.isVisible(), c.answer == ui::vbYes);
        EXPECT_EQ(cal.result(), c.written ? QDialog::Accepted : QDialog::Rejected);
        if (c.answer) {
            ASSERT_EQ(prompt.boxes().size(), 1);
            EXPECT_EQ(prompt.boxes().first().text, QStringLiteral("The selected archive date is already past due. "
                                                                 "Do you want to select a different date?"));
            EXPECT_EQ(prompt.boxes().first().style, ui::vbYesNo | ui::vbQuestion);
        }
        EXPECT_EQ(s.handover.DialogMode, QString::fromLatin1(c.mode));
    }
}

TEST(CalendarTest, AnotherChoiceAfterThePastDueQuestion) {
    ScriptedPrompt prompt;
    prompt.answer(ui::vbYes, QStringLiteral("past due"));
    core::Session s;
    s.handover.DialogMode = QStringLiteral("FOLDER");
    QLabel label;
    frmCalendar cal(s, &label);
    cal.show();
    user::clickDay(cal.Calendar1, today(-2));
    ASSERT_TRUE(cal.isVisible());
    EXPECT_TRUE(label.text().isEmpty());
    user::clickDay(cal.Calendar1, today(7));
    EXPECT_FALSE(cal.isVisible());
    EXPECT_EQ(label.text(), frmCalendar::dateText(today(7)));
}

TEST(CalendarTest, ClosingWithoutAClickAsksFirst) {
    const QString question = QStringLiteral("You haven't select an archive date. Are you sure you want to cancel?");
    ScriptedPrompt prompt;
    core::Session s;
    s.handover.DialogMode = QStringLiteral("ARCHIVE");
    QLabel label(QStringLiteral("kept"));
    frmCalendar cal(s, &label);
    cal.show();
    EXPECT_EQ(cal.value(), today()); // today is selected at load
    EXPECT_FALSE(cal.datePicked());

    // The close box, No: still open, the selection cleared.
    prompt.answer(ui::vbNo, question);
    cal.close();
    EXPECT_TRUE(cal.isVisible());
    EXPECT_FALSE(cal.value().has_value());
    // Enter (and Escape) ask the same; a second close asks again.
    prompt.answer(ui::vbNo, question).answer(ui::vbYes, question);
    user::pressEnter(cal.Calendar1);
    EXPECT_TRUE(cal.isVisible());
    user::pressEscape(cal.Calendar1);
    EXPECT_FALSE(cal.isVisible());
    EXPECT_EQ(label.text(), QStringLiteral("kept"));
    EXPECT_EQ(prompt.boxes().first().style, ui::vbYesNo | ui::vbQuestion);
    EXPECT_EQ(cal.result(), QDialog::Rejected);
}

TEST(CalendarTest, TextsFit) {
    // The check closes each window it built: that close is a cancel.
    ScriptedPrompt prompt;
    prompt.answer(ui::vbYes).answer(ui::vbYes);
    core::Session s;
    expectTextsFit([&s] { return new frmCalendar(s, nullptr); });
}

// ---------------------------------------------------------------------------
// Extending the expiry dates of the Archive window's ticked folders

class FakeArchive final : public archive::ExtendTarget {
public:
    int OptSel() const override { return optSel; }
    QString filterDate() const override { return filter; }
    QList<qint32> tickedFolders() const override { return ticked; }
    int optSel = 1;
    QString filter;
    QList<qint32> ticked;
};

class ExtendTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        buildSchema();
        s.link.SharedConn = std::shared_ptr<db::Connection>(&conn(), [](db::Connection*) {});
        s.link.DBKind = conn().kind();
        s.handover.DialogMode = QStringLiteral("EXTENDALL");
        // Folder 1 with its own row and two documents' rows (one archived),
        // folder 2 with its own row, folder 3 not ticked.
        const QVariant old = conn().dialect().dateValue(QDate(2020, 1, 15));
        for (const auto& [mainID, docID, arch] : {std::tuple{1, 0, 0}, {1, 11, 1}, {1, 12, 0}, {2, 0, 0}, {3, 0, 0}})
            conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,?,?,?)"),
                        {mainID, docID, old, arch});
        archiveWindow.ticked = {1, 2};
    }

    // "mainid/docid expdate arch" of every row.
    QStringList arch() {
        QStringList out;
        const db::Recordset rs =
            conn().query(QStringLiteral("select mainid,docid,expdate,arch from tblarch order by mainid,docid"));
        for (int r = 0; r < rs.recordCount(); ++r)
            out << QStringLiteral("%1/%2 %3 %4")
                       .arg(rs.valueAt(r, 0).toInt())
                       .arg(rs.valueAt(r, 1).toInt())
                       .arg(db::SqlDialect::toDateTime(rs.valueAt(r, 2)).date().toString(Qt::ISODate))
                       .arg(rs.valueAt(r, 3).toInt());
        return out;
    }

    core::Session s;
    FakeArchive archiveWindow;
    ScriptedPrompt prompt;
};

MIRL_DB_TEST_SUITE(ExtendTest);

TEST_P(ExtendTest, EveryRowOfTheTickedFoldersGetsTheNewDate) {
    const QDate later = today(40);
    const QString day = frmCalendar::dateText(later);
    prompt.answer(ui::vbYes, QStringLiteral("All selected document archive dates will be set to ") + day +
                                 QStringLiteral(". Are you sure?"));
    frmCalendar cal(s, nullptr, &archiveWindow);
    cal.show();
    user::clickDay(cal.Calendar1, later);
    EXPECT_EQ(cal.result(), QDialog::Accepted);
    const QString to = later.toString(Qt::ISODate);
    EXPECT_EQ(arch(), (QStringList{"1/0 " + to + " 0", "1/11 " + to + " 1", "1/12 " + to + " 0", "2/0 " + to + " 0",
                                   "3/0 2020-01-15 0"}));
}

TEST_P(ExtendTest, RefusalsAndNoChangeNothing) {
    const QStringList before = arch();
    const QString filterDay = frmCalendar::dateText(today(10));
    struct Case {
        int optSel;
        int day;
        QString question;
        int style;
    };
    const Case cases[] = {
        // Filtered by one date: the new one must come after it, equal refused.
        {2, 10,
         "The extend date must be greater than " + filterDay + ". Do you want to select a different date?.",
         ui::vbYesNo | ui::vbInformation},
        {2, 3, "The extend date must be greater than ", ui::vbYesNo | ui::vbInformation},
        // Any other filter: today is already past due (question ends "?.").
        {1, 0, "The selected archive date is already past due. Do you want to select a different date?.",
         ui::vbYesNo | ui::vbQuestion},
        {3, -4, "already past due", ui::vbYesNo | ui::vbQuestion},
        // Accepted date, confirmation answered No.
        {2, 11, "All selected document archive dates will be set to ", ui::vbYesNo | ui::vbQuestion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        archiveWindow.optSel = c.optSel;
        archiveWindow.filter = filterDay;
        // Yes to a refusal keeps the window for another choice; No closes it.
        const int before_boxes = int(prompt.boxes().size());
        frmCalendar cal(s, nullptr, &archiveWindow);
        cal.show();
        const bool refusal = !c.question.startsWith(QLatin1String("All"));
        if (refusal) {
            prompt.answer(ui::vbYes, c.question);
            user::clickDay(cal.Calendar1, today(c.day));
            EXPECT_TRUE(cal.isVisible());
        }
        prompt.answer(ui::vbNo, c.question);
        user::clickDay(cal.Calendar1, today(c.day));
        EXPECT_FALSE(cal.isVisible());
        EXPECT_EQ(cal.result(), QDialog::Rejected);
        EXPECT_EQ(prompt.boxes().last().style, c.style);
        EXPECT_EQ(int(prompt.boxes().size()) - before_boxes, refusal ? 2 : 1);
        EXPECT_EQ(arch(), before);
    }
}

} // namespace
} // namespace mirl::test
