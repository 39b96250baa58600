// The job window driven headless on a real database: adding, editing and
// deleting jobs by number, every refusal of the entries, and the threshold
// box that takes five digits only.

#include "batch/frmJobSetup.h"
#include "core/store/ArchiveRoots.h"
#include "platform/db/Transaction.h"
#include "tests/batch/BatchFixture.h"
#include "tests/support/LockScene.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

#include <functional>
#include <string>

using namespace mirl;
using namespace mirl::batch;

namespace {

class JobSetupTest : public test::BatchTest {
protected:
    // The window is shown and made active so the simulated clicks and keys reach it. The caller
    // owns it through the pointer.
    std::unique_ptr<frmJobSetup> open() {
        auto w = std::make_unique<frmJobSetup>(s);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // Each row's cells are joined with '|'. Column 6 is skipped because it holds the created date,
    // which changes from run to run.
    static QStringList listed(const frmJobSetup& w) {
        QStringList out;
        for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = w.ListView1->topLevelItem(i);
            QStringList cells;
            for (int c : {0, 1, 2, 3, 4, 5, 7})
                cells << it->text(c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    static void pick(frmJobSetup& w, int row) {
        test::user::click(w.ListView1, w.ListView1->topLevelItem(row));
    }
    // Types each entry over what the box holds; an empty one is cleared.
    static void enter(frmJobSetup& w, const QString& name, const QString& folder, const QString& threshold,
                      const QString& desc = {}) {
        // Each box is paired with its text in the order name, description, folder, threshold.
        const std::pair<QLineEdit*, QString> boxes[] = {{w.txtJobName, name},
                                                        {w.txtJobDesc, desc},
                                                        {w.txtJobFolder, folder},
                                                        {w.txtThreshold, threshold}};
        for (const auto& [box, text] : boxes) {
            if (!text.isEmpty()) {
                test::user::type(box, text);
                continue;
            }
            // Ctrl+A then Delete empties the box. Skipping these would leave the previous entry's
            // text in place.
            test::user::press(box, Qt::Key_A, Qt::ControlModifier);
            test::user::press(box, Qt::Key_Delete);
        }
    }
};

TEST_P(JobSetupTest, JobsAreAddedEditedAndDeletedByNumber) {
    auto w = open();
    // Before Add, the entries are read-only and Edit and Delete are disabled while no job is
    // picked.
    EXPECT_TRUE(w->txtJobName->isReadOnly());
    EXPECT_EQ(w->cmdAdd->text(), "&Add");
    EXPECT_FALSE(w->cmdEdit->isEnabled());
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    const QString folder = test::freshDir(QStringLiteral("mail"));

    // Add: blanks and one trailing separator go; the box unticked separates.
    test::user::click(w->cmdAdd);
    // In add mode, Add becomes Cancel and Edit becomes the default Update button, so Enter saves.
    EXPECT_TRUE(w->adding());
    EXPECT_EQ(w->cmdAdd->text(), "&Cancel");
    EXPECT_EQ(w->cmdEdit->text(), "&Update");
    EXPECT_TRUE(w->cmdEdit->isDefault());
    EXPECT_FALSE(w->txtJobName->isReadOnly());
    // Blanks around the name and the folder, and the trailing "/" after the folder, are trimmed:
    // the row below stores the bare folder.
    enter(*w, QStringLiteral(" O'Brien "), QStringLiteral("  ") + folder + QStringLiteral("/ "),
          QStringLiteral("2048"), QStringLiteral("Smith's mail"));
    test::user::click(w->cmdEdit);
    EXPECT_EQ(rows("SELECT JobName, JobDesc, JobFolder, Threshold, UserID, StationID, DocSep FROM tblJobs"),
              QStringList{"O'Brien|Smith's mail|" + folder + "|2048|O'Brien|10.0.0.7|1"});
    // The list shows the stored 1 as "Yes".
    EXPECT_EQ(listed(*w), QStringList{"O'Brien|Smith's mail|" + folder + "|2048|O'Brien|10.0.0.7|Yes"});
    EXPECT_FALSE(w->ListView1->topLevelItem(0)->text(6).isEmpty()) << "created date listed";
    EXPECT_FALSE(w->adding());
    EXPECT_TRUE(w->txtJobName->isReadOnly());
    EXPECT_TRUE(w->txtJobName->text().isEmpty());
    EXPECT_EQ(w->cmdAdd->text(), "&Add");
    EXPECT_TRUE(w->cmdAdd->isDefault());
    EXPECT_FALSE(w->cmdEdit->isEnabled());

    // Edit: every save stamps the user, the station and the time again.
    pick(*w, 0);
    EXPECT_EQ(w->txtJobFolder->text(), folder);
    // The box shows the stored 1 unticked, so its tick is the opposite of DocSep.
    EXPECT_FALSE(w->chkDocSep->isChecked());
    EXPECT_TRUE(w->cmdDelete->isEnabled());
    test::user::click(w->cmdEdit);
    EXPECT_EQ(w->cmdEdit->text(), "&Update");
    // Delete stays disabled while an edit is open.
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    test::tick(w->chkDocSep);
    // Five digits are the most the threshold box takes, so 99999 is its largest value.
    test::user::type(w->txtThreshold, QStringLiteral("99999"));
    // The login and station are changed only after the window opened. The row below shows the
    // stamp is read at the moment of saving.
    s.settings.LoginUserName = QStringLiteral("ann");
    s.rights.StationID = QStringLiteral("10.0.0.8");
    test::user::click(w->cmdEdit);
    EXPECT_EQ(rows("SELECT JobName, Threshold, UserID, StationID, DocSep FROM tblJobs"),
              QStringList{"O'Brien|99999|ann|10.0.0.8|0"});
    EXPECT_TRUE(listed(*w).first().endsWith("|No"));
    pick(*w, 0);
    EXPECT_TRUE(w->chkDocSep->isChecked());

    // A cancelled entry writes nothing.
    test::user::click(w->cmdAdd);
    enter(*w, QStringLiteral("Never"), folder, QStringLiteral("1"));
    // The second click on Add, now labelled Cancel, drops the entry.
    test::user::click(w->cmdAdd);
    EXPECT_EQ(w->cmdAdd->text(), "&Add");
    EXPECT_TRUE(w->txtJobName->text().isEmpty());
    EXPECT_EQ(count("tblJobs"), 1);

    // A second job renamed to the first one's name in another case is kept:
    // only adding checks the name. Deleting goes by number, not by name.
    test::user::click(w->cmdAdd);
    enter(*w, QStringLiteral("Second"), folder, QStringLiteral("10"));
    test::user::click(w->cmdEdit);
    ASSERT_EQ(count("tblJobs"), 2);
    pick(*w, 1);
    ASSERT_EQ(w->txtJobName->text(), "Second");
    test::user::click(w->cmdEdit);
    test::user::type(w->txtJobName, QStringLiteral("o'brien"));
    test::user::click(w->cmdEdit);
    // The rename to a differently-cased name is saved. Both rows now match the upper-case name in
    // this count.
    EXPECT_EQ(count("tblJobs", "JobName = ?", {QStringLiteral("O'BRIEN")}), 2);
    // The lower JobID is the first job, which must survive the deletion.
    const qint32 kept = conn().scalar(QStringLiteral("SELECT min(JobID) FROM tblJobs")).toInt();
    // Rows are matched by the "KEY" plus JobID key rather than by name, because the two names now
    // differ only in case. The loop leaves the other job picked.
    for (int i = 0; i < w->ListView1->topLevelItemCount(); ++i)
        if (frmJobSetup::itemKey(w->ListView1->topLevelItem(i)) != QStringLiteral("KEY%1").arg(kept))
            pick(*w, i);
    // A No to the question leaves both rows.
    prompt->answer(ui::vbNo, QStringLiteral("? Are you sure?"));
    test::user::click(w->cmdDelete);
    EXPECT_EQ(count("tblJobs"), 2);
    // The question names the picked job by its current name. The delete removes only that JobID,
    // although both jobs share the name ignoring case.
    prompt->answer(ui::vbYes, QStringLiteral("Delete o'brien? Are you sure?"));
    test::user::click(w->cmdDelete);
    EXPECT_EQ(rows("SELECT JobID FROM tblJobs"), QStringList{QString::number(kept)});
    EXPECT_EQ(listed(*w).size(), 1);
}

// Every column of the list shows on the screen without scrolling; where the
// room runs short the description and the folder shorten in the middle and
// show their whole text as a tool tip, also after a job is added.
TEST_P(JobSetupTest, EveryColumnShowsAndLongTextsShortenInTheMiddle) {
    // A long folder path that really exists, so the folder check accepts it when the job is added.
    const QString deep = test::freshDir(QStringLiteral("batches")) +
                         QStringLiteral("/accounts-payable/invoices-2004/scanned-at-the-front-desk");
    ASSERT_TRUE(QDir().mkpath(deep));
    addJob(QStringLiteral("Claims"), QStringLiteral("/home/mirl/jobs/claims"));
    // A long description and station text on every row widen those columns beyond what fits
    // unshortened.
    conn().exec(QStringLiteral("UPDATE tblJobs SET JobDesc = ?, StationID = ?"),
                {QStringLiteral("Supplier invoices and credit notes, scanned daily at the front desk"),
                 QStringLiteral("192.168.100.123")});
    auto w = open();
    // fits checks five things: the window is no wider than the screen's available area, there is
    // no horizontal scrolling, every column is at least as wide as its header's hint, all columns
    // together fit the viewport, and each folder cell's tool tip equals its full text.
    const auto fits = [&](const char* when) {
        SCOPED_TRACE(when);
        // Pending events are processed first so the column widths reflect the latest layout and
        // list refresh.
        QCoreApplication::processEvents();
        QTreeWidget* list = w->ListView1;
        EXPECT_LE(w->frameGeometry().width(), w->screen()->availableGeometry().width());
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "no column lies past the edge";
        int right = 0;
        for (int c = 0; c < list->columnCount(); ++c) {
            EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c)) << "header " << c << " whole";
            right += list->columnWidth(c);
        }
        EXPECT_LE(right, list->viewport()->width());
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            EXPECT_EQ(list->topLevelItem(i)->toolTip(2), list->topLevelItem(i)->text(2));
        EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    };
    fits("opened");
    test::user::click(w->cmdAdd);
    enter(*w, QStringLiteral("Invoices"), deep, QStringLiteral("2048"),
          QStringLiteral("Supplier invoices, credit notes and statements"));
    test::user::click(w->cmdEdit);
    ASSERT_EQ(count("tblJobs"), 2);
    // Checked again after the save refreshes the list with a longer folder, so the widths are
    // worked out anew and not only when the window opens.
    fits("a job with a longer folder added");
}

// Another station changes the jobs while one is saved or deleted here:
// after a moment the window says what it waits for, keeps painting and
// takes no other command; the command goes through once the other lets
// go; Cancel, or the bound, changes nothing and leaves the entries as they
// were.
TEST_P(JobSetupTest, ASaveOrADeletionWaitsInSightForAnotherStationsChange) {
    // The job's id is kept so its row can be found by key and its deletion checked by id.
    const qint32 doomed = addJob(QStringLiteral("Doomed"), jobs);
    auto w = open();
    // The expected box text is built from the database kind, a fixed error number and
    // db::kDatabaseBusy. It is queued only for the bound ending.
    const QString busy = (isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite")) +
                         QStringLiteral(" - -2147467259 - ") + db::kDatabaseBusy;
    const struct Road {
        const char* name;
        // take prepares the entry and returns the button whose click meets the lock.
        std::function<QPushButton*()> take; // to the last click, which the other station meets
        std::function<bool()> done;
        std::function<void()> unchanged; // the window after a wait that wrote nothing
    } roads[] = {
        {"job-save",
         [&] {
             // Add is clicked only if the window is not already adding, so take works whatever
             // state the previous way left.
             if (!w->adding()) test::user::click(w->cmdAdd);
             enter(*w, QStringLiteral("Waiter"), jobs, QStringLiteral("10"));
             return w->cmdEdit;
         },
         [&] { return count("tblJobs", "JobName = ?", {QStringLiteral("Waiter")}) == 1; },
         [&] {
             EXPECT_TRUE(w->adding());
             EXPECT_EQ(w->txtJobName->text(), QStringLiteral("Waiter"));
             test::user::click(w->cmdAdd);
         }},
        {"job-deletion",
         [&] {
             for (int i = 0; i < w->ListView1->topLevelItemCount(); ++i)
                 if (frmJobSetup::itemKey(w->ListView1->topLevelItem(i)) ==
                     QStringLiteral("KEY%1").arg(doomed))
                     pick(*w, i);
             // The Yes is queued before the click so the confirmation does not stop the deletion
             // before it reaches the locked table.
             prompt->answer(ui::vbYes, QStringLiteral("Delete Doomed? Are you sure?"));
             return w->cmdDelete;
         },
         [&] { return count("tblJobs", "JobID = ?", {doomed}) == 0; },
         [&] { EXPECT_EQ(listed(*w).filter(QStringLiteral("Doomed|")).size(), 1); }},
    };
    // Each road is run once for every ending that LockScene offers.
    for (const Road& road : roads)
        for (const auto& way : test::LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == test::LockScene::End::LetGo;
            {
                QPushButton* last = road.take();
                // The lock is taken only after take() has prepared the entry, so the preparation
                // itself is never blocked.
                test::LockScene scene(connectionString(), QStringLiteral("tblJobs"));
                if (way.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, busy);
                ASSERT_TRUE(test::user::click(last));
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            }
            EXPECT_FALSE(prompt->pending());
            // The row is written, or deleted, exactly when the other station let go. Cancel and
            // the bound leave the table as it was.
            EXPECT_EQ(road.done(), letGo);
            if (!letGo) road.unchanged();
        }
}

TEST_P(JobSetupTest, EachRefusedEntryNamesItsRuleAndSavesNothing) {
    addJob(QStringLiteral("Mail"), jobs);
    const QString ok = test::freshDir(QStringLiteral("ok"));
    // Paths below are built by appending directly to this value.
    const QString store = s.link.ImageStoragePath; // ends with "/"
    // A real subfolder inside the store, so "inside the store" is refused for an existing folder.
    QDir().mkpath(store + QStringLiteral("00000001"));
    s.settings.ArchiveLocation = test::freshDir(QStringLiteral("archive"));
    const QString oldArchive = test::freshDir(QStringLiteral("oldarchive"));
    // A root recorded as an earlier archive is refused just like the current archive location.
    core::recordArchiveRoot(conn(), oldArchive);
    const QString aFile = ok + QStringLiteral("/plain.txt");
    test::BatchTest::touch(aFile);
    const QString imageLocation = QStringLiteral("The Job Setup image location cannot be the as the Mirl "
                                                 "2004 image location. Please select a different "
                                                 "location.");
    const QString archiveLocation = QStringLiteral("cannot lie inside the archive location or contain it");
    const struct {
        const char* what;
        QString name, folder, threshold;
        QString message;
        int focus;      // 0 name, 1 folder, 2 threshold
        // The default 0 means no create question is expected; the message alone is queued.
        int answer = 0; // to the question whether to create the folder
    } cases[] = {
        {"no name", "", ok, "10", "Job Name is required.", 0},
        {"no folder", "J", "", "10", "Job Folder is required.", 1},
        {"relative folder", "J", "capture/jobs", "10",
         "capture/jobs is not a full path. Please enter or select a different path.", 1},
        {"the store", "J", store, "10", imageLocation, 1},
        {"inside the store", "J", store + "00000001", "10", imageLocation, 1},
        {"around the store", "J", QFileInfo(store + "x").dir().absolutePath() + "/..", "10", imageLocation,
         1},
        {"new folder inside the store", "J", store + "new/jobs", "10", imageLocation, 1},
        {"inside the archive", "J", s.settings.ArchiveLocation + "/Images/jobs", "10", archiveLocation, 1},
        {"an earlier archive root", "J", oldArchive, "10", archiveLocation, 1},
        {"not made", "J", ok + "/new", "10", "does not exists. Create it?", 1, ui::vbNo},
        {"cannot be made", "J", aFile + "/sub", "10",
         "Unable to create " + aFile + "/sub. Please enter or select a different path.", 1, ui::vbYes},
        {"no threshold", "J", ok, "", "Document Separation Threshold is required.", 2},
        {"name taken in another case", "MAIL", ok, "10",
         "Job Name already exists. Please enter a different name.", 0},
    };
    auto w = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::user::click(w->cmdAdd);
        enter(*w, c.name, c.folder, c.threshold);
        // When a question is expected, its answer is queued. A Yes is followed by the failure box,
        // because the folder under a plain file cannot be made.
        if (c.answer) {
            prompt->answer(c.answer, QStringLiteral("does not exists. Create it?"));
            if (c.answer == ui::vbYes) prompt->answer(ui::vbOK, c.message);
        } else {
            prompt->answer(ui::vbOK, c.message);
        }
        test::user::click(w->cmdEdit);
        // Every queued answer was used, and no unexpected box appeared.
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(count("tblJobs"), 1);
        EXPECT_TRUE(w->adding()) << "the entry stays for correction";
        // The focus index of each case picks one of these three boxes.
        QLineEdit* focus[] = {w->txtJobName, w->txtJobFolder, w->txtThreshold};
        EXPECT_EQ(QApplication::focusWidget(), focus[c.focus]);
        test::user::click(w->cmdAdd); // cancel
    }
    // The refused No and the store case made no folder on disk.
    EXPECT_FALSE(QFileInfo::exists(ok + QStringLiteral("/new")));
    EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("new")));

