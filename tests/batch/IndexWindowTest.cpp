// The indexing station window: its field panel, the queue with its claims
// and releases on two connections, the end of a batch, and the page viewer's
// edits of the batch document's file, on both database kinds, offscreen.

#include "IndexFixture.h"

#include "batch/RegisterWindows.h"
#include "core/Session.h"
#include "windowhost/Services.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "platform/db/FieldTypes.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <functional>

using namespace mirl;
using batch::frmIndex;
using imaging::TiffFile;

namespace {

// Item texts in list order, so a comparison checks both the entries and their order.
QStringList itemsOf(const QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

} // namespace

class IndexWindowTest : public test::IndexTest {
protected:
    // Status, user and station of the batch joined by bars; empty once the batch row is deleted.
    QString claimOf(qint32 id) {
        return rows(QStringLiteral("SELECT Status, UserID, StationID FROM tblBatch WHERE BatchID = ?"), {id})
            .value(0);
    }
    // Two batches a choice is refused for once the test has deleted the one
    // or the other's own target folder.
    struct Refused {
        qint32 gone = 0;
        qint32 orphan = 0;
        qint32 orphanFolder = 0;
    };
    // The orphan batch points at a new folder whose tblMain row still exists. Both batches are
    // therefore listed and claimable until a test deletes the batch or that folder row.
    Refused refusedBatches() {
        Refused r{readyBatch(QStringLiteral("Gone"), {1}), readyBatch(QStringLiteral("Orphan"), {1}),
                  addFolder()};
        conn().exec(QStringLiteral("UPDATE tblBatch SET MainID = ? WHERE BatchID = ?"),
                    {QString::number(r.orphanFolder), r.orphan});
        return r;
    }
};

TEST_P(IndexWindowTest, FieldPanelFollowsTheDocumentFieldsAndStartsInTheListingState) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    addDocField(QStringLiteral("PAGES"), db::type::Integer, 4);
    addDocField(QStringLiteral("DATED"), db::type::Date, 8);
    addDocField(QStringLiteral("KIND"), db::type::VarWChar, 20, {QStringLiteral("memo "), QStringLiteral(" brief")});
    frmIndex& w = openA();

    // Rows 1 and 2 stay hidden. Row 2's label reads "mainid" in any case, and the added fields
    // fill rows 3 to 6 in the order they were added.
    EXPECT_EQ(w.rowCount(), 17);
    for (int row : {1, 2}) {
        EXPECT_FALSE(w.Label1(row)->isVisible());
        EXPECT_FALSE(w.Text1(row)->isVisible());
        EXPECT_FALSE(w.Combo1(row)->isVisible());
    }
    EXPECT_EQ(w.Label1(2)->text().toLower(), QStringLiteral("mainid"));
    struct Row {
        int row;
        const char* caption;
        int maxLength; // 0: a drop-down
    };
    // A date's box takes at least "mm/dd/yyyy" (the engines report the column's size apart).
    EXPECT_GE(w.Text1(5)->maxLength(), 10);
    for (const Row& r : {Row{3, "TITLE", 50}, Row{4, "PAGES", 9}, Row{5, "DATED", -1}, Row{6, "KIND", 0}}) {
        SCOPED_TRACE(r.caption);
        EXPECT_TRUE(w.Label1(r.row)->isVisible());
        EXPECT_EQ(w.Label1(r.row)->text(), QString::fromUtf8(r.caption));
        EXPECT_EQ(w.Text1(r.row)->isVisible(), r.maxLength != 0);
        EXPECT_EQ(w.Combo1(r.row)->isVisible(), r.maxLength == 0);
        if (r.maxLength > 0) {
            EXPECT_EQ(w.Text1(r.row)->maxLength(), r.maxLength);
        }
    }
    // The list values are trimmed and sorted, and the blank entry comes last. The drop-down cannot
    // be typed into and starts with no choice.
    EXPECT_EQ(itemsOf(w.Combo1(6)), (QStringList{QStringLiteral("brief"), QStringLiteral("memo"), QStringLiteral(" ")}));
    EXPECT_FALSE(w.Combo1(6)->isEditable());
    EXPECT_EQ(w.Combo1(6)->currentIndex(), -1);
    // Row 7 is the first row after the fields and stays hidden.
    EXPECT_FALSE(w.Label1(7)->isVisible());
    EXPECT_FALSE(w.Text1(7)->isVisible());

