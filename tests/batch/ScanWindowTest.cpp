// The scanning station window: closing and deleting its batch on both
// database kinds, its commands and their states, offscreen.

#include "BatchFixture.h"
#include "TestScanner.h"

#include "batch/BatchStart.h"
#include "batch/RegisterWindows.h"
#include "batch/frmBatchInfo.h"
#include "batch/frmBatchScan.h"
#include "core/StepSeam.h"
#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/SourceSearch.h"
#include "platform/ui/Twips.h"
#include "shell/mdiMain.h"
#include "tests/support/HelperWatch.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScanHost.h"
#include "tests/support/StandInHelper.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TextFit.h"
#include "tests/support/Ticker.h"
#include "windowhost/Services.h"
#include "windowhost/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QToolBar>
#include <QWindow>

using namespace mirl;
using batch::frmBatchScan;
using imaging::TiffFile;

namespace {

// A speckled bilevel page, far larger as G4 than a blank one; `width`
// tells pages apart.
QImage page(int width) {
    QImage img(width, 160, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    QRandomGenerator rng{quint32(width)};
    for (int i = 0; i < 800; ++i)
        img.setPixel(rng.bounded(img.width()), rng.bounded(img.height()), 1);
    return img;
}

void writeTiff(const QString& path, const QList<int>& widths) {
    TiffFile f;
    for (int w : widths)
        f.appendImage(page(w));
    f.saveAs(path);
}

QString windowTreeText(const batch::BatchTree& tree) {
    QStringList docs;
    for (const auto& d : tree.documents())
        docs << QStringLiteral("Doc%1{%2}").arg(d.number).arg(d.pages.join(','));
    return docs.join(' ');
}

} // namespace

class ScanWindowTest : public test::BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        job = addJob(QStringLiteral("Scan"), jobs + QStringLiteral("/job"));
        batchID = addBatch(job, QStringLiteral("Monday"), batch::status::ScanInProgress);
        s.handover.CurrentBatchID = batchID;
        s.handover.CurrentBatchName = QStringLiteral("Monday");
        s.handover.BatchFolderPath = batch::readBatch(conn(), batchID)->folder();
        s.handover.BatchDocSep = 1;
        s.handover.BatchThreshold = 0;
        QDir().mkpath(s.handover.BatchFolderPath);
    }
    void TearDown() override {
        w.reset();
        core::seam::setStepHook({});
        BatchTest::TearDown();
    }
    void open() {
        w = std::make_unique<frmBatchScan>(s, [this] { ++batchInfoShown; });
        w->show();
    }
    // Page files named from `first`, one page each, in the batch folder;
    // returns their names.
    QStringList pageFiles(int first, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = batch::pageName(first + i);
            writeTiff(s.handover.BatchFolderPath + QLatin1Char('/') + name + QStringLiteral(".tif"),
                      {300 + first + i});
            names << name;
        }
        return names;
    }
    int status() {
        return conn()
            .scalar(QStringLiteral("SELECT Status FROM tblBatch WHERE BatchID = ?"), {batchID})
            .toInt();
    }
    QStringList docFiles() {
        return filesIn(s.handover.BatchFolderPath).filter(QRegularExpression(QStringLiteral("^i.*\\.tif$")));
    }

    // Doc1 empty, Doc2 of three pages, Doc3 of one.
    void buildSample() {
        const QStringList names = pageFiles(1, 4);
        auto& t = w->station().tree();
        t.addDocument(1);
        t.addDocument(2);
        for (int i = 0; i < 3; ++i)
            t.addPage(2, names[i]);
        t.addDocument(3);
        t.addPage(3, names[3]);
        w->station().NextDocNum = 4;
    }

    qint32 job = 0;
    qint32 batchID = 0;
    int batchInfoShown = 0;
    std::unique_ptr<frmBatchScan> w;
};

TEST_P(ScanWindowTest, ClosingMakesOneFilePerDocumentWithPagesAndQueuesTheBatch) {
    open();
    buildSample();
    prompt->answer(ui::vbYes, QStringLiteral("Close Monday?"));
    ASSERT_TRUE(test::user::click(w->cmdClose));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(prompt->boxes().value(0).title, QStringLiteral("Close Batch"));
    EXPECT_EQ(batchInfoShown, 1);

    EXPECT_EQ(status(), batch::status::IndexReady);
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT DocCount FROM tblBatch WHERE BatchID = ?"), {batchID}).toInt(),
        2);
    const QList<batch::BatchDocRow> docs = batch::batchDocs(conn(), batchID);
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[0].docNum, 1);
    EXPECT_EQ(docs[0].pageCount, 3);
    EXPECT_EQ(docs[1].docNum, 2);
    EXPECT_EQ(docs[1].pageCount, 1);
    const TiffFile first(docs[0].docPath);
    ASSERT_EQ(first.pageCount(), 3);
    for (int p = 1; p <= 3; ++p)
        EXPECT_EQ(first.pageInfo(p).width, 300 + p);
    EXPECT_EQ(QFileInfo(docs[1].docPath).path(), s.handover.BatchFolderPath);
    // The page files went into the documents; only the documents are left.
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath).size(), 2);
    EXPECT_EQ(s.settings.BSVBar, QStringLiteral("2500"));
    EXPECT_FALSE(s.settings.BSWidth.isEmpty());
}

TEST_P(ScanWindowTest, ClosingAskedNoOrFailingChangesNothingAndTheWindowStays) {
    open();
    buildSample();
    const QStringList before = filesIn(s.handover.BatchFolderPath);
    prompt->answer(ui::vbNo, QStringLiteral("Close Monday?"));
    ASSERT_TRUE(test::user::press(w->TreeView1, Qt::Key_C, Qt::ControlModifier)); // Close Batch
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(prompt->pending());

    // A failure after the rows were written rolls everything back.
    core::seam::setStepHook([](const char* step) {
        if (QByteArray(step) == "rows")
            throw MirlError(5, QStringLiteral("Test"), QStringLiteral("injected"));
    });
    prompt->answer(ui::vbYes, QStringLiteral("Close Monday?"));
    prompt->answer(ui::vbOK, QStringLiteral("CloseBatch: Test - 5 - injected"));
    EXPECT_FALSE(w->close());
    core::seam::setStepHook({});

    EXPECT_EQ(status(), batch::status::ScanInProgress);
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc")), 0);
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath), before) << "page files intact, no document file left";
    EXPECT_EQ(windowTreeText(w->station().tree()),
              QStringLiteral("Doc1{} Doc2{00000001,00000002,00000003} Doc3{00000004}"));
    EXPECT_EQ(batchInfoShown, 0);

    // Now it goes through.
    prompt->answer(ui::vbYes);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(status(), batch::status::IndexReady);
}

