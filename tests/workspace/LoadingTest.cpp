// Loading a folder into the workspace: the folder panel, the document grid
// in the folder view and the versions view, the grid's events and the
// document buttons, on both database kinds.

#include "core/records/Cascades.h"
#include "core/records/VersionChains.h"
#include "core/pages/DocImport.h"
#include "core/store/ArchiveRoots.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/ui/Busy.h"
#include "windowhost/Edition.h"
#include "core/records/DocumentWriter.h"
#include "records/frmDocs.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/DocumentGridModel.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

namespace mirl::test {
namespace {

using workspace::frmMainQV;

// Builds one folder with two fields and five documents, where three of them form a version chain,
// so every test starts from the same rows. It also gives helpers that read the grid back: the
// TITLE column top to bottom, the current document's number, and a simulated click on a row.
class LoadingTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // When the base set-up skipped or failed, no fields, folder or documents are added, so the
        // test reports that skip or failure instead of a later database error.
        if (IsSkipped() || HasFailure()) return;
        // The drop-down offers "Acme" while the folder stores "acme", so the folder-view test can
        // check that the combo matches its value without regard to case.
        addFolderField(QStringLiteral("CLIENT"), QStringLiteral("Text"), 30, {QStringLiteral("Acme")});
        // OPENED is a date field. Its value is written through the dialect's dateValue so each
        // database kind stores it in its own form, and it is expected to read back as 03/09/2004.
        addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
        addDocField(QStringLiteral("TITLE"));
        // Both field values are given explicitly, so the folder rows have something to show for
        // each field kind.
        folder = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("acme")},
                            {QStringLiteral("OPENED"), conn().dialect().dateValue(QDate(2004, 3, 9))}});
        // A chain of three versions between two plain documents.
        plain1 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Letter")}});
        v1 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease v1")}});
        // Passing v1 as the last argument makes v2 and v3 later versions in v1's chain. Only the
        // latest version, v3, is then expected in the folder view, while the versions view lists
        // all three.
        v2 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease v2")}}, v1);
        v3 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Lease v3")}}, v1);
        // Added after the chain, so the folder view's number order puts it last: Letter, Lease v3,
        // Invoice.
        plain2 = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Invoice")}});
    }

    // The grid's visible column and its rows, top to bottom.
    static QStringList titles(frmMainQV& w) {
        QStringList out;
        // The column is looked up by name, because the grid holds hidden columns ahead of TITLE
        // and its index is not fixed.
        const int column = w.model().docs().columnIndex(QStringLiteral("TITLE"));
        for (int r = 0; r < w.model().docs().count(); ++r)
            out << w.model().docs().data(w.model().docs().index(r, column), Qt::DisplayRole).toString();
        return out;
    }
    static qint32 current(frmMainQV& w) {
        const workspace::DocumentGridModel& docs = w.model().docs();
        // Column 0 holds the document number, as the folder-view test reads it from that column.
        // The value -1 stands for no current row, which no real document number matches.
        return docs.hasCurrentRow() ? docs.value(0).toInt() : -1;
    }
    // The user clicks row `row` of the grid.
    static void pick(frmMainQV& w, int row) {
        // Column 2 is the first visible column; the folder-view test shows that columns 0 and 1
        // are hidden, so clicking there would not hit a shown cell.
        user::click(child<QTableView>(w, "grdDocuments"), w.model().docs().index(row, 2));
    }

    // These hold zero until SetUp fills them, so a skipped set-up leaves every number at 0.
    qint32 folder = 0, plain1 = 0, v1 = 0, v2 = 0, v3 = 0, plain2 = 0;
};

// The suite is parameterised and runs each TEST_P once for every database kind the fixture
// supports.
MIRL_DB_TEST_SUITE(LoadingTest);