    // Listing state: only the list, refresh and cancel work.
    EXPECT_TRUE(w.cboBatches->isEnabled());
    EXPECT_TRUE(w.cmdRefresh->isEnabled());
    EXPECT_TRUE(w.cmdCancel->isEnabled());
    for (QWidget* off : std::initializer_list<QWidget*>{w.cmdSubmit, w.cmdDelete, w.cmdFirstPage, w.cmdLastPage,
                                                        w.Text1(3), w.Combo1(6)})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    // With no batch claimed, the document count label shows 0 and the page frame has no title.
    EXPECT_EQ(w.Label3->text(), QStringLiteral("0"));
    EXPECT_EQ(w.Frame1->title(), QString());
    EXPECT_EQ(w.lblBatches->text(), QStringLiteral("Available Batches:(0)"));

    // Typing into a row's box clears the choice of its drop-down; ClearFields
    // keeps the folder number of row 2.
    w.Text1(2)->setText(QStringLiteral("7"));
    w.EnableFields();
    test::user::type(w.Text1(3), QStringLiteral("x"));
    ASSERT_TRUE(test::pick(w.Combo1(6), QStringLiteral("brief")));
    EXPECT_EQ(w.rowText(6), QStringLiteral("brief"));
    w.ClearFields();
    EXPECT_EQ(w.rowText(3), QString());
    EXPECT_EQ(w.rowText(6), QString());
    EXPECT_EQ(w.rowText(2), QStringLiteral("7"));

    readyBatch(QStringLiteral("Tuesday"), {2});
    // The fixture's window is destroyed first; expectTextsFit builds its own window on the same
    // session, with one batch listed.
    a.reset();
    test::expectTextsFit([&] { return new frmIndex(s); });
}

