// The batch-start window driven headless on a real database: the job and
// folder lists, the batch row, the session's batch values and the batch
// folder, and the starts that are refused.

#include "batch/frmBatchInfo.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Busy.h"
#include "tests/batch/BatchFixture.h"
#include "tests/support/LockScene.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TextFit.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace mirl;
using namespace mirl::batch;

namespace {

// Each test opens frmBatchInfo on the session `s` and drives it by clicks and keys; the helpers
// below fill the folder fields and read what the lists offer.
class BatchInfoTest : public test::BatchTest {
protected:
    std::unique_ptr<frmBatchInfo> open() {
        // The window is given a callback that only counts its calls in stationsOpened; the tests
        // expect one call after a batch starts and none after a refused start.
        auto w = std::make_unique<frmBatchInfo>(s, [this] { ++stationsOpened; });
        w->show();
        // The window is made active so that the key presses and clicks of test::user reach it.
        QApplication::setActiveWindow(w.get());
        return w;
    }
    static QStringList entries(const QComboBox* box) {
        // Each entry becomes "data=text", for example "5=Mail"; a folder without field texts gives
        // "5=".
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemData(i).toString() + QLatin1Char('=') + box->itemText(i);
        return out;
    }
    // Picks the job and the folder as the user does.
    static void choose(frmBatchInfo& w, const QString& job, qint32 mainID) {
        ASSERT_TRUE(test::pick(w.cboJobs, job));
        // findData gives -1 when the folder is not listed, and pickRow then reports the failure
        // instead of picking.
        ASSERT_TRUE(test::pickRow(w.cboFolders, w.cboFolders->findData(mainID)));
    }
    void addFolderField(const QString& name) {
        const db::SqlDialect& d = conn().dialect();
        // The field needs both the column, quoted and typed by the dialect, and its row in
        // tblFolderDefinitions.
        conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN %1 %2").arg(d.quoteField(name), d.textType(50)));
        conn().exec(QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) "
                                   "VALUES (?, 'Text', 50)"),
                    {name});
    }
    qint32 addNamedFolder(const QVariant& client, const QVariant& matter) {
        // Needs the CLIENT and MATTER columns, so addFolderField must run for both first.
        return qint32(conn().insertReturningId(QStringLiteral("INSERT INTO tblMain (\"CLIENT\", \"MATTER\") VALUES (?, ?)"),
                                               {client, matter}, QStringLiteral("MainID")));
    }
    // Counts the calls of the callback given in open().
    int stationsOpened = 0;
};

TEST_P(BatchInfoTest, OnlyFoldersThatAreNotArchivedAreOfferedWithTheirFieldTexts) {
    // Without folder fields a folder's text is empty.
    const qint32 bare = addFolder();
    {
        auto w = open();
        // With no job yet, the job list is empty and the folder list, the name and OK stay
        // disabled; the priority starts at 3.
        EXPECT_EQ(w->cboJobs->count(), 0);
        EXPECT_EQ(entries(w->cboFolders), QStringList{QString::number(bare) + "="});
        EXPECT_FALSE(w->cboFolders->isEnabled());
        EXPECT_FALSE(w->txtBatchName->isEnabled());
        EXPECT_FALSE(w->cmdOK->isEnabled());
        EXPECT_EQ(w->txtPriority->text(), "3");
    }
    // Only the named folders below remain, so the list holds nothing else.
    conn().exec(QStringLiteral("DELETE FROM tblMain"));
    addFolderField(QStringLiteral("CLIENT"));
    addFolderField(QStringLiteral("MATTER"));
    const qint32 acme = addNamedFolder(QStringLiteral("Acme"), QStringLiteral("2004-17"));
    const qint32 archived = addNamedFolder(QStringLiteral("Gone"), QStringLiteral("1"));
    const qint32 pending = addNamedFolder(QStringLiteral("O'Neil"), QStringLiteral("2"));
    // A null MATTER is listed with nothing after "MATTER:=".
    const qint32 noMatter = addNamedFolder(QStringLiteral("Beta"), QVariant(QMetaType::fromType<QString>()));
    // One archived document hides its folder; pending expiry rows do not.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, 0, 0), (?, 9, 1), (?, 0, 0)"),
                {archived, archived, pending});
    addJob(QStringLiteral("Mail"), jobs);
    auto w = open();
    // The archived folder is left out because one of its tblArch rows has Arch = 1; the pending
    // folder has only Arch = 0 rows and stays. Each text joins "FIELD:=value" pairs with " ^ ".
    EXPECT_EQ(entries(w->cboFolders),
              (QStringList{QString::number(acme) + "=CLIENT:=Acme ^ MATTER:=2004-17",
                           QString::number(pending) + "=CLIENT:=O'Neil ^ MATTER:=2",
                           QString::number(noMatter) + "=CLIENT:=Beta ^ MATTER:="}));
    // Nothing is chosen in either list until the user picks.
    EXPECT_EQ(w->cboFolders->currentIndex(), -1);
    EXPECT_EQ(w->cboJobs->currentIndex(), -1);
}