    // A missing folder is made with every missing level when the user agrees.
    test::user::click(w->cmdAdd);
    // A threshold of 0 is accepted, and the three missing levels below ok are made at once.
    enter(*w, QStringLiteral("Deep"), ok + QStringLiteral("/a/b/c"), QStringLiteral("0"));
    prompt->answer(ui::vbYes, ok + QStringLiteral("/a/b/c does not exists. Create it?"));
    test::user::click(w->cmdEdit);
    EXPECT_TRUE(QFileInfo(ok + QStringLiteral("/a/b/c")).isDir());
    EXPECT_EQ(count("tblJobs", "JobName = 'Deep' AND Threshold = 0"), 1);
}

TEST_P(JobSetupTest, TheThresholdTakesFiveDigitsTypedOrPasted) {
    auto w = open();
    test::user::click(w->cmdAdd);
    // Letters and the minus sign are dropped as they are typed, keeping only the digits.
    test::user::type(w->txtThreshold, QStringLiteral("12a-3"));
    EXPECT_EQ(w->txtThreshold->text(), "123");
    const auto paste = [&](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        test::user::press(w->txtThreshold, Qt::Key_V, Qt::ControlModifier);
    };
    // A paste containing any non-digit is refused whole, not filtered: the text stays "123".
    paste(QStringLiteral("4x"));
    EXPECT_EQ(w->txtThreshold->text(), "123");
    paste(QStringLiteral("45"));
    // The false argument keeps the existing text, as the result "12345" shows. A sixth digit would
    // exceed five.
    test::user::type(w->txtThreshold, QStringLiteral("6"), false);
    EXPECT_EQ(w->txtThreshold->text(), "12345");
    test::user::press(w->txtThreshold, Qt::Key_Backspace);
    // Editing inside the limit still works: Backspace drops the last digit.
    EXPECT_EQ(w->txtThreshold->text(), "1234");
}