TEST_P(LoadingTest, TheFolderViewListsLatestVersionsInNumberOrder) {
    frmMainQV& w = open(folder);
    // The folder view lists one row per chain, the latest version, so v1 and v2 are absent and v3
    // sits between the two plain documents.
    EXPECT_EQ(titles(w), (QStringList{"Letter", "Lease v3", "Invoice"}));
    QList<qint32> ids;
    for (int r = 0; r < w.model().docs().count(); ++r)
        ids << w.model().docs().rows().valueAt(r, 0).toInt();
    EXPECT_EQ(ids, (QList<qint32>{plain1, v3, plain2}));
    // Columns 0 and 1 carry data the tests read (column 0 is the document number) but are hidden;
    // only TITLE is shown.
    EXPECT_TRUE(child<QTableView>(w, "grdDocuments")->isColumnHidden(0));
    EXPECT_TRUE(child<QTableView>(w, "grdDocuments")->isColumnHidden(1));
    EXPECT_FALSE(child<QTableView>(w, "grdDocuments")->isColumnHidden(2));
    // The caption counts the current row against the row count: row 1 of 3 after a plain load.
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 1 of 3"));
    EXPECT_EQ(current(w), plain1);
    // The folder's values in its rows, a drop-down value matched without case.
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 1)->text(), QString::number(folder));
    EXPECT_EQ(s().handover.CurrentMainID, folder);
    EXPECT_EQ(child<QComboBox>(w, "Combo1", 2)->currentText(), QStringLiteral("Acme"));
    // The stored date comes back in month/day/year order.
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 3)->text(), QStringLiteral("03/09/2004"));
    EXPECT_TRUE(child<QPushButton>(w, "cmdAdd")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "cmdUpdate")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "cmdDelete")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "cmdUpdateRec")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isChecked());
}

TEST_P(LoadingTest, LoadingPositionsOnTheDocumentAsked) {
    const struct {
        qint32 searchID;
        qint32 current;
    } cases[] = {{0, plain1}, {1, plain1}, {plain2, plain2}, {v3, v3}};
    for (const auto& c : cases) {
        frmMainQV& w = open(folder, c.searchID);
        EXPECT_EQ(current(w), c.current) << c.searchID;
    }
    // A document that is not in the folder: the first row, not a page of
    // the folder shown before.
    frmMainQV& w = open(folder, v1);
    EXPECT_EQ(current(w), plain1);
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 1 of 3"));
}

TEST_P(LoadingTest, NoFolderGivesAnEmptyGridWithItsColumns) {
    const struct {
        bool admin, add;
        bool addEnabled;
    } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        s().rights.PermAdmin = c.admin;
        s().rights.PermAdd = c.add;
        frmMainQV& w = open(0);
        // Add mode is switched on before loading no folder, so the check below shows that
        // LoadData(0) turns it off.
        w.model().setAddMode(true);
        workspaceView(w).LoadData(0);
        EXPECT_EQ(w.model().docs().count(), 0);
        // Even without rows the grid keeps its three columns (the two hidden ones and TITLE), and
        // TITLE stays visible.
        EXPECT_EQ(w.model().docs().columnNames().size(), 3);
        EXPECT_FALSE(child<QTableView>(w, "grdDocuments")->isColumnHidden(2));
        for (QPushButton* b : {child<QPushButton>(w, "cmdFirstPage"),
                               child<QPushButton>(w, "cmdPreviousPage"), child<QPushButton>(w, "cmdNextPage"),
                               child<QPushButton>(w, "cmdLastPage"), child<QPushButton>(w, "cmdAddRec"),
                               child<QPushButton>(w, "cmdUpdateRec"), child<QPushButton>(w, "cmdDeleteRec"),
                               child<QPushButton>(w, "cmdDelete"), child<QPushButton>(w, "cmdUpdate")})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->isEnabled(), c.addEnabled);
        EXPECT_FALSE(w.model().addMode());
        // The window is unloaded so each case opens it afresh under the rights that case sets.
        main().UnloadWindow(QStringLiteral("frmMainQV"));
    }
}