TEST_P(BatchInfoTest, StartingWritesTheBatchSetsTheBatchValuesAndMakesItsFolder) {
    const qint32 job = addJob(QStringLiteral("Mail"), jobs + QStringLiteral("/capture"), 1500, 1);
    addJob(QStringLiteral("Other"), jobs + QStringLiteral("/other"));
    const qint32 folder = addFolder(); // no folder fields: its text is empty
    auto w = open();
    // Expects the second job to get the next id after the first.
    EXPECT_EQ(entries(w->cboJobs), (QStringList{QString::number(job) + "=Mail", QString::number(job + 1) + "=Other"}));
    choose(*w, QStringLiteral("Mail"), folder);
    EXPECT_EQ(w->Label2->text(), "Mail job");
    EXPECT_TRUE(w->cboFolders->isEnabled());
    // Choosing a job and a folder fills in a name and enables OK, which becomes the default
    // button.
    EXPECT_FALSE(w->txtBatchName->text().isEmpty()) << "a default name";
    EXPECT_TRUE(w->txtBatchName->isEnabled());
    EXPECT_TRUE(w->cmdOK->isEnabled());
    EXPECT_TRUE(w->cmdOK->isDefault());
    test::user::press(w->txtBatchName, Qt::Key_A, Qt::ControlModifier);
    test::user::press(w->txtBatchName, Qt::Key_Delete);
    // With the name cleared, OK is disabled and Cancel takes the default.
    EXPECT_FALSE(w->cmdOK->isEnabled());
    EXPECT_TRUE(w->cmdCancel->isDefault());
    test::user::type(w->txtBatchName, QStringLiteral("O'Hara's mail"));
    test::user::type(w->txtDesc, QStringLiteral("Smith's box"));
    for (int i = 0; i < 3; ++i)
        test::user::press(w->UpDown1, Qt::Key_Down);
    // Three Down presses from 3 give 1, not 0: the second press reaches 1 and the third stays
    // there.
    EXPECT_EQ(w->txtPriority->text(), "1");
    // Enter presses OK, the default button.
    ASSERT_TRUE(test::user::pressEnter(w->txtDesc));

    const qint32 id = conn().scalar(QStringLiteral("SELECT max(BatchID) FROM tblBatch")).toInt();
    // Status 11 is the new batch's state; the user and station come from s.settings and s.rights
    // as set up by BatchTest.
    EXPECT_EQ(rows("SELECT JobID, MainID, BatchName, Status, Priority, UserID, StationID, BatchDesc FROM tblBatch"),
              QStringList{QStringLiteral("%1|%2|O'Hara's mail|11|1|O'Brien|10.0.0.7|Smith's box").arg(job).arg(folder)});
    // No document count is written for a new batch.
    EXPECT_FALSE(batch::readBatch(conn(), id)->docCount);
    // The batch folder is the batch id as eight upper-case hex digits under the job folder's
    // Images, for example id 26 gives Images/0000001A.
    const QString batchFolder = jobs + QStringLiteral("/capture/Images/") +
                                QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(s.handover.CurrentBatchID, id);
    EXPECT_EQ(s.handover.CurrentBatchName, "O'Hara's mail");
    EXPECT_EQ(s.handover.BatchJobFolder, jobs + QStringLiteral("/capture"));
    // The threshold and document separator are copied from the job, 1500 and 1.
    EXPECT_EQ(s.handover.BatchThreshold, 1500);
    EXPECT_EQ(s.handover.BatchDocSep, 1);
    EXPECT_EQ(s.handover.BatchFolderPath, batchFolder);
    EXPECT_TRUE(QFileInfo(batchFolder).isDir());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(stationsOpened, 1);
}