TEST_P(IndexWindowTest, ListsReadyBatchesByPriorityThenName) {
    // "Zulu" is given priority 1 and the rest priority 3. In-progress and scanning batches are not
    // listed, and "Charlie " is shown trimmed.
    readyBatch(QStringLiteral("Bravo"), {1});
    readyBatch(QStringLiteral("Alpha"), {1});
    readyBatch(QStringLiteral("Zulu"), {1}, 1);
    readyBatch(QStringLiteral("Charlie "), {1});
    addBatch(job, QStringLiteral("Held"), batch::status::IndexInProgress, 1);
    addBatch(job, QStringLiteral("Scanning"), batch::status::ScanInProgress);
    frmIndex& w = openA();
    EXPECT_EQ(itemsOf(w.cboBatches), (QStringList{QStringLiteral("Zulu"), QStringLiteral("Alpha"),
                                                  QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    EXPECT_EQ(w.lblBatches->text(), QStringLiteral("Available Batches:(4)"));
    EXPECT_EQ(w.cboBatches->currentIndex(), -1);
    EXPECT_EQ(w.claimedBatch(), 0);
}

TEST_P(IndexWindowTest, AClaimIsRefusedToASecondStationAndOnlyTheClaimerReleases) {
    const qint32 id = readyBatch(QStringLiteral("Monday"), {2, 1});
    frmIndex& wa = openA();
    frmIndex& wb = openB(); // lists the batch before A claims it

    choose(wa, QStringLiteral("Monday"));
    // On a claim, row 2 takes the folder number and the count label shows the batch's two
    // documents. The first document's two pages appear in the frame title, and the list is locked
    // while the batch is held.
    EXPECT_EQ(claimOf(id), QStringLiteral("22|O'Brien|10.0.0.7"));
    EXPECT_EQ(wa.Text1(2)->text(), QString::number(folder));
    EXPECT_EQ(wa.Label3->text(), QStringLiteral("2"));
    EXPECT_EQ(wa.currentDoc()->docNum, 1);
    EXPECT_EQ(wa.Frame1->title(), QStringLiteral("Pages: 1 of 2"));
    EXPECT_FALSE(wa.cboBatches->isEnabled());
    EXPECT_TRUE(wa.cmdSubmit->isEnabled());

    // Station B still lists the batch. Its choice shows the Gone box, answered OK, and its list
    // then empties.
    prompt->answer(ui::vbOK, QStringLiteral("Monday is no longer available for Indexing. Please select a different batch."));
    choose(wb, QStringLiteral("Monday"));
    EXPECT_EQ(wb.claimedBatch(), 0);
    EXPECT_EQ(wb.cboBatches->count(), 0);
    EXPECT_EQ(wb.lblBatches->text(), QStringLiteral("Available Batches:(0)"));
    // B's refresh and close hand nothing back: it holds nothing.
    ASSERT_TRUE(test::user::click(wb.cmdRefresh));
    // Neither B's refresh nor its destruction changes A's claim.
    b.reset();
    EXPECT_EQ(claimOf(id), QStringLiteral("22|O'Brien|10.0.0.7"));

    // Refresh by the claimer hands it back.
    ASSERT_TRUE(test::user::click(wa.cmdRefresh));
    // A's refresh sets the status field back and lists the batch again.
    EXPECT_EQ(claimOf(id).section('|', 0, 0), QStringLiteral("2"));
    EXPECT_EQ(itemsOf(wa.cboBatches), QStringList{QStringLiteral("Monday")});
    // And so does closing.
    choose(wa, QStringLiteral("Monday"));
    EXPECT_EQ(claimOf(id).section('|', 0, 0), QStringLiteral("22"));
    a->close();
    EXPECT_EQ(claimOf(id).section('|', 0, 0), QStringLiteral("2"));
}

TEST_P(IndexWindowTest, EveryWayOutOfTheProgramHandsTheClaimedBatchBack) {
    const qint32 id = readyBatch(QStringLiteral("Monday"), {1});
    // Exit and Log Out call quitProgram. Here it does nothing, so the loop can go on;
    // resetServices restores it at the end.
    windowhost::services().quitProgram = [](int) {};
    windowhost::WindowRegistry registry;
    batch::registerWindows(registry);
    // Each way out: the main window's close, File > Exit, File > Log Out.
    const std::function<void(shell::mdiMain&)> ways[] = {
        [](shell::mdiMain& m) { m.close(); },
        [](shell::mdiMain& m) {
            ASSERT_TRUE(test::user::chooseMenu(&m, {QStringLiteral("File"), QStringLiteral("Exit")}));
        },
        [](shell::mdiMain& m) {
            ASSERT_TRUE(test::user::chooseMenu(&m, {QStringLiteral("File"), QStringLiteral("Log Out")}));
        },
    };
    for (const auto& leave : ways) {
        // The station in a main window on a connection of its own.
        core::Session& other = secondSession();
        // Index permission is granted so the main window can open the station.
        other.rights.PermIndex = true;
        auto main = std::make_unique<shell::mdiMain>(other, registry);
        main->ApplyPermissions();
        main->EnableCommonCommands();
        main->show();
        auto* w = qobject_cast<frmIndex*>(main->ShowWindow(QStringLiteral("frmIndex")));
        ASSERT_NE(w, nullptr);
        choose(*w, QStringLiteral("Monday"));
        ASSERT_EQ(claimOf(id), QStringLiteral("22|bea|10.0.0.8"));
        leave(*main);
        EXPECT_EQ(claimOf(id).section('|', 0, 0), QStringLiteral("2"));
        main.reset();
        conn2.reset();
        // Another station takes it at once.
        frmIndex& here = openA();
        choose(here, QStringLiteral("Monday"));
        EXPECT_EQ(claimOf(id), QStringLiteral("22|O'Brien|10.0.0.7"));
        a->close();
        a.reset();
        ASSERT_EQ(statusOf(id), batch::status::IndexReady);
    }
    windowhost::resetServices();
}

TEST_P(IndexWindowTest, AStationWithoutAnAddressStillTakesDocumentsOffAndHandsBack) {
    const qint32 id = readyBatch(QStringLiteral("NoAddress"), {1, 1, 1});
    // With an empty station address the claim row's third field is empty.
    s.rights.StationID = QString(); // the log-in could not find the station's address
    frmIndex& w = openA();
    choose(w, QStringLiteral("NoAddress"));
    EXPECT_EQ(claimOf(id), QStringLiteral("22|O'Brien|"));
    // Delete still works: of three documents two remain, one is current, and no box is shown.
    ASSERT_TRUE(test::user::click(w.cmdDelete));
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {id}), 2);
    EXPECT_TRUE(w.currentDoc());
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
    a->close();
    EXPECT_EQ(statusOf(id), batch::status::IndexReady);
}

TEST_P(IndexWindowTest, ARefusedChoiceLeavesNoDocumentToCommitOrDelete) {
    const qint32 held = readyBatch(QStringLiteral("Held"), {1, 1, 1, 1});
    const Refused refused = refusedBatches();
    frmIndex& w = openA();
    // Holding "Held" with a document shown: after the first Delete the list is enabled again while
    // the claim and a current document remain.
    const auto holdHeld = [&] {
        choose(w, QStringLiteral("Held"));
        // The list opens again after the first document is taken off.
        ASSERT_TRUE(test::user::click(w.cmdDelete));
        ASSERT_TRUE(w.cboBatches->isEnabled());
        ASSERT_TRUE(w.currentDoc());
    };
    const auto nothingToCommit = [&] {
        EXPECT_FALSE(w.currentDoc());
        EXPECT_EQ(w.claimedBatch(), 0);
        EXPECT_FALSE(w.cmdSubmit->isEnabled());
        EXPECT_FALSE(w.cmdDelete->isEnabled());
        EXPECT_FALSE(w.Text1(2)->isEnabled());
        EXPECT_EQ(statusOf(held), batch::status::IndexReady) << "the held batch went back to the queue";
    };

    // A batch whose folder is gone.
    holdHeld();
    // The folder row is deleted only now, so the window still offers "Orphan" when it is chosen.
    conn().exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), {refused.orphanFolder});
    prompt->answer(ui::vbOK, QStringLiteral("Orphan is an invalid batch."));
    choose(w, QStringLiteral("Orphan"));
    nothingToCommit();

    // A batch deleted meanwhile.
    holdHeld();
    batch::deleteBatch(conn(), core::SiteTrees::of(s.link), refused.gone, batch::BatchFolder::Remove);
    prompt->answer(ui::vbOK, QStringLiteral("Gone is no longer available for Indexing."));
    choose(w, QStringLiteral("Gone"));
    nothingToCommit();
}

