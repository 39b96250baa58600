// Two indexing stations, each on a connection of its own, showing one batch
// document (the batch was handed back to the queue while the first still
// showed it): the page edits of either station never undo the other's.

#include "IndexFixture.h"

#include "batch/BatchRecords.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/User.h"

#include <QApplication>

#include <QGroupBox>
#include <QPushButton>

using namespace mirl;
using batch::frmIndex;
using imaging::TiffFile;

namespace {

class IndexPagesTest : public test::IndexTest {
protected:
    // A row of the viewer's pop-up menu, as the user reaches it.
    static void pageCommand(frmIndex& w, const QString& row) {
        test::user::chooseInPopup([&] { test::user::rightClick(w.ImgEdit1->viewport()); }, {row});
    }
    // Page widths and heights of the file: 110 x 60 for page 1, 120 x 60 for
    // page 2, ... as the fixture writes them.
    static QList<QSize> sizes(const QString& path) {
        QList<QSize> out;
        const TiffFile f(path);
        for (int p = 1; p <= f.pageCount(); ++p)
            out << QSize(f.pageInfo(p).width, f.pageInfo(p).height);
        return out;
    }
};

TEST_P(IndexPagesTest, TwoStationsOnOneBatchFileKeepEachOthersPageEdits) {
    const qint32 id = readyBatch(QStringLiteral("Pages"), {3});
    const QString file = batch::batchDocs(conn(), id).at(0).docPath;
    frmIndex& wa = openA();
    choose(wa, QStringLiteral("Pages"));
    ASSERT_EQ(wa.claimedBatch(), id);
    // The batch goes back to the queue while station A still shows it, and
    // station B takes it.
    conn().exec(
        QStringLiteral("UPDATE tblBatch SET Status = ?, UserID = NULL, StationID = NULL WHERE BatchID = ?"),
        {batch::status::IndexReady, id});
    frmIndex& wb = openB();
    choose(wb, QStringLiteral("Pages"));
    ASSERT_EQ(wb.claimedBatch(), id);
    ASSERT_EQ(wb.pageDocument().image(), file);

    // B turns page 2.
    test::user::click(wb.cmdNextPage);
    pageCommand(wb, QStringLiteral("Rotate Right"));
    EXPECT_EQ(sizes(file), (QList<QSize>{{110, 60}, {60, 120}, {130, 60}}));

    // A, which read the file before the turn, deletes its page 1.
    pageCommand(wa, QStringLiteral("Delete Current Page"));
    EXPECT_EQ(sizes(file), (QList<QSize>{{60, 120}, {130, 60}})) << "B's turn stays";
    EXPECT_EQ(wa.Frame1->title(), QStringLiteral("Pages: 1 of 2"));

    // B, which read the file before the deletion, turns the page it shows
    // upside down: the one it turned, now page 1, and the deleted page stays
    // deleted.
    pageCommand(wb, QStringLiteral("Flip"));
    EXPECT_EQ(sizes(file), (QList<QSize>{{60, 120}, {130, 60}}));
    const QImage flipped = TiffFile(file).readPage(1);
    EXPECT_EQ(flipped.pixelIndex(59 - (59 - 50), 119 - 2), 1) << "page 2's dot, turned right, then upside down";
    EXPECT_EQ(wb.Frame1->title(), QStringLiteral("Pages: 1 of 2"));
}

TEST_P(IndexPagesTest, APageDeletedAtTheOtherStationIsNeverTheOneTurned) {
    const qint32 id = readyBatch(QStringLiteral("Pages"), {3});
    const QString file = batch::batchDocs(conn(), id).at(0).docPath;
    frmIndex& wa = openA();
    choose(wa, QStringLiteral("Pages"));
    conn().exec(
        QStringLiteral("UPDATE tblBatch SET Status = ?, UserID = NULL, StationID = NULL WHERE BatchID = ?"),
        {batch::status::IndexReady, id});
    frmIndex& wb = openB();
    choose(wb, QStringLiteral("Pages"));
    ASSERT_EQ(wa.Frame1->title(), QStringLiteral("Pages: 1 of 3"));

    // B deletes page 1, the page A shows.
    pageCommand(wb, QStringLiteral("Delete Current Page"));
    ASSERT_EQ(sizes(file), (QList<QSize>{{120, 60}, {130, 60}}));

    // A's click for its menu only brings A up to date, and A says so.
    {
        test::ScriptedPrompt told;
        told.answer(ui::vbOK, QStringLiteral("changed or deleted in another window or at another station"));
        test::user::rightClick(wa.ImgEdit1->viewport());
        EXPECT_EQ(told.boxes().size(), 1);
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu to turn a page A never showed";
    EXPECT_EQ(sizes(file), (QList<QSize>{{120, 60}, {130, 60}}));
    EXPECT_EQ(wa.Frame1->title(), QStringLiteral("Pages: 1 of 2"));
    EXPECT_EQ(wa.ImgEdit1->imageWidth(), 120);

    // Shown now, it is the page A turns.
    pageCommand(wa, QStringLiteral("Rotate Right"));
    EXPECT_EQ(sizes(file), (QList<QSize>{{60, 120}, {130, 60}}));
}

MIRL_DB_TEST_SUITE(IndexPagesTest);

} // namespace