// Another station changes the batches while one is started here: after a
// moment the window says what it waits for, keeps painting and takes no
// other command; the batch starts once the other lets go; Cancel, or the
// bound, starts nothing and keeps the entries to start again.
TEST_P(BatchInfoTest, AStartWaitsInSightForAnotherStationsChange) {
    addJob(QStringLiteral("Mail"), jobs + QStringLiteral("/capture"));
    const qint32 folder = addFolder();
    auto w = open();
    choose(*w, QStringLiteral("Mail"), folder);
    test::user::type(w->txtBatchName, QStringLiteral("Waited"));
    // Each way the other station can end is tried in turn on the same open window, with the same
    // entries.
    for (const auto& way : test::LockScene::kEveryWay) {
        SCOPED_TRACE(way.name);
        const bool letGo = way.end == test::LockScene::End::LetGo;
        {
            // The scene holds a change on tblBatch through its own connection to the same
            // database.
            test::LockScene scene(connectionString(), QStringLiteral("tblBatch"));
            // When the wait runs to its bound, the window reports the busy database in a box whose
            // text names the database kind.
            if (way.end == test::LockScene::End::Bound)
                prompt->answer(ui::vbOK,
                               QStringLiteral("InsertBatch: ") +
                                   (isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite")) +
                                   QStringLiteral(" - -2147467259 - ") + db::kDatabaseBusy);
            ASSERT_TRUE(test::user::click(w->cmdOK));
            // The label is passed only when the other station lets go.
            scene.sitOut(way.end, letGo ? QStringLiteral("batch-start-wait") : QString());
        }
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(count(QStringLiteral("tblBatch")), letGo ? 1 : 0);
        EXPECT_EQ(w->isVisible(), !letGo);
        EXPECT_EQ(stationsOpened, letGo ? 1 : 0);
        // A wait ended by Cancel or the bound keeps the name and leaves OK enabled, so the start
        // can be tried again.
        if (!letGo) {
            EXPECT_EQ(w->txtBatchName->text(), QStringLiteral("Waited"));
            EXPECT_TRUE(w->cmdOK->isEnabled());
        }
        // Every ending clears the busy state.
        EXPECT_FALSE(ui::isBusy());
    }
}

TEST_P(BatchInfoTest, ATakenNameAVanishedJobOrAFolderThatCannotBeMadeLeavesNoBatch) {
    const qint32 job = addJob(QStringLiteral("Mail"), jobs, 10, 0);
    const qint32 folder = addFolder();
    addBatch(job, QStringLiteral("Invoices"), batch::status::IndexReady);
    auto w = open();
    choose(*w, QStringLiteral("Mail"), folder);

    // The name differs from "Invoices" only in case and is still refused.
    test::user::type(w->txtBatchName, QStringLiteral("INVOICES"));
    prompt->answer(ui::vbOK, QStringLiteral("Batch name already exists. Please enter a unique name."));
    ASSERT_TRUE(test::user::click(w->cmdOK));
    EXPECT_EQ(count("tblBatch"), 1);
    EXPECT_TRUE(w->isVisible());
    // After the refusal the focus goes back to the name box.
    EXPECT_EQ(QApplication::focusWidget(), w->txtBatchName);

    // The job is deleted by another station while the window is open.
    s.handover.BatchJobFolder = s.handover.CurrentBatchName = s.handover.BatchFolderPath = QStringLiteral("earlier");
    s.handover.BatchThreshold = 7;
    conn().exec(QStringLiteral("DELETE FROM tblJobs"));
    test::user::type(w->txtBatchName, QStringLiteral("Letters"));
    prompt->answer(ui::vbOK, QStringLiteral("This Job setup is no longer exists."));
    ASSERT_TRUE(test::user::click(w->cmdOK));
    EXPECT_EQ(count("tblBatch", "BatchName = 'Letters'"), 0);
    EXPECT_EQ(s.handover.BatchJobFolder + s.handover.CurrentBatchName + s.handover.BatchFolderPath, "");
    EXPECT_EQ(s.handover.BatchThreshold, 0);
    EXPECT_TRUE(w->isVisible());

    // A job folder where no folder can be made: the error, and the name stays free.
    const QString aFile = jobs + QStringLiteral("/plain.txt");
    touch(aFile);
    addJob(QStringLiteral("Broken"), aFile);
    // A new window is opened, replacing the old one, so that its job list holds the job just
    // added.
    w = open();
    choose(*w, QStringLiteral("Broken"), folder);
    test::user::type(w->txtBatchName, QStringLiteral("Letters"));
    prompt->answer(ui::vbOK, QStringLiteral("InsertBatch: "));
    ASSERT_TRUE(test::user::click(w->cmdOK));
    EXPECT_EQ(count("tblBatch", "BatchName = 'Letters'"), 0);
    EXPECT_TRUE(w->isVisible());
    // None of the three refused starts called the callback.
    EXPECT_EQ(stationsOpened, 0);
}

TEST_P(BatchInfoTest, TextsFit) {
    addJob(QStringLiteral("Mail"), jobs);
    addFolder();
    // The window is built here with an empty callback, as only its texts are checked.
    test::expectTextsFit([&] { return new frmBatchInfo(s, {}); });
}

// Runs every test of the suite once for each database kind.
MIRL_DB_TEST_SUITE(BatchInfoTest);

} // namespace