TEST_P(LoadingTest, ShowVersionsAndBack) {
    frmMainQV& w = open(folder, v3);
    // Loading with v3 asked makes the chain's latest version current before the view is switched.
    ASSERT_EQ(current(w), v3);
    child<QAction>(w, "mnuShowVer")->trigger();
    EXPECT_TRUE(s().handover.ShowVersions);
    EXPECT_EQ(s().handover.CurrentDocID, v3);
    // The versions view lists the whole chain, oldest first, and keeps v3 current, so the caption
    // reads 3 of 3.
    EXPECT_EQ(titles(w), (QStringList{"Lease v1", "Lease v2", "Lease v3"}));
    EXPECT_EQ(current(w), v3);
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Versions: 3 of 3"));
    EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Folder Contents"));
    // Straight after the switch, New Version is off and Delete Current is on. Opening the menu
    // below re-evaluates the items and turns all three on while the list has rows.
    EXPECT_FALSE(child<QAction>(w, "mnuNewVer")->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuDelCur")->isEnabled());
    pick(w, 1);
    // Picking row 2 updates the caption at once, without reloading.
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Versions: 2 of 3"));

    // The Version menu as it opens: all three rows while the list has rows.
    emit child<QMenu>(w, "mnuVer")->aboutToShow();
    EXPECT_TRUE(child<QAction>(w, "mnuNewVer")->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuShowVer")->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuDelCur")->isEnabled());

    // Back in the folder view v3 stays current and is row 2 of 3; New Version is on again and
    // Delete Current is off.
    child<QAction>(w, "mnuShowVer")->trigger();
    EXPECT_FALSE(s().handover.ShowVersions);
    EXPECT_EQ(titles(w), (QStringList{"Letter", "Lease v3", "Invoice"}));
    EXPECT_EQ(current(w), v3);
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 2 of 3"));
    EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Versions"));
    EXPECT_TRUE(child<QAction>(w, "mnuNewVer")->isEnabled());
    EXPECT_FALSE(child<QAction>(w, "mnuDelCur")->isEnabled());
}