TEST_P(ScanWindowTest, ABatchDeletedMeanwhileIsReportedAndNothingIsWritten) {
    open();
    buildSample();
    const QStringList before = filesIn(s.handover.BatchFolderPath);
    {
        db::Connection other;
        other.open(connectionString());
        other.exec(QStringLiteral("DELETE FROM tblBatch WHERE BatchID = ?"), {batchID});
    }
    prompt->answer(ui::vbYes, QStringLiteral("Close Monday?"));
    prompt->answer(ui::vbOK);
    EXPECT_TRUE(w->close());
    ASSERT_EQ(prompt->boxes().size(), 2);
    EXPECT_EQ(prompt->boxes()[1].text,
              QStringLiteral("The batch Monday is no longer available for scanning: another "
                             "station deleted it or moved it on. Nothing was written."));
    EXPECT_EQ(prompt->boxes()[1].title, QStringLiteral("Close Batch"));
    EXPECT_EQ(prompt->boxes()[1].style, ui::vbOKOnly | ui::vbExclamation);
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc")), 0);
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath), before);
    EXPECT_EQ(batchInfoShown, 0);
}

TEST_P(ScanWindowTest, ASecondBatchIsRefusedWhileTheStationHoldsOne) {
    const qint32 target = addFolder();
    s.rights.PermScan = true;
    windowhost::WindowRegistry registry;
    batch::registerWindows(registry);
    shell::mdiMain main(s, registry);
    main.ApplyPermissions();
    main.EnableCommonCommands();
    main.show();
    auto* station = qobject_cast<frmBatchScan*>(main.ShowWindow(QStringLiteral("frmBatchScan")));
    ASSERT_NE(station, nullptr);
    // Scan/Import... from the client area's menu while the station is open on Monday.
    auto* area = main.findChild<QMdiArea*>();
    const QPoint empty(area->viewport()->width() - 4, area->viewport()->height() - 4);
    ASSERT_TRUE(
        test::user::chooseInPopup([&] { test::user::rightClick(area->viewport(), empty); },
                                  {QStringLiteral("Batch Processing"), QStringLiteral("Scan/Import")}));
    // Gone once the refusal is told.
    const QPointer<batch::frmBatchInfo> info =
        qobject_cast<batch::frmBatchInfo*>(main.loadedWindow(QStringLiteral("frmBatchInfo")));
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(test::pick(info->cboJobs, QStringLiteral("Scan")));
    ASSERT_TRUE(test::pickRow(info->cboFolders, info->cboFolders->findData(target)));
    prompt->answer(ui::vbOK, QStringLiteral("The scanning station is still open on the batch Monday."));
    ASSERT_TRUE(test::user::click(info->cmdOK));

    // Nothing started; the station, still on Monday, is in front.
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 1);
    EXPECT_EQ(s.handover.CurrentBatchID, batchID);
    EXPECT_EQ(s.handover.CurrentBatchName, QStringLiteral("Monday"));
    EXPECT_TRUE(!info || !info->isVisible());
    EXPECT_EQ(static_cast<QWidget*>(area->activeSubWindow()), station->parentWidget());
    EXPECT_EQ(station->TreeView1->topLevelItem(0)->text(0), QStringLiteral("Batch Name: Monday"));
    EXPECT_EQ(status(), batch::status::ScanInProgress);
}