// The folder button asks for "a Job Folder" and puts the folder chosen in
// the box; cancelling leaves the box as it was.
TEST_P(JobSetupTest, TheFolderButtonAsksForAJobFolder) {
    auto w = open();
    test::user::click(w->cmdAdd);
    const QString chosen = test::freshDir(QStringLiteral("jobs"));
    // Two answers are queued in order: the chosen folder, then an empty one standing for a
    // cancelled dialog.
    prompt->answerFolder(chosen).answerFolder(QString());
    test::user::click(w->cmdBrowse);
    EXPECT_EQ(w->txtJobFolder->text(), chosen);
    test::user::click(w->cmdBrowse);
    EXPECT_EQ(w->txtJobFolder->text(), chosen);
    // Each click opened exactly one folder dialog, and both carry the same kind and title.
    ASSERT_EQ(prompt->boxes().size(), 2);
    for (const test::RecordedBox& asked : prompt->boxes()) {
        EXPECT_EQ(asked.kind, QStringLiteral("folder"));
        EXPECT_EQ(asked.title, QStringLiteral("Browse for a Job Folder"));
    }
}

TEST_P(JobSetupTest, TextsFit) {
    addJob(QStringLiteral("Mail"), jobs);
    // The window is built by the factory with one job stored, so a filled list is measured.
    test::expectTextsFit([&] { return new frmJobSetup(s); });
}

MIRL_DB_TEST_SUITE(JobSetupTest);

} // namespace
