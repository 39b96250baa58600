// Committing at the indexing station: the entry checks, the Bates settings
// dialog, stamped commits on both database kinds with their failures, and
// two stations stamping at once.

#include "IndexFixture.h"

#include "batch/IndexCommit.h"
#include "batch/frmBOptions.h"
#include "core/StepSeam.h"
#include "core/store/Bates.h"
#include "core/store/SiteTrees.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Transaction.h"
#include "platform/imageview/PageView.h"
#include "platform/ui/DesktopWait.h"
#include "platform/ui/ModalRunner.h"
#include "tests/support/FreedMemoryWatch.h"
#include "tests/support/LockScene.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace mirl;
using batch::frmIndex;

namespace {

// Hashes the file's whole contents with SHA-256 and returns an empty array if the file cannot be
// opened; the tests compare two digests to show that a batch file's bytes did not change.
QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Black pixels in the top left corner of a page, where the stamp goes.
int inkTopLeft(const QString& path, int page) {
    // Converts to 8-bit grayscale so that qGray gives one level per pixel, then counts the pixels
    // darker than 128 in a 60×30 box clipped to the image size. The callers count pages from 1, so
    // a stamped two-page file is checked at pages 1 and 2.
    const QImage img = imaging::TiffFile(path).readPage(page).convertToFormat(QImage::Format_Grayscale8);
    int ink = 0;
    for (int y = 0; y < 30 && y < img.height(); ++y)
        for (int x = 0; x < 60 && x < img.width(); ++x)
            ink += qGray(img.pixel(x, y)) < 128;
    return ink;
}

} // namespace

// Fixture for the commit tests: it adds four document fields on top of the base indexing setup and
// gives helpers to switch stamping on and read the stamp counter.
class IndexCommitTest : public test::IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        // If the base setup skipped the test or failed fatally, no fields are added, because there
        // may be no database to add them to.
        if (IsSkipped() || HasFatalFailure()) return;
        addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
        addDocField(QStringLiteral("PAGES"), db::type::Integer, 4);
        addDocField(QStringLiteral("DATED"), db::type::Date, 8);
        // KIND is the only field with a list of values. The tests pick index 2 of its combo, which
        // they treat as the blank entry.
        addDocField(QStringLiteral("KIND"), db::type::VarWChar, 20, {QStringLiteral("memo"), QStringLiteral("brief")});
    }
    void TearDown() override {
        // Clears any step hook a test installed before the base teardown runs, so an injected
        // throw cannot fire during cleanup or in the next test.
        core::seam::setStepHook({});
        IndexTest::TearDown();
    }
    // Turns stamping on with 6 digits, no date/time, location 1 and prefix 'AB'. The counter is
    // bound as text, which is why other tests can store 'abc', '' or NULL in it.
    void stampingOn(const QString& counter = QStringLiteral("0")) {
        conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', numberofdigits = 6, includedatetime = 0, "
                                   "location = 1, assignfield = 'AB', batesnumber = ?"),
                    {counter});
    }
    // Reads the counter as a string so that non-numeric or unchanged values can be compared
    // exactly.
    QString counter() { return conn().scalar(QStringLiteral("SELECT batesnumber FROM tblBates")).toString(); }
    QString storeFolder() { return s.link.ImageStoragePath + core::storeFolderName(folder); }
    // Rows 3.. are TITLE, PAGES, DATED, KIND.
    static constexpr int kTitle = 3, kPages = 4, kDated = 5, kKind = 6;
};