TEST_P(LoadingTest, TheViewerEditionOffersOnlyTheViewSwitch) {
    // In the Viewer edition only the view switch is offered: New Version, Delete Current and the
    // document buttons stay off.
    windowhost::setEdition(windowhost::Edition::Viewer);
    frmMainQV& w = open(folder);
    EXPECT_FALSE(child<QAction>(w, "mnuVer")->isEnabled());
    workspaceView(w).RefreshFolders();
    // The Version menu stays off after loading and comes on only once RefreshFolders runs with a
    // folder listed.
    EXPECT_TRUE(child<QAction>(w, "mnuVer")->isEnabled()) << "a listed folder enables the Version menu";
    emit child<QMenu>(w, "mnuVer")->aboutToShow();
    EXPECT_FALSE(child<QAction>(w, "mnuNewVer")->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuShowVer")->isEnabled());
    EXPECT_FALSE(child<QAction>(w, "mnuDelCur")->isEnabled());
    // Even an explicit EnableDocButtons leaves the add, update and delete document buttons off in
    // this edition.
    workspaceView(w).EnableDocButtons();
    for (QPushButton* b : {child<QPushButton>(w, "cmdAddRec"), child<QPushButton>(w, "cmdUpdateRec"),
                           child<QPushButton>(w, "cmdDeleteRec")})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_P(LoadingTest, RowChangesShowEachKindOfFile) {
    const QString archive = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
    // The archive root is recorded and the archive folders named, so a file row that names this
    // root is looked for under it instead of the store.
    core::recordArchiveRoot(conn(), archive);
    nameArchiveFolders({archive});
    const qint32 other = addFolder();
    const auto doc = [&](const QString& title) { return addDocument(other, {{QStringLiteral("TITLE"), title}}); };
    // Each title names the case its file row sets up; the rows keep this order, so row n below is
    // the nth document made here.
    const qint32 tif = doc(QStringLiteral("tif")), upper = doc(QStringLiteral("TIF")), tiff = doc(QStringLiteral("tiff")),
                 pdf = doc(QStringLiteral("pdf")), missing = doc(QStringLiteral("missing")),
                 archived = doc(QStringLiteral("archived")), blank = doc(QStringLiteral("blank"));
    addFileRow(tif, storeTiff(other, QStringLiteral("a.tif"), 2));
    addFileRow(upper, storeTiff(other, QStringLiteral("B.TIF"), 3));
    addFileRow(tiff, storeTiff(other, QStringLiteral("c.tiff"), 2));
    addFileRow(pdf, storeFile(other, QStringLiteral("d.pdf")));
    // The file is stored and then removed, leaving a row that names a file that is not there.
    const QString gone = storeFile(other, QStringLiteral("e.tif"));
    QFile::remove(store + gone);
    addFileRow(missing, gone);
    const QString moved = storeTiff(other, QStringLiteral("f.tif"), 1);
    // The TIFF is moved under the archive's Images folder, and its row records the archive root
    // and the current time, so it can only be found there.
    QDir().mkpath(QFileInfo(archive + QStringLiteral("Images/") + moved).absolutePath());
    QFile::rename(store + moved, archive + QStringLiteral("Images/") + moved);
    addFileRow(archived, moved, archive, conn().dialect().dateValue(QDateTime::currentDateTime()));
    // A whitespace-only name stands for a document without a file.
    addFileRow(blank, QStringLiteral("  "));

    frmMainQV& w = open(other);
    ASSERT_EQ(w.model().docs().count(), 7);
    // The first row's two-page TIFF opens as soon as the folder loads.
    EXPECT_EQ(w.pageDocument().image(),
              store + QStringLiteral("%1").arg(storeTiff(other, QStringLiteral("a.tif"), 2)));
    // Upper-case .TIF and the four-letter .tiff go to the page viewer just like .tif, opening on
    // page 1 with the browser pane hidden.
    for (int row : {1, 2}) {
        pick(w, row);
        EXPECT_TRUE(w.pageDocument().isOpen()) << row;
        EXPECT_EQ(w.pageDocument().page(), 1);
        EXPECT_EQ(w.model().pageShown(), 1);
        EXPECT_FALSE(child<imageview::FileViewPane>(w, "WebBrowser1")->viewVisible());
    }
    // After row 2, the c.tiff with two pages, the frame caption shows page 1 of 2 and the model
    // counts 2 pages.
    EXPECT_EQ(child<QGroupBox>(w, "Frame1")->title(), QStringLiteral("Page: 1 of 2"));
    EXPECT_EQ(w.model().pageCount(), 2);

    pick(w, 3);
    // A PDF is not paged. A copy of it is handed to the external opener and shown in the browser
    // pane, and the page view is hidden.
    EXPECT_TRUE(handedCopyOf(external.opened, store + storeFile(other, QStringLiteral("d.pdf"))));
    EXPECT_TRUE(child<imageview::FileViewPane>(w, "WebBrowser1")->viewVisible());
    EXPECT_FALSE(pageView(w).viewVisible());

    // The message box is answered with 1 and must start with the stated text and the full path of
    // the removed file.
    prompt->answer(1, QStringLiteral("Could not locate image file to display - ") + store + gone + QLatin1Char('.'));
    pick(w, 4);
    EXPECT_FALSE(w.pageDocument().isOpen());
    EXPECT_EQ(w.model().pageShown(), 0);
    // With the file missing, the viewer ends closed and the shown page is 0.
    EXPECT_TRUE(prompt->boxes().last().text.endsWith(gone + QLatin1Char('.')));

    pick(w, 5);
    EXPECT_TRUE(w.pageDocument().isOpen());
    // The archived file opens from the archive root, not from the store.
    EXPECT_EQ(w.pageDocument().image(), archive + QStringLiteral("Images/") + moved);

    EXPECT_TRUE(main().mnuPrint2->isEnabled());
    // The blank row closes the viewer and turns off Update Rec, Delete Rec and the second print
    // menu, which was on while a file was shown.
    pick(w, 6);
    EXPECT_FALSE(w.pageDocument().isOpen());
    EXPECT_FALSE(child<QPushButton>(w, "cmdUpdateRec")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "cmdDeleteRec")->isEnabled());
    EXPECT_FALSE(main().mnuPrint2->isEnabled());

    // While the grid is walked in bulk nothing is shown.
    pick(w, 0);
    // With ShowImageOnRowChange off, picking the PDF row leaves row 0's TIFF in the viewer, and
    // the opener keeps only the one file from the earlier PDF pick.
    s().handover.ShowImageOnRowChange = false;
    pick(w, 3);
    EXPECT_EQ(w.pageDocument().image(), store + storeTiff(other, QStringLiteral("a.tif"), 2));
    EXPECT_EQ(external.opened.size(), 1);
}

// A missing file is told over the page shown before, with the row that
// names it highlighted; the viewer is emptied once the box is closed.
TEST_P(LoadingTest, AMissingFileIsToldBeforeTheViewerIsEmptied) {
    const qint32 other = addFolder();
    const qint32 shown = addDocument(other, {{QStringLiteral("TITLE"), QStringLiteral("shown")}});
    const qint32 missing = addDocument(other, {{QStringLiteral("TITLE"), QStringLiteral("missing")}});
    addFileRow(shown, storeTiff(other, QStringLiteral("a.tif"), 2));
    const QString gone = storeFile(other, QStringLiteral("e.tif"));
    QFile::remove(store + gone);
    addFileRow(missing, gone);
    frmMainQV& w = open(other);
    ASSERT_TRUE(w.pageDocument().isOpen());

    bool displayed = false;
    QString caption;
    QList<int> highlighted;
    // The callback runs while the box is up and records whether the old page is still open, the
    // frame caption and the selected grid rows at that moment.
    prompt->answer(ui::vbOK, QStringLiteral("Could not locate image file to display - "), [&] {
        displayed = w.pageDocument().isOpen();
        caption = child<QGroupBox>(w, "Frame1")->title();
        for (const QModelIndex& row : child<QTableView>(w, "grdDocuments")->selectionModel()->selectedRows())
            highlighted << row.row();
    });
    pick(w, 1);
    EXPECT_TRUE(displayed) << "the page shown before stays behind the box";
    EXPECT_EQ(caption, QStringLiteral("Page: 1 of 2"));
    EXPECT_EQ(highlighted, QList<int>{1}) << "the row of the missing file, not the one shown before";
    EXPECT_FALSE(w.pageDocument().isOpen());
    // Once the box is closed the viewer is emptied, its caption is cleared and no busy state is
    // left behind.
    EXPECT_EQ(child<QGroupBox>(w, "Frame1")->title(), QString());
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(LoadingTest, HeadClickSortsAscendingInBothViews) {
    frmMainQV& w = open(folder);
    const int title = w.model().docs().columnIndex(QStringLiteral("TITLE"));
    // Emitting the header's sectionClicked signal stands in for a click on the TITLE heading. A
    // second click keeps the ascending order instead of reversing it.
    child<QTableView>(w, "grdDocuments")->horizontalHeader()->sectionClicked(title);
    EXPECT_EQ(titles(w), (QStringList{"Invoice", "Lease v3", "Letter"}));
    // The first row after sorting, Invoice, becomes current.
    EXPECT_EQ(current(w), plain2);
    EXPECT_TRUE(child<QTableView>(w, "grdDocuments")->isEnabled());
    EXPECT_TRUE(child<QTableView>(w, "grdDocuments")->isVisibleTo(&w));
    child<QTableView>(w, "grdDocuments")->horizontalHeader()->sectionClicked(title);
    EXPECT_EQ(titles(w), (QStringList{"Invoice", "Lease v3", "Letter"})) << "always ascending";

    pick(w, 1);
    child<QAction>(w, "mnuShowVer")->trigger();
    // The title is changed directly in the database, so the sorted list can only show "A first" if
    // the sort reads the rows again.
    conn().exec(QStringLiteral("UPDATE tblDocuments SET \"TITLE\" = ? WHERE DocID = ?"), {QStringLiteral("A first"), v2});
    child<QTableView>(w, "grdDocuments")->horizontalHeader()->sectionClicked(title);
    EXPECT_EQ(titles(w), (QStringList{"A first", "Lease v1", "Lease v3"}));

    // A failing query is reported ("number-source-text") and the grid comes back.
    child<QAction>(w, "mnuShowVer")->trigger();
    // Dropping tblVerLatest makes the versions query fail. Exactly one box is expected, naming the
    // table and holding at least two dashes, and afterwards the grid is enabled and visible again.
    conn().exec(QStringLiteral("DROP TABLE tblVerLatest"));
    prompt->answer(1);
    child<QTableView>(w, "grdDocuments")->horizontalHeader()->sectionClicked(title);
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_TRUE(prompt->boxes().first().text.contains(QStringLiteral("tblverlatest"), Qt::CaseInsensitive));
    EXPECT_EQ(prompt->boxes().first().text.count(QLatin1Char('-')) >= 2, true);
    EXPECT_TRUE(child<QTableView>(w, "grdDocuments")->isEnabled());
    EXPECT_TRUE(child<QTableView>(w, "grdDocuments")->isVisibleTo(&w));
}

TEST_P(LoadingTest, TheRightButtonPopsUpTheVersionMenu) {
    frmMainQV& w = open(folder);
    QMenu* menu = child<QMenu>(w, "mnuVer");
    // Delete Current is switched off first, so seeing it on after the popup shows the menu's items
    // were set as it opened.
    child<QAction>(w, "mnuDelCur")->setEnabled(false);
    QWidget* grid = child<QTableView>(w, "grdDocuments")->viewport();
    const auto moveWith = [grid](Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), grid->mapToGlobal(QPointF(5, 5)), Qt::NoButton, buttons,
                         {});
        QCoreApplication::sendEvent(grid, &move);
    };
    // A move with both buttons held does not open the menu; only the right button alone does.
    moveWith(Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(child<QAction>(w, "mnuDelCur")->isEnabled());
    moveWith(Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(child<QAction>(w, "mnuDelCur")->isEnabled()) << "the rows are set as the menu opens";
    menu->hide();
}

TEST_P(LoadingTest, AFolderDeletedElsewhereEmptiesTheWorkspace) {
    frmMainQV& w = open(folder);
    // Precondition for the refresh: either the page view is hidden or no page is open.
    ASSERT_TRUE(pageView(w).isHidden() || !w.pageDocument().isOpen());
    db::Connection other;
    other.open(connectionString());
    // The folder is deleted on a separate connection, so only the refresh button can reveal it.
    other.exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), {folder});
    other.close();
    // New is switched off first, so seeing it on afterwards shows that emptying the workspace
    // turned it on.
    main().mnuNew->setEnabled(false);
    user::click(child<QPushButton>(w, "cmdRefresh"));
    EXPECT_EQ(s().handover.CurrentMainID, 0);
    EXPECT_EQ(w.model().docs().count(), 0);
    EXPECT_EQ(w.model().docs().columnNames().size(), 3);
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 2)->text(), QString());
    EXPECT_EQ(child<QComboBox>(w, "Combo1", 2)->currentIndex(), -1);
    for (QPushButton* b : {child<QPushButton>(w, "cmdUpdate"), child<QPushButton>(w, "cmdDelete"),
                           child<QPushButton>(w, "cmdRefresh"), child<QPushButton>(w, "cmdAddRec"),
                           child<QPushButton>(w, "cmdUpdateRec"), child<QPushButton>(w, "cmdDeleteRec")})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // With no folder, the caption counts 0 of 0, every folder and document button except Add is
    // off, and the Tools menu is off.
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 0 of 0"));
    EXPECT_FALSE(main().mnuTools->isEnabled());
    // The folder can be added again by a user who may add.
    EXPECT_TRUE(child<QPushButton>(w, "cmdAdd")->isEnabled());
    EXPECT_TRUE(main().mnuNew->isEnabled());
}