TEST_P(IndexWindowTest, ChoosingAnotherBatchReleasesTheFirstAndTheManagerPreselectsByNumber) {
    const qint32 first = readyBatch(QStringLiteral("A1"), {1, 1});
    const qint32 second = readyBatch(QStringLiteral("A10"), {1});
    frmIndex& w = openA();
    choose(w, QStringLiteral("A1"));
    // The list opens again only after the first document is taken off, so the second choice is
    // made while "A1" is still held.
    ASSERT_TRUE(test::user::click(w.cmdDelete)); // the list is open again after the first document
    ASSERT_TRUE(w.cboBatches->isEnabled());
    choose(w, QStringLiteral("A10"));
    EXPECT_EQ(statusOf(first), batch::status::IndexReady);
    EXPECT_EQ(statusOf(second), batch::status::IndexInProgress);
    EXPECT_EQ(w.claimedBatch(), second);

    // A name that is the beginning of another entry chooses that exact entry.
    ASSERT_TRUE(test::user::click(w.cmdRefresh));
    // Lower-case "a1" is also the beginning of "A10", yet "A1" is chosen, so the match ignores
    // case and prefers the exact name. Hiding and showing the window again triggers the activation
    // that uses BatchName.
    w.BatchName = QStringLiteral("a1");
    // The next activation of the window chooses it.
    w.hide();
    test::user::bringToFront(&w);
    EXPECT_EQ(w.claimedBatch(), first);
    EXPECT_EQ(w.BatchName, QString());
    ASSERT_TRUE(test::user::click(w.cmdRefresh));
    // preselect claims by id while the station is open.
    w.preselect(second, QStringLiteral("A10")); // the manager's hand-over to an open station
    EXPECT_EQ(w.claimedBatch(), second);
}