// The station opens where it was last, inside the main window; while the
// other child windows are maximized it opens maximized as they are, not at
// its stored size without a frame.
TEST_P(ScanWindowTest, TheStationOpensInsideOrMaximizedWithTheOthers) {
    windowhost::WindowRegistry registry;
    batch::registerWindows(registry);
    shell::mdiMain main(s, registry);
    main.resize(1024, 700);
    main.show();
    auto* area = main.findChild<QMdiArea*>();
    const QRect room = area->viewport()->rect();
    const auto stationFrame = [&] {
        QWidget* station = main.ShowWindow(QStringLiteral("frmBatchScan"));
        QCoreApplication::processEvents();
        return station ? qobject_cast<QMdiSubWindow*>(station->parentWidget()) : nullptr;
    };
    // Stored on a larger screen, past the main window's edges.
    s.settings.BSLeft = QStringLiteral("9000");
    s.settings.BSTop = QStringLiteral("6000");
    s.settings.BSWidth = QStringLiteral("24000");
    s.settings.BSHeight = QStringLiteral("18000");
    QMdiSubWindow* frame = stationFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_TRUE(room.contains(frame->geometry()));
    main.UnloadWindow(QStringLiteral("frmBatchScan"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QMdiSubWindow* other = area->addSubWindow(new QWidget);
    other->showMaximized();
    frame = stationFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(frame->geometry(), room);
}

TEST_P(ScanWindowTest, TheStationWritesOnlyIntoItsOwnBatch) {
    open();
    // A batch started by another way changes the session's hand-over values.
    const qint32 target = addFolder();
    ASSERT_EQ(batch::startBatch(s, {job, target, QStringLiteral("Tuesday"), 3, {}}),
              batch::StartResult::Started);
    const QString other = s.handover.BatchFolderPath;
    ASSERT_NE(other, batch::readBatch(conn(), batchID)->folder());

    const QString picked = test::freshDir(QStringLiteral("picked")) + QStringLiteral("/a.tif");
    writeTiff(picked, {201, 202});
    prompt->answerOpen({picked});
    ASSERT_TRUE(test::user::click(w->cmdImport));
    const QString own = batch::readBatch(conn(), batchID)->folder();
    EXPECT_EQ(filesIn(own).size(), 2);
    EXPECT_TRUE(filesIn(other).isEmpty());
    EXPECT_EQ(w->TreeView1->topLevelItem(0)->text(0), QStringLiteral("Batch Name: Monday"));
    prompt->answer(ui::vbYes, QStringLiteral("Close Monday?"));
    EXPECT_TRUE(w->close());
    EXPECT_EQ(status(), batch::status::IndexReady);
    EXPECT_EQ(batch::batchDocs(conn(), batchID).size(), 1);
}

TEST_P(ScanWindowTest, AnEmptyBatchThatCannotBeDeletedKeepsItsWindow) {
    open();
    core::seam::setStepHook([](const char* step) {
        if (QByteArray(step) == "batch deleted")
            throw MirlError(5, QStringLiteral("Test"), QStringLiteral("injected"));
    });
    prompt->answer(ui::vbOK, QStringLiteral("DeleteBatch: Test - 5 - injected"));
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(status(), batch::status::ScanInProgress);
    EXPECT_TRUE(QFileInfo(s.handover.BatchFolderPath).isDir());

    // Delete on the root: the same, and the batch start window waits.
    core::seam::setStepHook({});
    core::seam::setStepHook([](const char* step) {
        if (QByteArray(step) == "batch deleted")
            throw MirlError(5, QStringLiteral("Test"), QStringLiteral("injected"));
    });
    pageFiles(1, 1);
    w->station().tree().addDocument(1);
    w->station().tree().addPage(1, batch::pageName(1));
    w->showTree();
    ASSERT_TRUE(test::user::click(w->TreeView1, w->node(QStringLiteral("Root"))));
    prompt->answer(ui::vbYes, QStringLiteral("Delete batch? Are you sure?"))
        .answer(ui::vbOK, QStringLiteral("DeleteBatch: Test - 5 - injected"));
    ASSERT_TRUE(test::user::press(w->TreeView1, Qt::Key_Delete));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(batchInfoShown, 0);
    EXPECT_EQ(status(), batch::status::ScanInProgress);

    core::seam::setStepHook({});
    EXPECT_TRUE(w->close());
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    EXPECT_FALSE(QFileInfo::exists(s.handover.BatchFolderPath));
}

TEST_P(ScanWindowTest, ABatchWithoutDocumentsIsDeleted) {
    // Only the root: rows, files and folder go without a question.
    touch(s.handover.BatchFolderPath + QStringLiteral("/00000009.tif"));
    open();
    EXPECT_TRUE(filesIn(s.handover.BatchFolderPath).isEmpty()) << "opening empties the batch's own folder";
    pageFiles(1, 1);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    EXPECT_FALSE(QFileInfo::exists(s.handover.BatchFolderPath));
    EXPECT_EQ(batchInfoShown, 0);

    // Documents that are all empty: deleted after Yes, the folder stays.
    batchID = s.handover.CurrentBatchID =
        addBatch(job, QStringLiteral("Tuesday"), batch::status::ScanInProgress);
    s.handover.CurrentBatchName = QStringLiteral("Tuesday");
    s.handover.BatchFolderPath = batch::readBatch(conn(), batchID)->folder();
    QDir().mkpath(s.handover.BatchFolderPath);
    open();
    w->station().tree().addDocument(1);
    touch(s.handover.BatchFolderPath + QStringLiteral("/0000000A.tif")); // a page taken off the tree
    prompt->answer(ui::vbYes, QStringLiteral("Close Tuesday?"));
    EXPECT_TRUE(w->close());
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath), QStringList{QStringLiteral("0000000A.tif")});
    EXPECT_EQ(batchInfoShown, 1) << "ready for the next batch";
}

TEST_P(ScanWindowTest, OpeningLeavesAFolderThatIsNotTheBatchsOwn) {
    // The hand-over names a folder the batch row does not derive.
    const QString elsewhere = test::freshDir(QStringLiteral("elsewhere"));
    touch(elsewhere + QStringLiteral("/keep.tif"));
    s.handover.BatchFolderPath = elsewhere;
    open();
    EXPECT_EQ(filesIn(elsewhere), QStringList({"keep.tif"}));
}

MIRL_DB_TEST_SUITE(ScanWindowTest);

namespace {

// A scan control that writes pages of the given widths and notes whether
// the window's capture commands were off while it scanned.
class ScriptedWindowScan : public imaging::ScanControl {
public:
    explicit ScriptedWindowScan(frmBatchScan*& window) : window_(window) {}
    bool scannerAvailable() override { return true; }
    void selectScanner() override {}
    void scanPreferences() override {}
    FileAt destination() const override { return file_; }
    void setDestination(const FileAt& file) override { file_ = file; }
    long startScan() override {
        commandsOffWhileScanning = !window_->cmdScan->isEnabled() && !window_->cmdClose->isEnabled() &&
                                   !window_->mnuExit->isEnabled() && !window_->mnuImport->isEnabled();
        writeTiff(file_.path(), {401, 402});
        return 0;
    }
    bool commandsOffWhileScanning = false;

private:
    frmBatchScan*& window_;
    FileAt file_;
};

} // namespace

// The commands need no second database kind.
class ScanWindowCommandTest : public ScanWindowTest {
protected:
    QString key(const char* k) { return QString::fromLatin1(k); }
    QTreeWidgetItem* item(const char* nodeKey) { return w->node(key(nodeKey)); }
    // A click on a node of the tree, as the user picks it.
    void select(const char* nodeKey) { ASSERT_TRUE(test::user::click(w->TreeView1, item(nodeKey))); }
    // A row of the tree's right-button menu over a node.
    void fromMenu(const char* nodeKey, const char* row) {
        ASSERT_TRUE(test::user::chooseInPopup([&] { test::user::rightClick(w->TreeView1, item(nodeKey)); },
                                              {QString::fromLatin1(row)}));
    }
    // The rows of the tree's right-button menu over a node that are on.
    QStringList menuOver(const char* nodeKey) {
        test::user::rightClick(w->TreeView1, item(nodeKey));
        const QStringList on = test::user::enabledRows(w->mnuFile);
        test::user::pressHere(Qt::Key_Escape);
        return on;
    }
    bool toolbar(const char* k) { return test::user::click(w->Toolbar1->widgetForAction(w->button(key(k)))); }
    // Presses the mouse on a splitter bar's top left corner, moves it by
    // `by` and lets go.
    void dragBar(QWidget* bar, QPoint by) {
        QWindow* window = bar->window()->windowHandle();
        const QPoint at = bar->mapTo(bar->window(), QPoint(0, 0));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QTest::mouseMove(window, at + by);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at + by);
    }
    QString tree() { return windowTreeText(w->station().tree()); }
};