TEST_P(LoadingTest, RefreshRecKeepsTheCurrentRowAndListsNewDocuments) {
    frmMainQV& w = open(folder);
    pick(w, 1);
    addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Memo")}});
    // RefreshRec reads the folder again: the new Memo makes 4 rows, and v3 stays the current row.
    static_cast<workspace::WorkspaceHost&>(w).RefreshRec();
    EXPECT_EQ(w.model().docs().count(), 4);
    EXPECT_EQ(current(w), v3);

    // An empty folder is read again too.
    const qint32 empty = addFolder();
    frmMainQV& e = open(empty);
    ASSERT_EQ(e.model().docs().count(), 0);
    addDocument(empty, {{QStringLiteral("TITLE"), QStringLiteral("First")}});
    // A folder that had no rows is read again as well, so its first document appears.
    static_cast<workspace::WorkspaceHost&>(e).RefreshRec();
    EXPECT_EQ(titles(e), QStringList{"First"});
    // And by the refresh button.
    addDocument(empty, {{QStringLiteral("TITLE"), QStringLiteral("Second")}});
    user::click(child<QPushButton>(e, "cmdRefresh"));
    EXPECT_EQ(titles(e), (QStringList{"First", "Second"}));
    // The refresh button keeps row 1 current and lists the second document, giving 1 of 2.
    EXPECT_EQ(child<QGroupBox>(e, "fraDocs")->title(), QStringLiteral("Documents: 1 of 2"));
}