TEST_P(IndexWindowTest, DeletedBatchesAndDeletedFoldersAreRefusedWithTheirMessages) {
    const Refused refused = refusedBatches();
    frmIndex& w = openA();
    ASSERT_EQ(w.cboBatches->count(), 2);

    // The deleted batch is refused and dropped from the list, and the count label stays 0.
    batch::deleteBatch(conn(), core::SiteTrees::of(s.link), refused.gone, batch::BatchFolder::Remove);
    prompt->answer(ui::vbOK, QStringLiteral("Gone is no longer available for Indexing."));
    choose(w, QStringLiteral("Gone"));
    EXPECT_EQ(itemsOf(w.cboBatches), QStringList{QStringLiteral("Orphan")});
    EXPECT_EQ(w.Label3->text(), QStringLiteral("0"));

    conn().exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), {refused.orphanFolder});
    prompt->answer(ui::vbOK, QStringLiteral("Orphan is an invalid batch. The original folder that was assigned to "
                                            "this batch is no long available. Please select a different batch to "
                                            "index."));
    // The orphan is removed from the list while its row keeps the Index Ready status.
    choose(w, QStringLiteral("Orphan"));
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Batches"));
    EXPECT_EQ(w.cboBatches->count(), 0);
    EXPECT_EQ(w.lblBatches->text(), QStringLiteral("Available Batches:(0)"));
    EXPECT_EQ(statusOf(refused.orphan), batch::status::IndexReady);
    EXPECT_EQ(w.claimedBatch(), 0);
}

TEST_P(IndexWindowTest, ABatchWithoutDocumentsEndsAndRemovesOnlyItsOwnFolder) {
    const qint32 empty = readyBatch(QStringLiteral("Empty"), {});
    const qint32 neighbour = readyBatch(QStringLiteral("Neighbour"), {1});
    const QString own = folderOf(empty);
    // A stray file in the empty batch's folder shows that the whole folder is removed. The
    // neighbour's folder keeps its one TIFF.
    touch(own + QStringLiteral("/left-over.tif"));
    frmIndex& w = openA();
    choose(w, QStringLiteral("Empty"));
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {empty}), 0);
    EXPECT_EQ(filesIn(folderOf(neighbour)).size(), 1);
    EXPECT_FALSE(QDir(own).exists());
    EXPECT_EQ(itemsOf(w.cboBatches), QStringList{QStringLiteral("Neighbour")});
    EXPECT_TRUE(w.cboBatches->isEnabled());
    EXPECT_EQ(w.Label3->text(), QStringLiteral("0"));
    EXPECT_EQ(w.claimedBatch(), 0);
}