// What the window does with a refusal or an accepted entry (the rules
// themselves: IndexStationTest).
TEST_P(IndexCommitTest, ValidationRefusesTheFirstBadEntryAndRewritesDates) {
    readyBatch(QStringLiteral("Checks"), {1});
    frmIndex& w = openA();
    choose(w, QStringLiteral("Checks"));
    struct Case {
        const char* name;
        std::function<void(frmIndex&)> fill;
        const char* message; // "" accepted
        int focusRow;        // row whose entry has the focus after a refusal
        int textRow;         // row whose text is checked afterwards
        const char* text;
    };
    const QString none = QStringLiteral("You must fill out at least one field.");
    const QString number = QStringLiteral("Please enter a valid number.");
    const QString date = QStringLiteral("Please enter a valid date in this format (mm/dd/yy).");
    // Builds a fill step that writes one literal into one row's text box. The literals are string
    // constants, so keeping the pointer inside the lambda is fine.
    const auto set = [](int row, const char* t) {
        return [row, t](frmIndex& f) { f.Text1(row)->setText(QString::fromUtf8(t)); };
    };
    // Worked cases: "  A title " is accepted and trimmed to "A title"; "12/1/2005" is accepted and
    // rewritten as "12/01/2005"; "1/5/2004" is refused because of its one-digit month. In the last
    // case PAGES is refused first, so DATED keeps " bad " untrimmed.
    const Case cases[] = {
        {"nothing", [](frmIndex&) {}, "none", 0, 0, ""},
        {"blanks", set(kTitle, "   "), "none", 0, kTitle, ""},
        {"blank choice of a text list", [](frmIndex& f) { f.Combo1(kKind)->setCurrentIndex(2); }, "", 0, 0, ""},
        {"text trimmed", set(kTitle, "  A title "), "", 0, kTitle, "A title"},
        {"not a number", set(kPages, "12a"), "number", kPages, kPages, "12a"},
        {"one-digit month", set(kDated, "1/5/2004"), "date", kDated, kDated, "1/5/2004"},
        {"one-digit day", set(kDated, "12/1/2005"), "", 0, kDated, "12/01/2005"},
        {"first refusal stops",
         [](frmIndex& f) {
             f.Text1(kPages)->setText(QStringLiteral("x"));
             f.Text1(kDated)->setText(QStringLiteral(" bad "));
         },
         "number", kPages, kDated, " bad "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the fields and disabling every control before each case means the later
        // isEnabled check proves that ValidateData itself enabled Submit again after a refusal.
        w.ClearFields();
        w.DisableAll();
        c.fill(w);
        // Turns the case's tag into the exact message expected. An empty result means the entry
        // must be accepted and no box shown.
        const QString expected = QString::fromUtf8(c.message) == QLatin1String("none")     ? none
                                 : QString::fromUtf8(c.message) == QLatin1String("number") ? number
                                 : QString::fromUtf8(c.message) == QLatin1String("date")   ? date
                                                                                            : QString();
        // An OK answer is queued only when a refusal is expected; pending() false afterwards shows
        // the box was shown and answered.
        if (!expected.isEmpty()) prompt->answer(ui::vbOK, expected);
        // ValidateData returns true only for an accepted entry, so it must equal "no message
        // expected".
        EXPECT_EQ(w.ValidateData(), expected.isEmpty());
        EXPECT_FALSE(prompt->pending());
        if (!expected.isEmpty()) {
            EXPECT_TRUE(w.cmdSubmit->isEnabled()) << "enabled again to correct the entry";
            // Only the style bits that vbExclamation belongs to are compared, so the button bits
            // of the box do not matter.
            EXPECT_EQ(prompt->boxes().last().style & 0xF0, int(ui::vbExclamation));
        }
        // A row of 0 means "no check": rows 0..2 are not field rows, so 0 is free to act as a
        // flag.
        if (c.focusRow) {
            EXPECT_EQ(w.focusWidget(), w.Text1(c.focusRow));
            // After a refusal all of the field's text is selected, so the next typed key replaces
            // the bad entry.
            EXPECT_EQ(w.Text1(c.focusRow)->selectedText(), w.Text1(c.focusRow)->text());
        }
        if (c.textRow) {
            EXPECT_EQ(w.Text1(c.textRow)->text(), QString::fromUtf8(c.text));
        }
    }
}

TEST_P(IndexCommitTest, BatesOptionsSeedTheRowOnceAndSaveWhatTheyShow) {
    // With the row deleted, constructing the dialog must insert exactly one row holding its
    // defaults.
    conn().exec(QStringLiteral("DELETE FROM tblBates"));
    {
        batch::frmBOptions d(s);
        EXPECT_EQ(count(QStringLiteral("tblBates")), 1);
        EXPECT_FALSE(d.chkBOptions(0)->isChecked());
        EXPECT_EQ(d.txtDigits->text(), QStringLiteral("5"));
        EXPECT_EQ(d.txtCounter->text(), QStringLiteral("0"));
        EXPECT_EQ(d.txtAlpha->text(), QString());
        EXPECT_TRUE(d.optLocation(0)->isChecked());
        // The default button is index 1; pressing Enter later in this test shows that this button
        // is Cancel.
        EXPECT_TRUE(d.cmdBOptions(1)->isDefault());
        // Key filters and the focus rules.
        d.show();
        // None of the keys "4", "0", "a" changes the digits box, which still shows 5.
        ASSERT_TRUE(test::user::type(d.txtDigits, QStringLiteral("40a")));
        EXPECT_EQ(d.txtDigits->text(), QStringLiteral("5")) << "every key refused";
        // Backspace empties the digits box. Moving the focus to the counter then puts 5 back,
        // because the box may not be left empty.
        ASSERT_TRUE(test::user::press(d.txtDigits, Qt::Key_Backspace));
        ASSERT_TRUE(test::user::press(d.txtCounter, Qt::Key_End));
        EXPECT_EQ(d.txtDigits->text(), QStringLiteral("5")) << "left empty";
        test::user::type(d.txtDigits, QStringLiteral("7")); // a typed key replaces the selection
        EXPECT_EQ(d.txtDigits->text(), QStringLiteral("7"));
        // The prefix box refuses the digit, the quote and the space, and keeps only "abc" of the
        // letters typed.
        test::user::type(d.txtAlpha, QStringLiteral("a1b' cde"));
        EXPECT_EQ(d.txtAlpha->text(), QStringLiteral("abc"));
        // The counter box takes digits only, so "4x1" becomes "41".
        test::user::type(d.txtCounter, QStringLiteral("4x1"));
        EXPECT_EQ(d.txtCounter->text(), QStringLiteral("41"));
        // The fourth location button (index 3) is stored as location 4. Checkbox 0 is the stamping
        // switch.
        test::tick(d.optLocation(3));
        test::tick(d.chkBOptions(0));
        ASSERT_TRUE(test::user::click(d.cmdBOptions(0)));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    // The saved row mirrors what the dialog showed: enabled, 7 digits, no date, location 4, prefix
    // abc, counter 41.
    EXPECT_EQ(rows(QStringLiteral("SELECT BatesEnable, numberofdigits, includedatetime, location, assignfield, "
                                  "batesnumber FROM tblBates")),
              QStringList{QStringLiteral("1|7|0|4|abc|41")});
    {
        // A second dialog finds the existing row and shows its saved values instead of inserting
        // defaults.
        batch::frmBOptions d(s); // found again: nothing inserted
        EXPECT_EQ(count(QStringLiteral("tblBates")), 1);
        EXPECT_EQ(d.txtCounter->text(), QStringLiteral("41"));
        EXPECT_TRUE(d.optLocation(3)->isChecked());
        d.show();
        // Checkbox 1 is the date/time option. Button 3 resets the counter to 0 without closing the
        // dialog; the row read after Cancel holds both the zero and the ticked option.
        test::tick(d.chkBOptions(1));
        ASSERT_TRUE(test::user::click(d.cmdBOptions(3)));
        EXPECT_EQ(d.txtCounter->text(), QStringLiteral("0"));
        EXPECT_TRUE(d.isVisible()) << "stays open";
        // Enter presses Cancel, which does not undo the reset.
        ASSERT_TRUE(test::user::pressEnter(d.txtAlpha));
        EXPECT_FALSE(d.isVisible());
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT includedatetime, batesnumber FROM tblBates")),
              QStringList{QStringLiteral("1|0")});
    // A switch value that is not a number makes the dialog leave the counter and prefix boxes
    // empty.
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = 'x'"));
    {
        batch::frmBOptions d(s);
        EXPECT_EQ(d.txtCounter->text(), QString());
        EXPECT_EQ(d.txtAlpha->text(), QString());
    }
    // Builds fresh dialogs and checks that every text fits its widget.
    test::expectTextsFit([&] { return new batch::frmBOptions(s); });
}

// Another station changes the options while they are saved here: the
// dialog says what it waits for and stays open with what it shows after
// Cancel or the bound; it saves and closes once the other lets go.
TEST_P(IndexCommitTest, TheOptionsSaveWaitsInSightForAnotherStationsChange) {
    stampingOn(QStringLiteral("41"));
    // Runs once for each way the other station's hold can end; only LetGo lets the save go
    // through.
    for (const auto& c : test::LockScene::kEveryWay) {
        SCOPED_TRACE(c.name);
        const bool letGo = c.end == test::LockScene::End::LetGo;
        batch::frmBOptions d(s);
        d.show();
        test::tick(d.chkBOptions(1));
        {
            // A second connection holds tblBates against writers for the lifetime of the scene.
            test::LockScene scene(connectionString(), QStringLiteral("tblBates"));
            // When the wait runs out at its bound, the dialog shows the database-busy text once;
            // the test answers it OK.
            if (c.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, db::kDatabaseBusy);
            ASSERT_TRUE(test::user::click(d.cmdBOptions(0)));
            // sitOut plays the chosen ending. For LetGo it is also given the name of the wait
            // window the dialog must show while it waits.
            scene.sitOut(c.end, letGo ? QStringLiteral("stamp-options-save-wait") : QString());
        }
        EXPECT_FALSE(prompt->pending());
        // The dialog closes only when the save went through; otherwise it stays open with the box
        // still ticked and includedatetime still 0.
        EXPECT_EQ(d.isVisible(), !letGo);
        EXPECT_TRUE(d.chkBOptions(1)->isChecked());
        EXPECT_EQ(conn().scalar(QStringLiteral("SELECT includedatetime FROM tblBates")).toInt(), letGo ? 1 : 0);
    }
}

TEST_P(IndexCommitTest, ACounterNeverSetIsSavedAsTheZeroShownSoThatStampingStarts) {
    // Both a NULL and an empty-string counter count as "never set".
    for (const char* stored : {"NULL", "''"}) {
        SCOPED_TRACE(stored);
        conn().exec(QStringLiteral("UPDATE tblBates SET batesnumber = %1").arg(QLatin1String(stored)));
        test::ScriptedModal modal;
        // The scripted step runs once the dialog is shown modally: it checks the 0 shown, enables
        // stamping and presses OK.
        modal.then<batch::frmBOptions>([](batch::frmBOptions& d) {
            EXPECT_EQ(d.txtCounter->text(), QStringLiteral("0"));
            test::tick(d.chkBOptions(0));
            test::user::click(d.cmdBOptions(0));
        });
        batch::frmBOptions d(s);
        ui::execModal(d);
        EXPECT_EQ(counter(), QStringLiteral("0"));
        // With the counter saved as 0, reserving two numbers gives 1 as the first number, so
        // stamping starts.
        EXPECT_EQ(core::reserveBatesNumbers(conn(), 2).first, 1);
    }
}

TEST_P(IndexCommitTest, BatesOptionsWriteTheCounterOnlyWhenChangedAndStillAsShown) {
    stampingOn(QStringLiteral("41"));
    // Another station takes numbers on a connection of its own while the dialog is open.
    secondSession();
    const auto otherStationStamps = [&](int pages) { core::reserveBatesNumbers(*conn2, pages); };
    const auto optionsAnd = [&](const std::function<void(batch::frmBOptions&)>& user) {
        test::ScriptedModal modal;
        modal.then<batch::frmBOptions>(user);
        batch::frmBOptions d(s);
        ui::execModal(d);
    };
    // Reads "counter|includedatetime" from the single tblBates row.
    const auto stored = [&] {
        return rows(QStringLiteral("SELECT batesnumber, includedatetime FROM tblBates")).value(0);
    };

    // Other settings changed, the counter not: the numbers taken meanwhile stay taken.
    optionsAnd([&](batch::frmBOptions& d) {
        EXPECT_EQ(d.txtCounter->text(), QStringLiteral("41"));
        // The counter moves from 41 to 44 while the dialog still shows 41. Because the user never
        // edited the counter, OK saves only the date option, and the 44 stays.
        otherStationStamps(3);
        test::tick(d.chkBOptions(1));
        test::user::click(d.cmdBOptions(0));
    });
    EXPECT_EQ(stored(), QStringLiteral("44|1"));

    // The user's counter, but the counter moved: told, shown anew, nothing saved.
    optionsAnd([&](batch::frmBOptions& d) {
        test::user::type(d.txtCounter, QStringLiteral("100"));
        // The dialog opens with the date option ticked from the previous save, so this tick clears
        // it. That is why the row holds 0 after the second OK.
        test::tick(d.chkBOptions(1));
        otherStationStamps(2);
        prompt->answer(ui::vbOK, QStringLiteral("the counter now stands at 46"));
        test::user::click(d.cmdBOptions(0));
        EXPECT_FALSE(prompt->pending());
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.txtCounter->text(), QStringLiteral("46"));
        EXPECT_EQ(stored(), QStringLiteral("46|1"));
        // OK again keeps the counter and saves the rest.
        test::user::click(d.cmdBOptions(0));
    });
    EXPECT_EQ(stored(), QStringLiteral("46|0"));

    // The user's counter, nobody in between: written.
    optionsAnd([&](batch::frmBOptions& d) {
        test::user::type(d.txtCounter, QStringLiteral("100"));
        test::user::click(d.cmdBOptions(0));
    });
    EXPECT_EQ(stored(), QStringLiteral("100|0"));
}

TEST_P(IndexCommitTest, CommitsStampedDocumentsAndTheLastOneEndsTheBatch) {
    stampingOn(QStringLiteral("41"));
    // Two documents of 2 and 1 pages: from 41 the counter should go to 43 after the first commit
    // and to 44 after the second.
    const qint32 id = readyBatch(QStringLiteral("Commit"), {2, 1});
    const QList<batch::BatchDocRow> docs = batch::batchDocs(conn(), id);
    frmIndex& w = openA();
    choose(w, QStringLiteral("Commit"));

    // The title's surrounding spaces are dropped, and the one-digit day becomes 12/01/2005 before
    // the date is saved.
    ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral(" First ")));
    ASSERT_TRUE(test::user::type(w.Text1(kDated), QStringLiteral("12/1/2005")));
    ASSERT_TRUE(test::pickRow(w.Combo1(kKind), 2)); // the blank entry
    // Enter in the field panel commits.
    ASSERT_TRUE(test::user::pressEnter(w.Text1(kDated)));
    ASSERT_EQ(count(QStringLiteral("tblDocuments")), 1);
    const qint32 docID = conn().scalar(QStringLiteral("SELECT DocID FROM tblDocuments")).toInt();
    // Field names are quoted by the connection's dialect, so the same query runs on both database
    // kinds.
    const auto q = [&](const char* field) { return conn().dialect().quoteField(QString::fromLatin1(field)); };
    const db::Recordset row = conn().query(QStringLiteral("SELECT MainID, %1, %2, %3, %4 FROM tblDocuments")
                                               .arg(q("TITLE"), q("PAGES"), q("DATED"), q("KIND")));
    EXPECT_EQ(row.value(0).toInt(), folder);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("First"));
    // An empty PAGES entry is stored as NULL. The blank KIND choice is stored as an empty string,
    // not NULL.
    EXPECT_TRUE(row.value(2).isNull());
    EXPECT_EQ(row.value(3).toDate(), QDate(2005, 12, 1));
    EXPECT_EQ(row.value(4).toString(), QString());
    EXPECT_FALSE(row.value(4).isNull());
    const QString imagePath =
        conn().scalar(QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE DocID = ?"), {docID}).toString();
    // The path stored in tblDocPath is relative to the store root: the store folder's name plus
    // the batch file's own name.
    EXPECT_EQ(imagePath, core::storeFolderName(folder) + QStringLiteral("/doc1.tif"));
    const QString placed = s.link.ImageStoragePath + imagePath;
    EXPECT_EQ(imaging::TiffFile::pageCountOf(placed), 2);
    // Both pages carry ink where the stamp goes, and the counter moved by two, one number per
    // page: 41 to 43.
    EXPECT_GT(inkTopLeft(placed, 1), 0);
    EXPECT_GT(inkTopLeft(placed, 2), 0);
    EXPECT_EQ(counter(), QStringLiteral("43"));
    // The first version row points at the document itself with version 1, and tblVerLatest holds
    // exactly that pair.
    EXPECT_EQ(rows(QStringLiteral("SELECT MainID, VerNum, VerDocID FROM tblVer WHERE DocID = ?"), {docID}),
              QStringList{QStringLiteral("%1|1|%2").arg(folder).arg(docID)});
    EXPECT_EQ(count(QStringLiteral("tblVerLatest"), QStringLiteral("DocID = ? AND VerDocID = ?"), {docID, docID}), 1);
    // After the commit the batch file is gone, DocCount and the "Total Docs" label fall to 1, and
    // the next document is shown with cleared fields.
    EXPECT_FALSE(QFileInfo::exists(docs.at(0).docPath));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT DocCount FROM tblBatch WHERE BatchID = ?"), {id}).toInt(), 1);
    EXPECT_EQ(w.Label3->text(), QStringLiteral("1"));
    EXPECT_EQ(w.currentDoc()->batchDocID, docs.at(1).batchDocID);
    EXPECT_EQ(w.Text1(kTitle)->text(), QString()) << "every document starts from empty fields";
    EXPECT_EQ(count(QStringLiteral("tblHistory")), 0);

    // Committing the last document with PAGES 7 takes number 44 and deletes the batch row, which
    // empties the batch combo.
    ASSERT_TRUE(test::user::type(w.Text1(kPages), QStringLiteral("7")));
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 2);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT %1 FROM tblDocuments WHERE DocID <> ?").arg(q("PAGES")), {docID}).toInt(), 7);
    EXPECT_EQ(counter(), QStringLiteral("44"));
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_EQ(w.cboBatches->count(), 0);
    EXPECT_EQ(w.Label3->text(), QStringLiteral("0"));
}