TEST_P(ScanWindowCommandTest, ImportedPagesAreRearrangedByDropsMenusAndDelete) {
    conn().exec(QStringLiteral("UPDATE tblSeq SET NextNum = 1"));
    const QString dir = test::freshDir(QStringLiteral("picked"));
    writeTiff(dir + QStringLiteral("/a.tif"), {201, 202, 203});
    writeTiff(dir + QStringLiteral("/b.tif"), {204, 205});
    open();
    s.handover.FirstFileDialog = true;
    prompt->answerOpen({dir + QStringLiteral("/a.tif"), dir + QStringLiteral("/b.tif")});
    ASSERT_TRUE(test::user::click(w->cmdImport));
    EXPECT_FALSE(s.handover.FirstFileDialog);
    EXPECT_EQ(tree(), QStringLiteral("Doc1{00000001,00000002,00000003,00000004,00000005}"));
    EXPECT_EQ(w->pageDocument().image(), s.handover.BatchFolderPath + QStringLiteral("/00000005.tif"));
    EXPECT_TRUE(w->pageDocument().isOpen());
    EXPECT_TRUE(w->cmdScan->isEnabled());
    EXPECT_EQ(w->keyOf(w->TreeView1->currentItem()), QStringLiteral("F00000005"));

    // The right-click menu offers Split and Create Document on pages only.
    EXPECT_FALSE(menuOver("Doc1").contains(QStringLiteral("Split")));
    EXPECT_FALSE(menuOver("Doc1").contains(QStringLiteral("Create Document")));
    EXPECT_TRUE(menuOver("F00000003").contains(QStringLiteral("Split")));
    EXPECT_TRUE(menuOver("F00000003").contains(QStringLiteral("Create Document")));

    fromMenu("F00000003", "Split");
    EXPECT_EQ(tree(), QStringLiteral("Doc1{00000001,00000002} Doc2{00000003,00000004,00000005}"));
    ASSERT_TRUE(test::user::expand(w->TreeView1, item("Doc2")));
    select("F00000005");
    ASSERT_TRUE(test::user::press(w->TreeView1, Qt::Key_D, Qt::ControlModifier)); // Create Document
    EXPECT_EQ(tree(), QStringLiteral("Doc1{00000001,00000002} Doc2{00000003,00000004} Doc3{00000005}"));
    EXPECT_EQ(w->station().NextDocNum, 4);
    select("Doc1");
    test::user::press(w->TreeView1, Qt::Key_D, Qt::ControlModifier); // no page selected: nothing
    EXPECT_EQ(w->station().NextDocNum, 4);

    // A page dragged onto a page of another document lands before it; onto
    // the root or empty space it keeps its place.
    for (const char* doc : {"Doc1", "Doc2", "Doc3"})
        ASSERT_TRUE(test::user::expand(w->TreeView1, item(doc)));
    EXPECT_NE(test::user::drag(w->TreeView1, item("F00000001"), w->TreeView1, item("F00000004")),
              Qt::IgnoreAction);
    EXPECT_EQ(tree(), QStringLiteral("Doc1{00000002} Doc2{00000003,00000001,00000004} Doc3{00000005}"));
    test::user::drag(w->TreeView1, item("F00000005"), w->TreeView1, item("Root"));
    const QPoint below(4, w->TreeView1->viewport()->height() - 4);
    test::user::drag(w->TreeView1->viewport(),
                     test::user::centreOf(w->TreeView1, w->TreeView1->indexFromItem(item("F00000005"))),
                     w->TreeView1->viewport(), below);
    EXPECT_EQ(tree(), QStringLiteral("Doc1{00000002} Doc2{00000003,00000001,00000004} Doc3{00000005}"));

    // A click on a document lists its pages; picked ones dropped on another
    // document go to its end and leave the list.
    select("Doc2");
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(w->pageDocument().image(), s.handover.BatchFolderPath + QStringLiteral("/00000003.tif"));
    ASSERT_TRUE(test::user::click(w->ListView1, w->ListView1->topLevelItem(0)));
    test::user::drag(w->ListView1, w->ListView1->topLevelItem(0), w->TreeView1, item("Root"));
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 3) << "a drop on the root changes nothing";
    test::user::drag(w->ListView1, w->ListView1->topLevelItem(0), w->TreeView1, item("F00000005"));
    EXPECT_EQ(tree(), QStringLiteral("Doc1{00000002} Doc2{00000001,00000004} Doc3{00000005,00000003}"));
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(w->ListView1->topLevelItem(0)->text(0), QStringLiteral("00000001"));
    select("Root");
    EXPECT_TRUE(w->pageDocument().image().isEmpty());
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);

    // Delete: a page (its file stays), a document, then the whole batch.
    ASSERT_TRUE(test::user::expand(w->TreeView1, item("Doc1")));
    prompt->answer(ui::vbYes, QStringLiteral("Delete 00000002? Are you sure?"));
    fromMenu("F00000002", "Delete");
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete File"));
    EXPECT_EQ(tree(), QStringLiteral("Doc1{} Doc2{00000001,00000004} Doc3{00000005,00000003}"));
    EXPECT_TRUE(QFileInfo::exists(s.handover.BatchFolderPath + QStringLiteral("/00000002.tif")));
    select("Doc3");
    prompt->answer(ui::vbNo, QStringLiteral("Delete Doc3? Are you sure?"));
    test::user::press(w->TreeView1, Qt::Key_Delete);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete Document"));
    prompt->answer(ui::vbYes, QStringLiteral("Delete Doc3? Are you sure?"));
    test::user::press(w->TreeView1, Qt::Key_Delete);
    EXPECT_EQ(tree(), QStringLiteral("Doc1{} Doc2{00000001,00000004}"));

    prompt->answer(ui::vbYes, QStringLiteral("Delete batch? Are you sure?"));
    fromMenu("Root", "Delete");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(batchInfoShown, 1);
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    EXPECT_FALSE(QFileInfo::exists(s.handover.BatchFolderPath));
}