TEST_P(LoadingTest, TheVersionsCaptionAndTheListAlwaysAgree) {
    frmMainQV& w = open(folder, v3);
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "Show Versions"}));
    ASSERT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Versions: 3 of 3"));

    // Update Doc, then Cancel: the chain's versions again, not the folder.
    {
        // The scripted modal closes frmDocs through its close button as soon as it opens; the
        // scope ends before the checks, so the script is no longer active.
        ScriptedModal modal;
        modal.then(QStringLiteral("frmDocs"),
                   [](QDialog& d) { user::click(static_cast<records::frmDocs&>(d).cmdClose); });
        ASSERT_TRUE(user::click(child<QPushButton>(w, "cmdUpdateRec")));
    }
    EXPECT_EQ(titles(w), (QStringList{"Lease v1", "Lease v2", "Lease v3"}));
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Versions: 3 of 3"));
    EXPECT_TRUE(s().handover.ShowVersions);

    // A folder brought in as the tree and the search window bring one: the
    // folder's documents, and the Version menu offers the versions again.
    windowhost::settle(core::ShowDocs(s(), w, plain2));
    EXPECT_FALSE(s().handover.ShowVersions);
    EXPECT_EQ(titles(w), (QStringList{"Letter", "Lease v3", "Invoice"}));
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 3 of 3"));
    EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Versions"));
    pick(w, 1);
    ASSERT_TRUE(user::chooseMenu(&main(), {"Version", "Show Versions"}));
    EXPECT_EQ(titles(w), (QStringList{"Lease v1", "Lease v2", "Lease v3"}));
}