TEST_P(IndexCommitTest, ASwitchThatIsNoNumberIsToldAndTheCommitGoesOnUnstamped) {
    stampingOn(QStringLiteral("41"));
    const qint32 id = readyBatch(QStringLiteral("Switch"), {1, 1});
    frmIndex& w = openA();
    choose(w, QStringLiteral("Switch"));
    // A typed NULL string and 'x' are two switch values that are not numbers; each must be
    // reported and then committed without a stamp.
    for (const QVariant& enable : {QVariant(QMetaType::fromType<QString>()), QVariant(QStringLiteral("x"))}) {
        SCOPED_TRACE(enable.isNull() ? "null" : "x");
        conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?"), {enable});
        const int before = count(QStringLiteral("tblDocuments"));
        const QString file = w.currentDoc()->docPath;
        ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral("Unstamped")));
        // The expected box text joins the stamper's failure words, the type-mismatch text and its
        // code, as the program shows them.
        prompt->answer(ui::vbOK,
                       QStringLiteral("Failed to connect/create Bates Stamp DB.Type mismatchCode: 13"));
        ASSERT_TRUE(test::user::click(w.cmdSubmit));
        EXPECT_FALSE(prompt->pending());
        ASSERT_EQ(count(QStringLiteral("tblDocuments")), before + 1);
        const QString placed =
            s.link.ImageStoragePath + conn()
                                     .scalar(QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE DocID = "
                                                            "(SELECT max(DocID) FROM tblDocuments)"))
                                     .toString();
        // The placed file carries no ink in the stamp corner, and the counter stays at 41 because
        // no number was taken.
        EXPECT_EQ(inkTopLeft(placed, 1), 0) << "no stamp";
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(counter(), QStringLiteral("41"));
    }
    // Both documents were committed despite the failed stamp, so the batch ended and its row is
    // gone.
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
}