TEST_P(IndexWindowTest, DeleteDocTakesTheShownDocumentOffAndTheLastOneEndsTheBatch) {
    const qint32 id = readyBatch(QStringLiteral("Friday"), {1, 2});
    const QList<batch::BatchDocRow> docs = batch::batchDocs(conn(), id);
    const QString own = folderOf(id);
    frmIndex& w = openA();
    choose(w, QStringLiteral("Friday"));
    // Deleting the first document removes its file and its tblBatchDoc row, lowers DocCount to 1,
    // and shows the two-page second document.
    ASSERT_TRUE(test::user::click(w.cmdDelete));
    EXPECT_FALSE(QFileInfo::exists(docs.at(0).docPath));
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {id}), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT DocCount FROM tblBatch WHERE BatchID = ?"), {id}).toInt(), 1);
    EXPECT_EQ(w.currentDoc()->batchDocID, docs.at(1).batchDocID);
    EXPECT_EQ(w.Frame1->title(), QStringLiteral("Pages: 1 of 2"));

    // Page buttons move inside the document and drop the prefix.
    ASSERT_TRUE(test::user::click(w.cmdNextPage));
    EXPECT_EQ(w.Frame1->title(), QStringLiteral("2 of 2"));
    // Next on the last page stays on page 2, and First then Previous stays on page 1.
    test::user::click(w.cmdNextPage);
    EXPECT_EQ(w.pageDocument().page(), 2);
    test::user::click(w.cmdFirstPage);
    test::user::click(w.cmdPreviousPage);
    EXPECT_EQ(w.Frame1->title(), QStringLiteral("1 of 2"));

    // The last Delete ends the batch: row and folder gone, the list empty, and the page controls
    // cleared and disabled.
    ASSERT_TRUE(test::user::click(w.cmdDelete));
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_FALSE(QDir(own).exists());
    EXPECT_EQ(w.cboBatches->count(), 0);
    EXPECT_EQ(w.Frame1->title(), QString());
    EXPECT_FALSE(w.cmdFirstPage->isEnabled());
}

TEST_P(IndexWindowTest, PageEditsChangeTheBatchFileAtOnce) {
    const qint32 id = readyBatch(QStringLiteral("Pages"), {3, 1});
    const QList<batch::BatchDocRow> docs = batch::batchDocs(conn(), id);
    frmIndex& w = openA();
    choose(w, QStringLiteral("Pages"));

    const auto viewerMenu = [&](const char* row) {
        ASSERT_TRUE(test::user::chooseInPopup([&] { test::user::rightClick(w.ImgEdit1); },
                                              {QString::fromLatin1(row)}));
    };
    // Rotation is saved into the file.
    viewerMenu("Rotate Right");
    {
        // Page 1 was 110 x 60; Rotate Right writes it back to the file as 60 x 110.
        const QImage turned = TiffFile(docs.at(0).docPath).readPage(1);
        EXPECT_EQ(turned.width(), 60);
        EXPECT_EQ(turned.height(), 110);
    }
    // Deleting the last of three pages shows the new last page.
    test::user::click(w.cmdLastPage);
    viewerMenu("Delete Current Page");
    EXPECT_EQ(w.Frame1->title(), QStringLiteral("Pages: 2 of 2"));
    EXPECT_EQ(TiffFile::pageCountOf(docs.at(0).docPath), 2);
    // A middle page: the page after it moves into its place.
    test::user::click(w.cmdFirstPage);
    viewerMenu("Delete Current Page");
    EXPECT_EQ(w.Frame1->title(), QStringLiteral("Pages: 1 of 1"));
    // Of pages 110, 120 and 130 wide, 130 was deleted, then 110; the one left is 120 wide.
    EXPECT_EQ(TiffFile(docs.at(0).docPath).readPage(1).width(), 120);

    // Deleting the only page deletes the document; the next one is shown.
    viewerMenu("Delete Current Page");
    EXPECT_FALSE(QFileInfo::exists(docs.at(0).docPath));
    EXPECT_EQ(w.currentDoc()->batchDocID, docs.at(1).batchDocID);
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {id}), 1);

    // Zoom steps and their stops; the pop-up's page commands are off on an empty viewer.
    w.ImgEdit1->setZoom(100);
    for (int i = 0; i < 4; ++i)
        viewerMenu("Zoom Out");
    EXPECT_FLOAT_EQ(w.ImgEdit1->zoom(), 25);
    // With the image cleared, only Close is enabled in the pop-up; Escape closes the menu so later
    // tests find no open popup.
    w.ClearImage();
    test::user::rightClick(w.ImgEdit1);
    EXPECT_EQ(test::user::enabledRows(w.mnuPopUp1), QStringList{QStringLiteral("Close")});
    test::user::pressHere(Qt::Key_Escape);
}

