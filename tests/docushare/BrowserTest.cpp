// The DocuShare browser: the server tree and list, the local tree, new
// collections, the splitters, the menu and closing.

#include "docushare/LocalTree.h"
#include "docushare/ServerKeys.h"
#include "docushare/frmDSCreate.h"
#include "docushare/frmDocuShare.h"
#include "platform/ui/PeerTask.h"
#include "tests/docushare/DsFixture.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

namespace mirl::test {
namespace {

using docushare::frmDocuShare;
namespace user = test::user;

// Tests the browser window. The server tree is built from a fake server's collections, and the
// list shows the documents of the node double-clicked. New collections are made under the selected
// node, the splitters have limits, and the geometry is saved and restored across closing. The
// local tree reads folders and their latest document versions from the database. DsBrowserTest
// logs on in SetUp, browser() opens the window, and each double-click waits for PeerTask so that
// background loads finish before anything is checked. DsLocalTreeTest reuses the fixture under its
// own suite registration, and a plain test covers parsing of node keys.
class DsBrowserTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        logOn();
    }
    // The node is checked for null first, and the wait lets the load the double-click starts
    // complete.
    static void doubleClick(frmDocuShare&, QTreeWidgetItem* node) {
        ASSERT_NE(node, nullptr);
        user::doubleClick(node->treeWidget(), node);
        ui::PeerTask::waitForAll();
    }
    // Each row is rendered as title|summary|owner, such as "Memo|Short|anne".
    static QStringList listTitles(const frmDocuShare& w) {
        QStringList out;
        for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = w.ListView1->topLevelItem(i);
            out << row->text(0) + QLatin1Char('|') + row->text(1) + QLatin1Char('|') + row->text(2);
        }
        return out;
    }
};

class DsLocalTreeTest : public DsBrowserTest {};