// Another station changes the documents (on the server it holds their table
// against writers) while one is committed here: after a moment the station
// says what it waits for, keeps painting and takes no other command; the
// document is committed once the other lets go; Cancel, or the bound,
// commits nothing and keeps the entries to commit again, the bound in the
// busy words.
TEST_P(IndexCommitTest, ACommitWaitsInSightForAnotherStationsChange) {
    readyBatch(QStringLiteral("Waits"), {1, 1});
    frmIndex& w = openA();
    choose(w, QStringLiteral("Waits"));
    for (const auto& c : test::LockScene::kEveryWay) {
        SCOPED_TRACE(c.name);
        const int before = count(QStringLiteral("tblDocuments"));
        // Remembers the document shown, to tell afterwards whether the window moved on.
        const qint32 shown = w.currentDoc()->batchDocID;
        ASSERT_TRUE(test::user::type(w.Text1(kTitle), QString::fromLatin1(c.name)));
        {
            // The scene holds tblDocuments so that the commit's write must wait for the other
            // connection.
            test::LockScene scene(connectionString(), QStringLiteral("tblDocuments"));
            // At the bound the box carries the AddDocPath tag, the driver name of the database
            // kind in use and the busy words.
            if (c.end == test::LockScene::End::Bound)
                prompt->answer(
                    ui::vbOK, QStringLiteral("AddDocPath: %1 - -2147467259 - ")
                                      .arg(isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite")) +
                                  db::kDatabaseBusy);
            ASSERT_TRUE(test::user::click(w.cmdSubmit));
            scene.sitOut(c.end, c.end == test::LockScene::End::LetGo ? QStringLiteral("index-commit-wait")
                                                                     : QString());
        }
        EXPECT_FALSE(prompt->pending());
        // Only after LetGo is the document added and the next one shown; otherwise the same
        // document stays, its typed title stays and Submit is enabled for another try.
        if (c.end == test::LockScene::End::LetGo) {
            EXPECT_EQ(count(QStringLiteral("tblDocuments")), before + 1);
            EXPECT_NE(w.currentDoc()->batchDocID, shown);
            continue;
        }
        EXPECT_EQ(count(QStringLiteral("tblDocuments")), before);
        EXPECT_EQ(w.currentDoc()->batchDocID, shown);
        EXPECT_EQ(w.Text1(kTitle)->text(), QString::fromLatin1(c.name));
        EXPECT_TRUE(w.cmdSubmit->isEnabled());
    }
}

// The window goes (as at the program's end) while its commit waits for
// another station: the wait ends with it, untold, and what the commit kept
// of the window's is let go without touching it (no memory the window freed
// is written after); once the other station lets go nothing is committed.
TEST_P(IndexCommitTest, AWindowGoneWhileItsCommitWaitsCommitsNothing) {
    readyBatch(QStringLiteral("Gone"), {1});
    frmIndex& w = openA();
    choose(w, QStringLiteral("Gone"));
    ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral("Gone")));
    // Counts the boxes shown so far, to prove at the end that the window's end showed none.
    const qsizetype told = prompt->boxes().size();
    // The scene is held until letGo below, so the commit is still waiting when the window goes.
    test::LockScene scene(connectionString(), QStringLiteral("tblDocuments"));
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    // The commit waits once what the click posted has run; its window
    // shows only as the scene's clock moves, which it need not here.
    test::user::settle();
    // At least one lock wait must be running before the window goes; otherwise the test would not
    // cover a waiting commit.
    ASSERT_GT(db::lockWaitsRunning(), 0);
    test::FreedMemoryWatch freed;
    // Resetting a ends the window while its commit waits; the watch records any write into memory
    // freed meanwhile.
    a.reset();
    test::user::settle();
    const test::FreedMemoryWatch::Seen seen = freed.stop();
    EXPECT_EQ(seen.written, "");
    // Only when the watch keeps freed blocks can it show that the window's memory was really freed
    // while watched.
    if (test::FreedMemoryWatch::kKeeps) {
        EXPECT_GT(seen.kept, 0u) << "the window freed nothing while watched";
    }
    // The wait ended with the window, and no desktop wait window is left showing.
    EXPECT_EQ(db::lockWaitsRunning(), 0);
    EXPECT_EQ(test::shownProgress(ui::kDesktopWaitName), nullptr);
    // Once the other station lets go, nothing is committed and no further box appears.
    scene.letGo();
    test::user::settle();
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 0);
    EXPECT_EQ(prompt->boxes().size(), told);
}