TEST_P(ScanWindowCommandTest, ScanPagingZoomTurnsAndSplitters) {
    open();
    frmBatchScan* window = w.get();
    auto scan = std::make_unique<ScriptedWindowScan>(window);
    ScriptedWindowScan* scripted = scan.get();
    w->setScanControl(std::move(scan));
    ASSERT_TRUE(test::user::click(w->cmdScan));
    EXPECT_TRUE(scripted->commandsOffWhileScanning);
    EXPECT_TRUE(w->cmdScan->isEnabled());
    EXPECT_TRUE(w->mnuExit->isEnabled());
    ASSERT_EQ(w->station().tree().pageCount(), 2);

    // Paging through a file of three pages.
    const QString three = s.handover.BatchFolderPath + QStringLiteral("/three.tif");
    writeTiff(three, {301, 302, 303});
    w->DisplayImage(three);
    toolbar("NextPage");
    toolbar("NextPage");
    toolbar("NextPage"); // on the last page: nothing
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Page: 3 of 3 "));
    toolbar("PreviousPage");
    toolbar("PreviousPage");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Page: 1 of 3 "));

    // Zoom in steps of 25 between 25 and 6500.
    w->ImgEdit1->setZoom(100);
    toolbar("zoomin");
    EXPECT_FLOAT_EQ(w->ImgEdit1->zoom(), 125);
    w->ImgEdit1->setZoom(6500);
    toolbar("zoomin");
    EXPECT_FLOAT_EQ(w->ImgEdit1->zoom(), 6500);
    w->ImgEdit1->setZoom(25);
    toolbar("zoomout");
    EXPECT_FLOAT_EQ(w->ImgEdit1->zoom(), 25);

    // A turn is written back into the page file.
    const QString pageFile = s.handover.BatchFolderPath + QStringLiteral("/") +
                             w->station().tree().documents()[0].pages[0] + QStringLiteral(".tif");
    w->DisplayImage(pageFile);
    toolbar("RotateRight");
    EXPECT_EQ(TiffFile(pageFile).pageInfo(1).width, 160);
    ASSERT_TRUE(
        test::user::chooseInPopup([&] { test::user::rightClick(w->ImgEdit1); }, {QStringLiteral("Flip")}));
    EXPECT_EQ(TiffFile(pageFile).pageInfo(1).width, 160);

    // The page menu is on only while a page is shown.
    const auto pageMenu = [&] {
        test::user::rightClick(w->ImgEdit1);
        const QStringList on = test::user::enabledRows(w->mnuPage);
        test::user::pressHere(Qt::Key_Escape);
        return on;
    };
    EXPECT_TRUE(pageMenu().contains(QStringLiteral("Rotate Left")));
    ASSERT_TRUE(test::user::click(w->TreeView1, item("Root")));
    EXPECT_EQ(pageMenu(), QStringList());

    // The bar between tree and list stays more than 400 twips below the
    // pane's top and more than 1500 above its bottom.
    w->resize(900, 600);
    QCoreApplication::processEvents();
    const int before = w->barTop();
    dragBar(w->Picture3, {0, ui::twipsToPixels(400 - before)});
    EXPECT_EQ(w->barTop(), before) << "refused whole";
    dragBar(w->Picture3, {0, ui::twipsToPixels(400 - before) + 1});
    EXPECT_GT(w->barTop(), 400);
    EXPECT_LE(w->barTop(), 415);
    const int top = w->barTop();
    const int paneWidth = w->paneWidth();
    dragBar(w->Picture2, {20, 0});
    EXPECT_GT(w->paneWidth(), paneWidth);
    dragBar(w->Picture3, {0, w->Picture1->height()});
    EXPECT_EQ(w->barTop(), top) << "refused whole";
}

TEST_P(ScanWindowCommandTest, TheTestFeederScansIntoTheTree) {
    test::useTestScanner(QStringLiteral("Automatic Document Feeder"));
    open();
    ASSERT_TRUE(test::user::press(w->TreeView1, Qt::Key_S, Qt::ControlModifier));
    ASSERT_EQ(w->station().tree().documents().size(), 1);
    EXPECT_EQ(w->station().tree().documents()[0].pages.size(), 10);
    EXPECT_TRUE(w->pageDocument().isOpen());
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
}