TEST_P(IndexWindowTest, TheSplitterWidensThePaneAndTheViewerFollows) {
    frmIndex& w = openA();
    const auto dragBar = [&](int dx) {
        QWindow* window = w.windowHandle();
        // The press is at the bar's left edge, halfway down, in the window's coordinates.
        const QPoint at = w.Picture2->mapTo(&w, QPoint(0, w.Picture2->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + QPoint(dx, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(dx, 0));
    };
    const int paneBefore = w.Picture1->width();
    const int frameBefore = w.Frame1->x();
    dragBar(40);
    EXPECT_GT(w.Picture1->width(), paneBefore);
    EXPECT_GT(w.Frame1->x(), frameBefore);
    // After the drag the frame starts right at the bar's right edge.
    EXPECT_EQ(w.Frame1->x(), w.Picture2->x() + w.Picture2->width());
    // A drag far past the left edge leaves the pane with a positive width.
    dragBar(-w.Picture2->x() - 50); // never past the pane's least width
    EXPECT_GT(w.Picture1->width(), 0);
}

MIRL_DB_TEST_SUITE(IndexWindowTest);

// What the main window does around the station writes no row: one kind is enough.
class IndexWindowMainTest : public IndexWindowTest {};

TEST_P(IndexWindowMainTest, ADoubleClickThatClosesTheStationLeavesTheWorkspaceOpen) {
    s.rights.PermAdd = s.rights.PermIndex = true;
    windowhost::WindowRegistry registry;
    batch::registerWindows(registry);
    // The workspace as the main window's Add Folder toggle knows it.
    registry.addWindow(QStringLiteral("frmMainQV"),
                       [](windowhost::WindowContext&) -> QWidget* { return new QWidget; });
    shell::mdiMain main(s, registry);
    main.ApplyPermissions();
    main.EnableCommonCommands();
    main.show();
    main.ShowWindow(QStringLiteral("frmMainQV"));
    auto* w = qobject_cast<frmIndex*>(main.ShowWindow(QStringLiteral("frmIndex")));
    ASSERT_NE(w, nullptr);
    // Tiling places the station and the workspace side by side. The Cancel point, mapped before
    // the station closes, then lies over the empty area.
    ASSERT_TRUE(test::user::chooseMenu(&main, {QStringLiteral("Window"), QStringLiteral("Tile Vertically")}));
    const QPoint cancel = w->cmdCancel->mapTo(&main, w->cmdCancel->rect().center());
    auto* area = main.findChild<QMdiArea*>();
    const auto workspaceOpen = [&] {
        QWidget* ws = main.loadedWindow(QStringLiteral("frmMainQV"));
        return ws && ws->isVisible();
    };

    // The first click closes the station; the second lands on the empty area.
    ASSERT_TRUE(test::user::doubleClick(w->cmdCancel));
    // The station's deletion is deferred, so posted deletes are run before loadedWindow is asked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.loadedWindow(QStringLiteral("frmIndex")), nullptr);
    EXPECT_TRUE(workspaceOpen());
    // Both clicks there: the toggle closes the workspace.
    ASSERT_TRUE(test::user::doubleClick(area->viewport(), area->viewport()->mapFrom(&main, cancel)));
    EXPECT_FALSE(workspaceOpen());
}

// Only the SQLite kind is run for this suite.
INSTANTIATE_TEST_SUITE_P(Db, IndexWindowMainTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);