// The count beside "Total Docs:" stays as it is while a refusal's box is
// up, and after it.
TEST_P(IndexCommitTest, TheCountStaysWhileARefusalIsShown) {
    readyBatch(QStringLiteral("Counted"), {2});
    frmIndex& w = openA();
    choose(w, QStringLiteral("Counted"));
    ASSERT_EQ(w.Label3->text(), QStringLiteral("1"));
    test::user::type(w.Text1(kDated), QStringLiteral("13/45/2004"));
    QString shown;
    // The callback runs while the refusal's box is up and records the label at that moment.
    prompt->answer(ui::vbOK, QStringLiteral("Please enter a valid date"), [&] { shown = w.Label3->text(); });
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    EXPECT_EQ(shown, QStringLiteral("1"));
    EXPECT_EQ(w.Label3->text(), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 0);
}

TEST_P(IndexCommitTest, AFailedStampPlacementOrWriteLeavesEverythingAsItWas) {
    // Stamping starts at counter 0, so every failure below can be checked against an untouched
    // counter and store.
    stampingOn();
    const qint32 id = readyBatch(QStringLiteral("Fails"), {2});
    const batch::BatchDocRow doc = batch::batchDocs(conn(), id).first();
    const QByteArray before = digest(doc.docPath);
    // A file of the batch file's name already in the store is never overwritten.
    QDir().mkpath(storeFolder());
    // The touched file's one-byte size is what later proves that it was never replaced.
    test::BatchTest::touch(storeFolder() + QStringLiteral("/doc1.tif"));
    frmIndex& w = openA();
    choose(w, QStringLiteral("Fails"));
    const QString store = storeFolder();
    // Checks that a failed commit left no document or version rows, no new store file, an
    // unchanged batch file, the batch row and count as before, and the window ready to commit
    // again.
    const auto unchanged = [&] {
        EXPECT_EQ(count(QStringLiteral("tblDocuments")), 0);
        EXPECT_EQ(count(QStringLiteral("tblVer")), 0);
        EXPECT_EQ(filesIn(store), QStringList{QStringLiteral("doc1.tif")});
        EXPECT_EQ(digest(doc.docPath), before) << "the batch file is never stamped in place";
        EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchDocID = ?"), {doc.batchDocID}), 1);
        EXPECT_EQ(conn().scalar(QStringLiteral("SELECT DocCount FROM tblBatch WHERE BatchID = ?"), {id}).toInt(), 1);
        EXPECT_TRUE(w.cmdSubmit->isEnabled());
        EXPECT_EQ(w.Label3->text(), QStringLiteral("1"));
    };

    // A counter that is not a number makes the stamper fail. Unlike a bad switch, this stops the
    // commit entirely.
    conn().exec(QStringLiteral("UPDATE tblBates SET batesnumber = 'abc'"));
    test::user::type(w.Text1(kTitle), QStringLiteral("Again"));
    prompt->answer(ui::vbOK, QStringLiteral("Failed to connect/create Bates Stamp DB."));
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    unchanged();
    stampingOn();

    // The store cannot take the file: its root is a plain file.
    const QString root = s.link.ImageStoragePath;
    // Points the store root below a plain file, so creating the store folder fails with the
    // AddDocPath tag. The root is restored before the checks.
    const QString notAFolder = jobs + QStringLiteral("/plain");
    test::BatchTest::touch(notAFolder);
    s.link.ImageStoragePath = notAFolder + QLatin1Char('/');
    prompt->answer(ui::vbOK, QStringLiteral("AddDocPath: "));
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    s.link.ImageStoragePath = root;
    unchanged();

    // The database write fails after the document row, or after all rows.
    for (const char* step : {"document", "rows"}) {
        SCOPED_TRACE(step);
        // Throws at the named step: "document" fires after the document row is written, "rows"
        // after all of its rows. Either way the whole commit must be undone.
        core::seam::setStepHook([step](const char* at) {
            if (QByteArray(at) == step) throw MirlError(5, QStringLiteral("Test"), QStringLiteral("injected"));
        });
        prompt->answer(ui::vbOK, QStringLiteral("AddDocPath: Test - 5 - injected"));
        ASSERT_TRUE(test::user::click(w.cmdSubmit));
        // The hook is cleared before the checks, so it cannot throw during later commits.
        core::seam::setStepHook({});
        unchanged();
    }

    // The document columns cannot be read: told once, with their own tag.
    conn().exec(QStringLiteral("ALTER TABLE tblDocuments RENAME TO tblDocumentsGone"));
    prompt->answer(ui::vbOK, QStringLiteral("GetDocFields: "));
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    EXPECT_FALSE(prompt->pending());
    conn().exec(QStringLiteral("ALTER TABLE tblDocumentsGone RENAME TO tblDocuments"));
    unchanged();

    // With every failure removed the commit succeeds. Because doc1.tif is taken in the store, it
    // is placed under another name with both pages, and the batch ends.
    ASSERT_TRUE(test::user::click(w.cmdSubmit));
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
    const QString imagePath = conn().scalar(QStringLiteral("SELECT ImagePath FROM tblDocPath")).toString();
    EXPECT_NE(imagePath, core::storeFolderName(folder) + QStringLiteral("/doc1.tif"));
    EXPECT_EQ(QFileInfo(storeFolder() + QStringLiteral("/doc1.tif")).size(), 1) << "the other file kept";
    EXPECT_EQ(imaging::TiffFile::pageCountOf(s.link.ImageStoragePath + imagePath), 2);
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
}