TEST_P(LoadingTest, ADocumentAddedToTheShownFolderElsewhereAppearsInTheList) {
    frmMainQV& w = open(folder);
    pick(w, 1);
    ASSERT_EQ(current(w), v3);
    const QString shown = w.pageDocument().image();
    // Another window or a connector adds a document (a SharePoint import
    // writes on a connection of its own).
    db::Connection other;
    // A second connection stands in for another writer; its changes reach this window only through
    // events, hence processEvents before each check.
    other.open(conn().connectionString());
    core::NewDocument doc;
    doc.mainID = folder;
    doc.fields = {{QStringLiteral("TITLE"), QStringLiteral("Imported")}};
    core::writeDocument(other, store, doc);
    // A document of another folder changes nothing here.
    doc.mainID = addFolder();
    // Writing to a freshly made folder must not touch this list, so only "Imported" is expected to
    // appear.
    core::writeDocument(other, store, doc);
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(w), (QStringList{"Letter", "Lease v3", "Invoice", "Imported"}));
    EXPECT_EQ(current(w), v3) << "the document shown stays current";
    // The new row is appended, v3 stays row 2 of now 4, the shown image is unchanged and no box is
    // raised.
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 2 of 4"));
    EXPECT_EQ(w.pageDocument().image(), shown);
    EXPECT_TRUE(prompt->boxes().isEmpty());

    // Gone elsewhere: the list follows, the next row is shown.
    core::deleteChain(other, store, v3);
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(w), (QStringList{"Letter", "Invoice", "Imported"}));
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 1 of 3"));
}