TEST_P(DsBrowserTest, ListsTheServerAndLoadsCollections) {
    // The collections are added out of order. The root's children come back ordered without regard
    // to case: alpha, Beta, Gamma.
    const qint64 alpha = server->addCollection(0, QStringLiteral("alpha"));
    server->addCollection(0, QStringLiteral("Gamma"));
    server->addCollection(0, QStringLiteral("Beta"));
    server->addCollection(alpha, QStringLiteral("zeta"));
    server->addCollection(alpha, QStringLiteral("eta"));
    server->addDocument(alpha, QStringLiteral("Memo"), QStringLiteral("Short"), QStringLiteral("anne"));

    frmDocuShare& w = browser();
    QTreeWidgetItem* root = w.DSBrowserTV->topLevelItem(0);
    EXPECT_EQ(frmDocuShare::keyOf(root), QStringLiteral("Server"));
    EXPECT_EQ(root->text(0), QStringLiteral("DocuShare"));
    EXPECT_EQ(childTexts(root), (QStringList{"alpha", "Beta", "Gamma"}));
    // The root is selected when the window opens, and the status panel names it.
    EXPECT_EQ(w.DSBrowserTV->currentItem(), root);
    EXPECT_EQ(w.panel(1)->text(), QStringLiteral("Collection: DocuShare"));

    QTreeWidgetItem* a = nodeNamed(w.DSBrowserTV, QStringLiteral("alpha"));
    // A key is a counter, "DSKEY" and the server handle.
    EXPECT_EQ(frmDocuShare::keyOf(a), QStringLiteral("1DSKEYCollection-%1").arg(alpha));
    doubleClick(w, a);
    // Below the root, children keep sorting by text.
    EXPECT_EQ(childTexts(a), (QStringList{"eta", "zeta"}));
    EXPECT_EQ(listTitles(w), (QStringList{"Memo|Short|anne"}));
    EXPECT_EQ(w.panel(1)->text(), QStringLiteral("Collection: alpha"));
    const QString firstKey = frmDocuShare::keyOf(a->child(0));

    // Again: the children are replaced, with higher counters in their keys.
    doubleClick(w, a);
    ASSERT_EQ(a->childCount(), 2);
    EXPECT_NE(frmDocuShare::keyOf(a->child(0)), firstKey);
    EXPECT_EQ(listTitles(w).size(), 1);
    // The counter only grows: three root children plus two loads of two children each take it past
    // 6.
    EXPECT_GT(w.listing().KeyCounter, 6);

    // A failed reload keeps what is shown.
    server->force(docushare::FakeServer::Op::LoadChildren, 7);
    prompt->answer(ui::vbOK, QStringLiteral("Load Children failed with code: 7"));
    doubleClick(w, a);
    EXPECT_EQ(a->childCount(), 2);
    server->clearForced();

    // The root empties the list and keeps its children.
    doubleClick(w, root);
    EXPECT_TRUE(listTitles(w).isEmpty());
    EXPECT_EQ(root->childCount(), 3);

    // Refresh (F5, or the menu of a right-click) acts on the tree last acted on.
    server->addCollection(0, QStringLiteral("Delta"));
    s().handover.DialogMode.clear();
    user::press(w.DSBrowserTV, Qt::Key_F5);
    ui::PeerTask::waitForAll();
    EXPECT_EQ(root->childCount(), 3);
    // The right-click marks the server tree, Refresh reloads the root with Delta, and DialogMode
    // is empty again afterwards.
    user::chooseInPopup([&] { user::rightClick(w.DSBrowserTV, root); }, {"Refresh"});
    ui::PeerTask::waitForAll();
    EXPECT_EQ(childTexts(w.DSBrowserTV->topLevelItem(0)), (QStringList{"alpha", "Beta", "Delta", "Gamma"}));
    EXPECT_TRUE(s().handover.DialogMode.isEmpty());

    // A root that cannot be listed.
    server->force(docushare::FakeServer::Op::LoadChildren, 5);
    prompt->answer(ui::vbOK, QStringLiteral("objServer.DSLoadChildren Failed 5"));
    w.DisplayRoot();
    ui::PeerTask::waitForAll();
    EXPECT_EQ(w.DSBrowserTV->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(prompt->boxes().last().text, QStringLiteral("objServer.DSLoadChildren Failed 5"));
}

TEST_P(DsBrowserTest, NewCollectionsGoUnderTheSelectedNode) {
    const qint64 alpha = server->addCollection(0, QStringLiteral("alpha"));
    frmDocuShare& w = browser();
    QTreeWidgetItem* a = nodeNamed(w.DSBrowserTV, QStringLiteral("alpha"));

    // The menu row follows the node selected, as the window opens, under a
    // click and under a right-click: on the root it is drawn off, and its
    // keys do nothing there.
    ScriptedModal modal;
    // At open the root is current and Create New is off, so Ctrl+N shows no dialog.
    EXPECT_EQ(w.DSBrowserTV->currentItem(), w.DSBrowserTV->topLevelItem(0));
    EXPECT_FALSE(w.mnuCreateNew->isEnabled());
    user::press(w.DSBrowserTV, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(modal.shown(), 0);
    user::click(w.DSBrowserTV, a);
    EXPECT_TRUE(w.mnuCreateNew->isEnabled());
    user::click(w.DSBrowserTV, w.DSBrowserTV->topLevelItem(0));
    EXPECT_FALSE(w.mnuCreateNew->isEnabled());
    // Whether the row is on while the pop-up shows.
    const auto rightClick = [&](QTreeWidget* tree, QTreeWidgetItem* node) {
        user::rightClick(tree, node);
        EXPECT_TRUE(w.mnuFile->isVisible());
        const bool on = w.mnuCreateNew->isEnabled();
        user::pressHere(Qt::Key_Escape);
        EXPECT_FALSE(w.mnuFile->isVisible());
        return on;
    };
    EXPECT_FALSE(rightClick(w.DSBrowserTV, w.DSBrowserTV->topLevelItem(0)));
    EXPECT_TRUE(rightClick(w.DSBrowserTV, a));
    EXPECT_TRUE(w.mnuCreateNew->isEnabled());
    // A right-click sets DialogMode to the tree's name and makes the node it hit current.
    EXPECT_EQ(s().handover.DialogMode, QStringLiteral("DSBROWSERTV"));
    EXPECT_EQ(w.DSBrowserTV->currentItem(), a);

    // The dialog: its rules first, then Create.
    modal.then<docushare::frmDSCreate>([&](docushare::frmDSCreate& c) {
        // The dialog targets alpha, and Create stays off until a title is typed.
        EXPECT_EQ(c.CollNum, alpha);
        EXPECT_FALSE(c.cmdCreate->isEnabled());
        user::type(c.txtTitle, QStringLiteral("   "));
        EXPECT_TRUE(c.cmdCreate->isEnabled());
        user::press(c.txtTitle, Qt::Key_Tab);
        EXPECT_FALSE(c.cmdCreate->isEnabled()) << "blanks are trimmed when the box loses the focus";
        user::type(c.txtTitle, QStringLiteral("Contracts"));
        user::type(c.txtSummary, QStringLiteral("Sum"));
        user::type(c.txtDesc, QStringLiteral("Desc"));
        user::type(c.txtKeywords, QStringLiteral("kw"));
        // A refusal of the server keeps the dialog open.
        server->force(docushare::FakeServer::Op::CreateCollection, 9);
        prompt->answer(ui::vbOK, QStringLiteral("CreateNewColl: DSServer - 9 - "));
        user::click(c.cmdCreate);
        ui::PeerTask::waitForAll();
        EXPECT_TRUE(c.isVisible());
        server->clearForced();
        user::click(c.cmdCreate);
        ui::PeerTask::waitForAll();
    });
    user::chooseInPopup([&] { user::rightClick(w.DSBrowserTV, a); }, {"Create New Collection"});
    ui::PeerTask::waitForAll();
    EXPECT_EQ(modal.shown(), 1);

    // Exactly one collection was made under alpha, carrying all four fields.
    const QList<qint64> inside = server->childrenOf(alpha);
    ASSERT_EQ(inside.size(), 1);
    const docushare::Item* made = server->item(inside[0]);
    EXPECT_EQ(made->title, QStringLiteral("Contracts"));
    EXPECT_EQ(made->summary, QStringLiteral("Sum"));
    EXPECT_EQ(made->description, QStringLiteral("Desc"));
    EXPECT_EQ(made->keywords, QStringLiteral("kw"));
    // The new collection also appears under alpha in the tree.
    EXPECT_EQ(childTexts(a), (QStringList{"Contracts"}));

    // In the local tree's pop-up the row is off; closed, it follows the
    // server tree again.
    EXPECT_FALSE(rightClick(w.MirlTV, w.MirlTV->topLevelItem(0)));
    EXPECT_EQ(s().handover.DialogMode, QStringLiteral("MIRLTV"));
    EXPECT_TRUE(w.mnuCreateNew->isEnabled());
}

TEST_P(DsBrowserTest, SplittersGeometryAndClosing) {
    // Logging is on so that closing writes a history row.
    s().rights.LogEnabled = true;
    s().rights.LogDS = true;
    s().settings.UploadPDF = QStringLiteral("1");
    s().settings.DSVBar = QStringLiteral("3000");
    frmDocuShare& w = browser();
    // The check box and the menu item show opposite states; the saved UploadPDF follows the menu
    // item.
    EXPECT_TRUE(w.mnuPDF->isChecked());
    EXPECT_FALSE(w.chkPDF->isChecked());
    user::click(w.chkPDF);
    EXPECT_FALSE(w.mnuPDF->isChecked());
    EXPECT_TRUE(w.chkPDF->isChecked());

    // DSVBar is the left pane width in twips.
    EXPECT_EQ(w.paneWidth(), 3000);
    // A move of −1001 would drop below 2000 and is refused; −1000 lands exactly on 2000.
    EXPECT_FALSE(w.Picture2_MouseMove(-1001)) << "the left pane keeps 2000 twips";
    EXPECT_TRUE(w.Picture2_MouseMove(-1000));
    EXPECT_EQ(w.paneWidth(), 2000);
    // Pixels times 15 gives twips. The bar is refused at 400 from the top and at 1500 from the
    // bottom, and accepted at 1501 from the bottom.
    const int room = w.Picture1->height() * 15;
    EXPECT_FALSE(w.Picture3_MouseMove(400 - w.hbarTop()));
    EXPECT_FALSE(w.Picture3_MouseMove(room - 1500 - w.hbarTop()));
    EXPECT_TRUE(w.Picture3_MouseMove(room - 1501 - w.hbarTop()));
    const int hbar = w.hbarTop();

    // The position 30, 45 in pixels is saved as 450 and 675 twips.
    w.parentWidget()->move(30, 45);
    s().handover.CurrentMainID = 99; // made current by another window meanwhile
    ASSERT_TRUE(main().UnloadWindow(QStringLiteral("frmDocuShare")));
    EXPECT_EQ(s().settings.DSVBar, QStringLiteral("2000"));
    EXPECT_EQ(s().settings.DSHBar, QString::number(hbar));
    EXPECT_EQ(s().settings.DSLeft, QStringLiteral("450"));
    EXPECT_EQ(s().settings.DSTop, QStringLiteral("675"));
    EXPECT_EQ(s().settings.UploadPDF, QStringLiteral("0"));
    EXPECT_EQ(historyRows(QStringLiteral("Desktop Client - DocuShare Log Out")), 1);
    // Opened from the main window's toolbar, the row names no folder shown.
    EXPECT_EQ(rows(QStringLiteral("select mainid, docid from tblhistory where funct = 'Desktop Client - "
                                  "DocuShare Log Out'")),
              QStringList{QStringLiteral("0|0")});
    // Closing logs nothing off.
    EXPECT_TRUE(s().handover.DSLoggedIn);

    // A reopened window restores the pane width, the bar and the position.
    frmDocuShare& again = browser();
    EXPECT_EQ(again.paneWidth(), 2000);
    EXPECT_EQ(again.hbarTop(), hbar);
    EXPECT_EQ(again.parentWidget()->pos(), QPoint(30, 45));
}

TEST_P(DsBrowserTest, TextsFit) {
    // The browser and a new create dialog are both checked for texts that fit.
    frmDocuShare& w = browser();
    expectTextsFit(w);
    windowhost::WindowContext ctx{s(), main()};
    expectTextsFit([&] { return new docushare::frmDSCreate(ctx); });
}

TEST_P(DsLocalTreeTest, FoldersAndTheirLatestDocuments) {
    addFolderField(QStringLiteral("NAME"));
    addFolderField(QStringLiteral("COMPANY"));
    addDocField(QStringLiteral("TITLE"));
    // PAGES is an Integer field; the others take the default type.
    addDocField(QStringLiteral("PAGES"), QStringLiteral("Integer"));
    const qint32 smith = addFolder({{"NAME", "Smith"}, {"COMPANY", "Acme"}});
    const qint32 empty = addFolder({{"NAME", "Jones"}});
    const qint32 chain = addDocument(smith, {{"TITLE", "Lease v1"}, {"PAGES", 3}});
    // Passing chain makes v2 follow v1, so only v2 is the latest version.
    const qint32 latest = addDocument(smith, {{"TITLE", "Lease v2"}, {"PAGES", 4}}, chain);
    const qint32 other = addDocument(smith, {{"TITLE", "Deed"}});
    const qint32 gone = addDocument(empty, {{"TITLE", "No latest row"}});
    // Without its latest row, that document is not shown, so the Jones folder has nothing to list.
    conn().exec(QStringLiteral("DELETE FROM tblVerLatest WHERE DocID = ?"), {gone});

    frmDocuShare& w = browser();
    QTreeWidgetItem* root = w.MirlTV->topLevelItem(0);
    EXPECT_EQ(frmDocuShare::keyOf(root), QStringLiteral("Root"));
    EXPECT_EQ(root->text(0), QStringLiteral("Mirl"));
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(frmDocuShare::keyOf(root->child(0)), QStringLiteral("F%1").arg(smith));
    // A folder's text joins field:=value pairs with " ^ "; a field without a value shows empty.
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("NAME:=Smith ^ COMPANY:=Acme"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("NAME:=Jones ^ COMPANY:="));

    // A second double-click gives the same children, so a reload replaces them rather than adding.
    // Only the latest of the lease chain is listed, sorted by text.
    for (int twice = 0; twice < 2; ++twice) {
        doubleClick(w, root->child(0));
        EXPECT_EQ(childTexts(root->child(0)),
                  (QStringList{"TITLE:=Deed ^ PAGES:=", "TITLE:=Lease v2 ^ PAGES:=4"}));
    }
    // Document keys are "D" and the document number; folder keys are "F" and the folder number.
    EXPECT_EQ(frmDocuShare::keyOf(root->child(0)->child(1)), QStringLiteral("D%1").arg(latest));
    EXPECT_EQ(frmDocuShare::keyOf(root->child(0)->child(0)), QStringLiteral("D%1").arg(other));

    // A folder with no latest documents shows a box and gets no children.
    prompt->answer(ui::vbOK, QStringLiteral("No documents available for this folder."));
    doubleClick(w, root->child(1));
    EXPECT_EQ(root->child(1)->childCount(), 0);

    // A document opens in the workspace.
    doubleClick(w, root->child(0)->child(1));
    // Opening a document makes its folder the current one.
    EXPECT_EQ(s().handover.CurrentMainID, smith);
    ASSERT_NE(loaded(), nullptr);

    // An empty store shows the root alone.
    conn().exec(QStringLiteral("DELETE FROM tblMain"));
    w.RetrieveFolders();
    EXPECT_EQ(w.MirlTV->topLevelItem(0)->childCount(), 0);
}

TEST(DsKeys, HandlesAndCollectionNumbersFromKeys) {
    using namespace docushare;
    // The handle is what follows "DSKEY", matched in any case.
    EXPECT_EQ(GetDSHandle(QStringLiteral("12DSKEYCollection-40")), QStringLiteral("Collection-40"));
    EXPECT_EQ(GetDSHandle(QStringLiteral("12dskeyDocument-4")), QStringLiteral("Document-4"));
    EXPECT_EQ(GetDSHandle(QStringLiteral("Server")), QStringLiteral("er"));
    // Collection numbers are 64-bit: 5000000000 exceeds 32 bits. Keys without "Collection-" give
    // no number.
    EXPECT_EQ(collectionNumber(QStringLiteral("7DSKEYCollection-5000000000")), 5000000000);
    EXPECT_FALSE(collectionNumber(QStringLiteral("Server")).has_value());
    EXPECT_FALSE(collectionNumber(QStringLiteral("7DSKEYDocument-5")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Db, DsBrowserTest, ::testing::Values(DbKind::SQLite), dbKindName);
// The local tree suite is registered through the database macro, not with a fixed SQLite list.
MIRL_DB_TEST_SUITE(DsLocalTreeTest);

} // namespace
} // namespace mirl::test