// What a commit removes afterwards is what it judged: a file put under the
// document's name once the document was read, or a folder put in the batch
// folder's place before the batch ends, stays.
TEST_P(IndexCommitTest, ACommitRemovesOnlyTheFileAndFolderItJudged) {
    const qint32 id = readyBatch(QStringLiteral("Judged"), {1, 1});
    const QString batchFolder = folderOf(id);
    const QString first = batch::batchDocs(conn(), id).at(0).docPath;
    frmIndex& w = openA();
    choose(w, QStringLiteral("Judged"));
    // At the "committed" step, after the commit's writes but before its cleanup, a new 3-page TIFF
    // is renamed over the batch file's path. The cleanup must leave this new file alone.
    core::seam::setStepHook([&](const char* step) {
        if (qstrcmp(step, "committed") != 0) return;
        const QString later = batchFolder + QStringLiteral("/later.tif");
        writeTiff(later, 3);
        ASSERT_EQ(::rename(QFile::encodeName(later).constData(), QFile::encodeName(first).constData()), 0);
    });
    ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral("first")));
    ASSERT_TRUE(test::user::pressEnter(w.Text1(kTitle)));
    ASSERT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_EQ(imaging::TiffFile::pageCountOf(first), 3) << "the file put under its name afterwards stays";

    // The last document: the batch ends and its folder goes, but not the
    // folder put in its place meanwhile.
    const QString aside = batchFolder + QStringLiteral(".aside");
    // For the last document, the batch folder is moved aside and an empty folder is made at its
    // path. The cleanup empties the original folder now at .aside and must keep the new folder.
    core::seam::setStepHook([&](const char* step) {
        if (qstrcmp(step, "committed") != 0) return;
        ASSERT_EQ(::rename(QFile::encodeName(batchFolder).constData(), QFile::encodeName(aside).constData()), 0);
        ASSERT_TRUE(QDir().mkdir(batchFolder));
    });
    ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral("second")));
    ASSERT_TRUE(test::user::pressEnter(w.Text1(kTitle)));
    ASSERT_EQ(count(QStringLiteral("tblDocuments")), 2);
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_TRUE(QFileInfo(batchFolder).isDir()) << "the folder put in its place stays";
    EXPECT_TRUE(filesIn(aside).isEmpty()) << "the batch's own folder was emptied";
}

