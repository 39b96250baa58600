// The whole capture path on both database kinds: a batch of a new job is
// scanned from SANE's test feeder at the scanning station, closed into the
// index queue, and committed stamped at the indexing station into its
// folder.

#include "IndexFixture.h"
#include "TestScanner.h"

#include "batch/frmBatchScan.h"
#include "platform/imageview/PageView.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

using namespace mirl;

class CaptureChainTest : public test::IndexTest {};

TEST_P(CaptureChainTest, AScannedBatchIsIndexedIntoItsFolderStamped) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    // Bates numbering starts at '0', so committing the 10 scanned pages should leave batesnumber
    // at "10", as checked after the commit.
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', numberofdigits = 6, includedatetime = 0, "
                               "location = 1, assignfield = 'AB', batesnumber = '0'"));
    batch::NewBatch nb;
    nb.jobID = job;
    nb.mainID = folder;
    nb.name = QStringLiteral("Scanned");
    nb.userID = s.settings.LoginUserName;
    nb.stationID = s.rights.StationID;
    const qint32 id = batch::insertBatch(conn(), nb);
    // The handover names the batch and its folder for the windows that follow; the commit is
    // expected to leave this folder empty.
    s.handover.CurrentBatchID = id;
    s.handover.CurrentBatchName = nb.name;
    s.handover.BatchFolderPath = folderOf(id);
    s.handover.BatchDocSep = 1;
    s.handover.BatchThreshold = 0;
    QDir().mkpath(s.handover.BatchFolderPath);

    test::useTestScanner(QStringLiteral("Automatic Document Feeder"));
    {
        batch::frmBatchScan scan(s, {});
        scan.show();
        ASSERT_TRUE(test::user::click(scan.cmdScan));
        // The whole feed becomes one document, which the indexing station shows with 10 pages.
        ASSERT_EQ(scan.station().tree().documents().size(), 1);
        // The answer is queued before the click because closing asks this question.
        prompt->answer(ui::vbYes, QStringLiteral("Close Scanned?"));
        ASSERT_TRUE(test::user::click(scan.cmdClose));
        // Leaving this scope destroys the scan window before the batch is indexed.
        ASSERT_FALSE(scan.isVisible());
    }
    ASSERT_EQ(statusOf(id), batch::status::IndexReady);

    batch::frmIndex& w = openA();
    choose(w, QStringLiteral("Scanned"));
    ASSERT_TRUE(w.currentDoc());
    const int pages = w.pageDocument().pageCount();
    EXPECT_EQ(pages, 10);
    test::user::type(w.Text1(3), QStringLiteral("Scanned lease"));
    // Enter in the field commits the document, stamped, into the batch's folder.
    ASSERT_TRUE(test::user::pressEnter(w.Text1(3)));

    // A committed batch's row is removed.
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT batesnumber FROM tblBates")).toString(), QString::number(pages));
    // Each row comes back as MainID and image path joined by '|'; the path is relative to the
    // image store.
    const QStringList docs = rows(QStringLiteral("SELECT d.MainID, p.ImagePath FROM tblDocuments d JOIN tblDocPath p "
                                                 "ON p.DocID = d.DocID"));
    ASSERT_EQ(docs.size(), 1);
    EXPECT_EQ(docs.first().section('|', 0, 0), QString::number(folder));
    const QString placed = s.link.ImageStoragePath + docs.first().section('|', 1);
    EXPECT_EQ(imaging::TiffFile::pageCountOf(placed), pages);
    EXPECT_TRUE(filesIn(s.handover.BatchFolderPath).isEmpty());
    // The close question is the only box shown on the whole path.
    EXPECT_TRUE(prompt->boxes().size() == 1) << prompt->texts().join('\n').toStdString();
}

// Runs the test once on each database kind.
MIRL_DB_TEST_SUITE(CaptureChainTest);