// The device helper replaced by a script that writes what a broken or
// hostile one could: each answer that cannot be read, a frame the road
// (the scan, or the reading of the settings) does not take, and an end
// without words, gives a box that says what went wrong, and nothing is
// stored (no page in the tree, no file in the batch folder); the settings
// of a scanner whose options frame counts more than it holds open no dialog.
TEST_P(ScanWindowCommandTest, AHelperThatWritesWhatCannotBeReadGivesAWordedBoxAndStoresNothing) {
    namespace dw = scanner::devicewire;
    test::useTestScanner(QStringLiteral("Flatbed"));
    test::StandInHelper helper(QStringLiteral("MirlScanDevice"));
    const QByteArray opened = dw::openedFrame();
    dw::RawPage shortPage;
    shortPage.width = shortPage.height = 10;
    shortPage.rows = QByteArray(5, '\0');
    dw::RawPage page = shortPage;
    page.rows = QByteArray(100, '\0');
    dw::RawPage cutPast = page;
    cutPast.declaredHeight = 10;
    const QString unreadable = QStringLiteral("it wrote an answer that cannot be read: ");
    QByteArray manyOptions =
        helperwire::frame(dw::kWire, dw::tag::Options, [](QDataStream& s) { s << quint32(0xFFFFFFF0); });
    const QString failed = QStringLiteral("The program that drives the scanner \"test:0\" failed while ");
    const struct {
        const char* what;
        bool preferences;
        QByteArray written;
        QString said;
    } cases[] = {
        {"a page numbered -5", false, opened + dw::progressFrame(-5, 0),
         failed + QStringLiteral(
                      "scanning page 1: it wrote an answer that cannot be read: it holds -5 where only a "
                      "number from 1 to 2147483647 belongs.")},
        {"an end of code 42 without words", false, opened + dw::endFrame(dw::tag::End, 42, QString()),
         failed + QStringLiteral(
                      "scanning page 1: it wrote an answer that cannot be read: it gives the code 42, which "
                      "no scanner call ends with.")},
        {"an end of a jam without words", false,
         opened + dw::endFrame(dw::tag::End, scanner::code::Jammed, QString()),
         QStringLiteral("Scanner Error Return #: 9206 - The feeder of the scanner \"test:0\" is jammed.")},
        {"a page whose rows are not its size", false, opened + dw::pageFrame(shortPage),
         failed + QStringLiteral(
                      "scanning page 1: it wrote an answer that cannot be read: its page holds 5 bytes where "
                      "its size needs 100.")},
        {"a frame cut short", false, opened + dw::progressFrame(1, 50).chopped(1),
         failed +
             QStringLiteral("scanning page 1: it wrote an answer that cannot be read: its last frame is cut "
                            "short.")},
        {"a frame longer than any page", false, opened + QByteArray("\2p\xff\xff\xff\xff", 6),
         failed + QStringLiteral(
                      "scanning page 1: it wrote an answer that cannot be read: it is 4,294,967,295 bytes "
                      "long, longer than any it sends (1,074,790,400 at most).")},
        {"options counted past their frame", true, opened + manyOptions,
         failed + QStringLiteral(
                      "reading the scanner's settings: it wrote an answer that cannot be read: it counts "
                      "4,294,967,280 items where at most 0 fit.")},
        // Frames the road does not take.
        {"the scanner's settings during a scan", false, opened + dw::optionsFrame({}),
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it sent the scanner's settings while scanning.")},
        {"a progress report while the settings are read", true, opened + dw::progressFrame(1, 10),
         failed + QStringLiteral("reading the scanner's settings: ") + unreadable +
             QStringLiteral("it sent a progress report while reading the scanner's settings.")},
        {"a page while the settings are read", true, opened + dw::pageFrame(page),
         failed + QStringLiteral("reading the scanner's settings: ") + unreadable +
             QStringLiteral("it sent a page while reading the scanner's settings.")},
        {"a page before the device was open", false, dw::pageFrame(page),
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it sent a page before the device was open.")},
        {"a second opening", false, opened + opened,
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it sent a second opening.")},
        {"a setting left out that was not asked for", true,
         opened + dw::leftOutFrame(QStringLiteral("lamp-warmup"), QStringLiteral("No such option.")),
         failed + QStringLiteral("reading the scanner's settings: ") + unreadable +
             QStringLiteral("it left out \"lamp-warmup\", which was not asked for.")},
        {"a setting left out once the scan had begun", false,
         opened + dw::progressFrame(1, 0) +
             dw::leftOutFrame(QStringLiteral("mode"), QStringLiteral("Refused.")),
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it left out a setting after scanning had begun.")},
        {"a progress report of another page", false, opened + dw::progressFrame(2, 0),
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it told of page 2 while page 1 was coming.")},
        {"a failure once the scan had begun", false,
         opened + dw::progressFrame(1, 0) +
             dw::endFrame(dw::tag::Failure, scanner::code::IoError, QStringLiteral("Gone.")),
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it sent a failure after the scan had begun.")},
        {"a page cut short past its own height", false, opened + dw::pageFrame(cutPast),
         failed + QStringLiteral("scanning page 1: ") + unreadable +
             QStringLiteral("it says a page of 10 rows was cut short at 10.")},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        helper.write(c.written);
        prompt->answer(ui::vbOK, c.said);
        if (c.preferences)
            fromMenu("Root", "Scanner Preference...");
        else
            ASSERT_TRUE(test::user::click(w->cmdScan));
        EXPECT_FALSE(prompt->pending()) << prompt->texts().join('\n').toStdString();
        EXPECT_EQ(w->station().tree().pageCount(), 0);
        EXPECT_TRUE(filesIn(s.handover.BatchFolderPath).isEmpty())
            << filesIn(s.handover.BatchFolderPath).join(' ').toStdString();
    }
    // And a helper that cannot be started at all.
    const QString missing = test::freshDir(QStringLiteral("gone")) + QStringLiteral("/missing");
    HelperProcess::setStandIn(QStringLiteral("MirlScanDevice"), missing);
    prompt->answer(ui::vbOK,
                   failed + QStringLiteral("scanning page 1: %1 could not be started: No such file or "
                                           "directory.")
                                .arg(missing));
    ASSERT_TRUE(test::user::click(w->cmdScan));
    EXPECT_FALSE(prompt->pending()) << prompt->texts().join('\n').toStdString();
    EXPECT_EQ(w->station().tree().pageCount(), 0);
}

// Scanning from a network host of the test's own that fails mid-way: the
// window thread goes on answering (it leaves the device's helper to another
// thread and keeps pace with a timer of a thread of its own), Cancel ends
// the scan and its process, a close of the window waits for the scan's end,
// and nothing is left in the batch folder.
class SilentScannerTest : public ScanWindowCommandTest {
protected:
    // Clicks Scan; `act` runs on a tick of the window thread once the host
    // has stalled and the progress window has shown for a while. The scan
    // must end after it (long before the device's own bounds would end it):
    // one that runs on fails, and its helper is killed so the test goes on.
    void scanAndAct(test::ScanHost& host, const std::function<void(QProgressDialog&)>& act) {
        scanner::ScanSetup{host.device(), {}}.save();
        open();
        test::HelperWatch device(QStringLiteral("MirlScanDevice"));
        test::Ticker ticker;
        ticker.onStall = [&] { device.endAll(); };
        int shownTicks = 0;
        bool ranOn = false;
        ticker.onTick = [&] {
            QProgressDialog* progress = test::shownProgress("ScanProgress");
            if (acted) {
                if (progress && !ranOn && test::timeUp()) {
                    ranOn = true;
                    ADD_FAILURE() << "the scan ran on after the test acted";
                    device.endAll();
                }
                return;
            }
            const bool stalled = host.pageStalled() || host.openAsked();
            ticker.measure(progress && stalled);
            if (!ticker.measuring() || ++shownTicks < 20) return;
            acted = true;
            ticker.measure(false);
            act(*progress);
        };
        ASSERT_TRUE(test::user::click(w->cmdScan));
        EXPECT_TRUE(acted) << "the scan ended before the test acted";
        EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
        ASSERT_TRUE(test::waitUntil([&] { return host.connected() == 0; })) << "the device is still held";
    }
    QStringList left() { return filesIn(s.handover.BatchFolderPath); }
    // The station inside the main window, as a user has it.
    static frmBatchScan* showInMain(shell::mdiMain& main) {
        main.resize(1024, 700);
        main.show();
        auto* station = qobject_cast<frmBatchScan*>(main.ShowWindow(QStringLiteral("frmBatchScan")));
        if (station) station->parentWidget()->showNormal();
        return station;
    }
    bool acted = false;
};

TEST_P(SilentScannerTest, CancelEndsAScanWhoseHostStoppedMidPage) {
    test::ScanHost host(test::ScanHost::Fault::StopsMidPage);
    scanAndAct(host, [&](QProgressDialog& progress) {
        EXPECT_EQ(progress.labelText(), QStringLiteral("Scanning page 1..."));
        test::user::click(progress.findChild<QPushButton*>());
    });
    EXPECT_TRUE(host.pageStalled());
    EXPECT_EQ(w->station().tree().pageCount(), 0);
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
    EXPECT_TRUE(left().isEmpty()) << left().join(' ').toStdString();
    EXPECT_TRUE(w->cmdScan->isEnabled());
    host.stop();
}

TEST_P(SilentScannerTest, ClosingTheWindowMidScanCancelsTheScanFirst) {
    test::ScanHost host(test::ScanHost::Fault::SilentOnOpen);
    const QString folder = s.handover.BatchFolderPath;
    scanAndAct(host, [&](QProgressDialog&) { w->close(); });
    // The close came after the scan's end: the batch without documents is
    // gone, and the window with it.
    ASSERT_TRUE(test::waitUntil([&] { return !w->isVisible(); }));
    host.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(' ').toStdString();
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
}

TEST_P(SilentScannerTest, TheBoundEndsAScanWhoseHostNeverOpensWithAWordedBox) {
    test::ScanHost host(test::ScanHost::Fault::SilentOnOpen);
    qint64 clockMs = 0;
    const auto previous = scanner::SourceSearch::setClock([&] { return clockMs; });
    prompt->answer(ui::vbOK,
                   QStringLiteral("Scanner Error Return #: 9252 - The scanner \"%1\" did not answer "
                                  "its opening within 30 seconds.")
                       .arg(host.device()));
    scanAndAct(host, [&](QProgressDialog&) { clockMs += scanner::devicewire::kOpenBoundMs; });
    scanner::SourceSearch::setClock(previous);
    EXPECT_FALSE(prompt->pending());
    EXPECT_TRUE(left().isEmpty()) << left().join(' ').toStdString();
}

// A feeder that jams at its third page: the two pages before it are in the
// tree, and the user is told at which page the scan stopped and why.
TEST_P(SilentScannerTest, AScanThatStopsAtTheThirdPageKeepsTwoAndSaysWhy) {
    test::ScanHost host(test::ScanHost::Fault::Jams, 2);
    scanner::ScanSetup{host.device(), {}}.save();
    open();
    prompt->answer(ui::vbOK, QStringLiteral("The scan stopped at page 3: the 2 pages before it came in.\nThe "
                                            "scanner \"%1\" did not scan page 3: Document feeder jammed")
                                 .arg(host.device()));
    ASSERT_TRUE(test::user::click(w->cmdScan));
    EXPECT_FALSE(prompt->pending());
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_EQ(prompt->boxes()[0].style, ui::vbOKOnly | ui::vbExclamation);
    ASSERT_EQ(w->station().tree().documents().size(), 1);
    EXPECT_EQ(w->station().tree().documents()[0].pages.size(), 2);
    EXPECT_TRUE(w->pageDocument().isOpen());
    EXPECT_TRUE(w->cmdScan->isEnabled());
}

// The station inside the main window, its scanner stopped in the third page
// after two whole ones; the user closes the station (its close box) or the
// program (the window manager's close of the main window). The scan ends at
// once, the two pages are told and kept, the batch's own question is asked,
// and the station, or the program, closes. The close comes once the window
// shows the third page coming, so the second has come in; the scanner
// clock stands still, so the grace the coder has to store it never runs
// out, however slow the machine.
TEST_P(SilentScannerTest, ClosingTheStationOrTheProgramMidScanEndsTheScanAndCloses) {
    const auto previous = scanner::SourceSearch::setClock([] { return qint64(0); });
    const auto restore = qScopeGuard([&previous] { scanner::SourceSearch::setClock(previous); });
    QList<int> quits;
    windowhost::services().quitProgram = [&quits](int code) { quits << code; };
    const struct {
        const char* way;
        bool program;
    } ways[] = {
        {"the station's close box", false},
        {"the main window's close", true},
    };
    int round = 0;
    for (const auto& c : ways) {
        SCOPED_TRACE(c.way);
        const QString name = round == 0 ? QStringLiteral("Monday") : QStringLiteral("Monday%1").arg(round);
        if (round++ > 0) {
            // A batch of its own for each way.
            batchID = addBatch(job, name, batch::status::ScanInProgress);
            s.handover.CurrentBatchID = batchID;
            s.handover.CurrentBatchName = name;
            s.handover.BatchFolderPath = batch::readBatch(conn(), batchID)->folder();
            QDir().mkpath(s.handover.BatchFolderPath);
        }
        test::ScanHost host(test::ScanHost::Fault::StopsMidPage, 2);
        scanner::ScanSetup{host.device(), {}}.save();
        windowhost::WindowRegistry registry;
        batch::registerWindows(registry);
        shell::mdiMain main(s, registry);
        QPointer<frmBatchScan> station = showInMain(main);
        ASSERT_NE(station, nullptr);
        prompt
            ->answer(ui::vbOK, QStringLiteral("The scan stopped at page 3: the 2 pages before it came in.\n"
                                              "Scanning page 3 was cancelled before the scanner \"%1\" had "
                                              "finished.")
                                   .arg(host.device()))
            .answer(ui::vbYes, QStringLiteral("Close %1?").arg(name));
        bool closed = false;
        test::Ticker ticker;
        ticker.onTick = [&] {
            QProgressDialog* progress = test::shownProgress("ScanProgress");
            const auto cancelAtTheEnd = [&](const char* why) {
                if (!progress || !progress->findChild<QPushButton*>()->isEnabled() || !test::timeUp()) return;
                ADD_FAILURE() << why;
                test::user::click(progress->findChild<QPushButton*>());
            };
            if (closed) return cancelAtTheEnd("the close did not end the scan");
            if (!progress || progress->labelText() != QStringLiteral("Scanning page 3...") ||
                !host.pageStalled())
                return cancelAtTheEnd(
                    "the window never showed the third page coming with the scanner stopped");
            closed = true;
            test::user::closeBox(c.program ? static_cast<QWidget*>(&main) : station.data());
        };
        ASSERT_TRUE(test::user::click(station->cmdScan));
        ASSERT_TRUE(closed) << "the scan ended before the test closed";
        ASSERT_TRUE(test::waitUntil([&] { return !station || !station->isVisible(); }))
            << "the station stays";
        EXPECT_FALSE(prompt->pending());
        EXPECT_TRUE(test::waitUntil([&] { return host.connected() == 0; })) << "the device is still held";
        // The program's end let go of its connection, the test's own.
        if (!conn().isOpen()) conn().open(connectionString());
        // Queued with the two pages that came in.
        EXPECT_EQ(status(), batch::status::IndexReady);
        EXPECT_EQ(
            count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ? AND PageCount = 2"), {batchID}),
            1);
        EXPECT_EQ(quits, c.program ? QList<int>{0} : QList<int>{});
        EXPECT_EQ(main.isVisible(), !c.program);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// During a scan the menus of the station inside the main window show as
// usable only what works then (nothing of its File and Page menus: the
// scan's window takes the input), and all of it again after; a page the
// scanner ended early is kept as the rows that came, and the box says so.
TEST_P(SilentScannerTest, MenusDuringAScanShowWhatWorksAndAPageCutShortIsTold) {
    test::ScanHost host(test::ScanHost::Fault::StopsMidPage);
    scanner::ScanSetup{host.device(), {}}.save();
    windowhost::WindowRegistry registry;
    batch::registerWindows(registry);
    shell::mdiMain main(s, registry);
    QPointer<frmBatchScan> station = showInMain(main);
    ASSERT_NE(station, nullptr);
    const auto rowsOf = [&](const char* title) {
        EXPECT_TRUE(test::user::chooseMenu(&main, {QString::fromLatin1(title)}));
        QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const QStringList rows =
            open ? test::user::enabledRows(open) : QStringList{QStringLiteral("none open")};
        if (open) test::user::pressHere(Qt::Key_Escape);
        return rows;
    };
    QStringList duringFile, duringPage;
    test::Ticker ticker;
    int shownTicks = 0;
    bool acted = false;
    ticker.onTick = [&] {
        QProgressDialog* progress = test::shownProgress("ScanProgress");
        if (acted || !progress || !host.pageStalled() || ++shownTicks < 20) return;
        acted = true;
        duringFile = rowsOf("File");
        duringPage = rowsOf("Page");
        test::user::click(progress->findChild<QPushButton*>());
    };
    ASSERT_TRUE(test::user::click(station->cmdScan));
    ASSERT_TRUE(acted) << "the scan ended before the test looked";
    EXPECT_EQ(duringFile, QStringList());
    EXPECT_EQ(duringPage, QStringList());
    EXPECT_EQ(rowsOf("File"), (QStringList{"Create Document", "Split", "Delete", "Scan", "Import",
                                           "Close Batch", "Select Scanner", "Scanner Preference", "Exit"}));
    host.stop();

    test::ScanHost early(test::ScanHost::Fault::EndsEarly);
    scanner::ScanSetup{early.device(), {}}.save();
    prompt->answer(ui::vbOK,
                   QStringLiteral("From the scanner \"%1\", page 1 came in cut short: 30 of 300 rows.")
                       .arg(early.device()));
    ASSERT_TRUE(test::user::click(station->cmdScan));
    EXPECT_FALSE(prompt->pending());
    ASSERT_EQ(station->station().tree().pageCount(), 1);
    const QString pageFile = s.handover.BatchFolderPath + QLatin1Char('/') +
                             station->station().tree().documents()[0].pages[0] + QStringLiteral(".tif");
    EXPECT_EQ(TiffFile(pageFile).pageInfo(1).height, 30);
}

INSTANTIATE_TEST_SUITE_P(Db, SilentScannerTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

TEST_P(ScanWindowCommandTest, TextsFit) {
    // The check closes the window at each size: keep the batch.
    prompt->answer(ui::vbNo, QStringLiteral("Close Monday?"))
        .answer(ui::vbNo, QStringLiteral("Close Monday?"));
    test::expectTextsFit([&] {
        auto* window = new frmBatchScan(s, {});
        window->station().tree().addDocument(1);
        window->station().tree().addPage(1, QStringLiteral("0000001A"));
        window->showTree();
        return window;
    });
}

INSTANTIATE_TEST_SUITE_P(Db, ScanWindowCommandTest, ::testing::Values(test::DbKind::SQLite),
                         test::dbKindName);