TEST_P(IndexCommitTest, EnterFollowsTheFocusedButtonAndElsewhereCommits) {
    readyBatch(QStringLiteral("Keys"), {1, 1});
    frmIndex& w = openA();
    choose(w, QStringLiteral("Keys"));
    // Enter in a field commits: Commit is the window's default button.
    ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral("First")));
    // Enter in a field goes to the default button, Commit, so one document is added.
    ASSERT_TRUE(test::user::pressEnter(w.Text1(kTitle)));
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);

    // The user tabs on from the title to Cancel and presses Enter: Cancel.
    ASSERT_TRUE(test::user::type(w.Text1(kTitle), QStringLiteral("Second")));
    // Presses Tab until Cancel has the focus. The cap of 40 presses stops the loop if Cancel never
    // takes the focus; the assert then fails.
    for (int i = 0; i < 40 && QApplication::focusWidget() != w.cmdCancel; ++i)
        test::user::pressHere(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.cmdCancel);
    // Return on the focused Cancel presses Cancel rather than the default Commit, so nothing more
    // is committed and the window closes.
    test::user::pressHere(Qt::Key_Return);
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_FALSE(w.isVisible());
}

TEST_P(IndexCommitTest, TwoStationsStampingAtOnceNeverRepeatANumber) {
    stampingOn();
    // Two batches of four 2-page documents each, one batch for each station.
    constexpr int kDocs = 4;
    const qint32 batches[2] = {readyBatch(QStringLiteral("S0"), QList<int>(kDocs, 2)),
                               readyBatch(QStringLiteral("S1"), QList<int>(kDocs, 2))};
    const QString stations[2] = {QStringLiteral("st-a"), QStringLiteral("st-b")};
    // Each batch is claimed for its own station, as commitIndexedDocument's source identifies it
    // by that station.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(batch::claimForIndexing(conn(), batches[i], QStringLiteral("u"), stations[i]));
    const QString storeRoot = s.link.ImageStoragePath;
    const QString jobsFolder = folderOf(batches[0]);
    const qint32 target = folder;
    // Both stations commit their batch's documents at once. A station reports failure by throwing,
    // and the test expects the returned failure text to be empty.
    const std::string failed = onTwoStations([&](db::Connection& c, int station) {
        core::Session own;
        // The no-op deleter lets the session borrow the station's connection without ever deleting
        // it.
        own.link.SharedConn = std::shared_ptr<db::Connection>(&c, [](db::Connection*) {});
        own.link.ImageStoragePath = storeRoot;
        for (const batch::BatchDocRow& d : batch::batchDocs(c, batches[station])) {
            batch::IndexedDocument doc;
            doc.mainID = target;
            doc.fields = {{QStringLiteral("TITLE"), QStringLiteral("S%1").arg(station)}};
            doc.source.batchID = batches[station];
            doc.source.batchDocID = d.batchDocID;
            doc.source.userID = QStringLiteral("u");
            doc.source.stationID = stations[station];
            doc.source.batchFile = d.docPath;
            doc.source.area = batch::readBatch(c, batches[station])->area(core::SiteTrees::of(own.link));
            // The outcome callback throws if the stamper reported anything, so a silent fallback
            // to an unstamped commit counts as a failure.
            const batch::CommitResult r = batch::commitIndexedDocument(own.link, doc, [](core::Outcome o) {
                if (!o.reports().empty()) throw std::runtime_error("the stamper told something");
            });
            if (r.outcome != batch::CommitOutcome::Committed) throw std::runtime_error("not committed");
        }
    });
    EXPECT_EQ(failed, "");
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 2 * kDocs);
    // Every page took its own number: the counter moved by the number of pages.
    EXPECT_EQ(counter(), QString::number(2 * kDocs * 2));
    QStringList placed = rows(QStringLiteral("SELECT ImagePath FROM tblDocPath"));
    // The two batches' files share the same names, so 8 distinct paths show that each was placed
    // under a name of its own.
    placed.removeDuplicates();
    EXPECT_EQ(placed.size(), 2 * kDocs) << "same-named batch files placed under names of their own";
    Q_UNUSED(jobsFolder);
}

// Instantiates the TEST_P tests above for the suite's parameters; isPostgres() shows that these
// include the database kind.
MIRL_DB_TEST_SUITE(IndexCommitTest);