TEST_P(LoadingTest, DeletingTheWholeDocumentInTheVersionsViewListsTheFolderAgain) {
    frmMainQV& w = open(folder, v3);
    child<QAction>(w, "mnuShowVer")->trigger();
    ASSERT_TRUE(s().handover.ShowVersions);
    // DelAllVersions is settled to Done, after which the window falls back to the folder view
    // without the chain, showing 1 of 2.
    ASSERT_EQ(windowhost::settle(core::DelAllVersions(s(), v3, &w)), core::Outcome::Kind::Done);
    EXPECT_FALSE(s().handover.ShowVersions);
    EXPECT_EQ(child<QAction>(w, "mnuShowVer")->text(), QStringLiteral("Show Versions"));
    EXPECT_EQ(titles(w), (QStringList{"Letter", "Invoice"}));
    EXPECT_EQ(child<QGroupBox>(w, "fraDocs")->title(), QStringLiteral("Documents: 1 of 2"));
}

TEST_P(LoadingTest, ChainNumbersBeyondSixteenBits) {
    // 40000 and 40001 exceed the 32767 limit of a signed 16-bit number. Both the versions view and
    // its sort must list them with no box raised.
    const qint32 big = 40000;
    addDocumentNumbered(big, folder, {{QStringLiteral("TITLE"), QStringLiteral("Big v1")}});
    addDocumentNumbered(big + 1, folder, {{QStringLiteral("TITLE"), QStringLiteral("Big v2")}}, big);
    frmMainQV& w = open(folder, big + 1);
    ASSERT_EQ(current(w), big + 1);
    child<QAction>(w, "mnuShowVer")->trigger();
    EXPECT_EQ(titles(w), (QStringList{"Big v1", "Big v2"}));
    child<QTableView>(w, "grdDocuments")
        ->horizontalHeader()
        ->sectionClicked(w.model().docs().columnIndex(QStringLiteral("TITLE")));
    EXPECT_EQ(titles(w), (QStringList{"Big v1", "Big v2"}));
    EXPECT_TRUE(prompt->boxes().isEmpty());
}

TEST_P(LoadingTest, ShowDocsLeavesEditEvenWhenLoadingFails) {
    frmMainQV& w = open(folder);
    ASSERT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("&Update"));
    // With tblVerLatest gone, ShowDocs cannot load; one box starting "LdData: " is expected, and
    // cmdUpdate still changes from "&Update" to "Edit".
    conn().exec(QStringLiteral("DROP TABLE tblVerLatest"));
    prompt->answer(1, QStringLiteral("LdData: "));
    windowhost::settle(core::ShowDocs(s(), w, 0));
    EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("Edit"));
    EXPECT_EQ(prompt->boxes().size(), 1);
}

} // namespace
} // namespace mirl::test
