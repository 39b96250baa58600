// The connector's windows: the log-in dialog and its rules, the transfer
// window's local tree, portal browsing, splitters and closing, and the
// folder title dialog.

#include "platform/db/Transaction.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TransferPanes.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/frmLogin.h"
#include "sharepoint/frmSP.h"
#include "sharepoint/frmSPCreate.h"
#include "tests/sharepoint/WindowFixture.h"
#include "tests/support/FakePeer.h"
#include "tests/support/LockScene.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace mirl;
using sharepoint::FakePortal;
using sharepoint::frmLogin;
using sharepoint::frmSP;
using sharepoint::frmSPCreate;
using settings::Hive;
using settings::Registry;

namespace mirl::test {
namespace {

const QString kSettingsKey = QStringLiteral("Software\\Mirl 2004\\SP");

// The user moves on to the next box.
void leave(QLineEdit* box) {
    user::press(box, Qt::Key_Tab);
}

// A double-click on the node.
void openNode(QTreeWidgetItem* node) {
    ASSERT_NE(node, nullptr);
    user::doubleClick(node->treeWidget(), node);
    ui::PeerTask::waitForAll();
}

// Drags a node of the local tree into the portal's list.
void dropOnList(frmSP& w, QTreeWidgetItem* node) {
    QWidget* to = w.ListView1->viewport();
    user::drag(w.SPTV->viewport(), user::centreOf(w.SPTV, w.SPTV->indexFromItem(node)), to,
               QPoint(to->width() / 2, to->height() - 4));
    ui::PeerTask::waitForAll();
}

// Drags the list's chosen entries, held at `row`, onto a node of the local
// tree, or below its nodes.
void dropOnLocal(frmSP& w, int row, QTreeWidgetItem* target) {
    QWidget* to = w.SPTV->viewport();
    const QPoint at = target ? user::centreOf(w.SPTV, w.SPTV->indexFromItem(target))
                             : QPoint(to->width() / 2, to->height() - 4);
    user::drag(w.ListView1->viewport(), user::centreOf(w.ListView1, w.ListView1->model()->index(row, 0)), to, at);
    ui::PeerTask::waitForAll();
}

class SPLoginTest : public SPWindowFixture {};
class SPWindowTest : public SPWindowFixture {};

TEST_P(SPLoginTest, OkRuleTrimmingAndRefusedLogIns) {
    qputenv("USERDOMAIN", "CORP");
    qputenv("USERNAME", "jdoe");
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kSettingsKey, QStringLiteral("SPLocation"), portal->location()));
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kSettingsKey, QStringLiteral("LoginUserSP"),
                              QStringLiteral("OLD\\user")));
    frmLogin login;
    login.show();
    EXPECT_EQ(login.txtUserName->text(), QStringLiteral("CORP\\jdoe"));
    EXPECT_EQ(login.txtServer->text(), portal->location());
    EXPECT_FALSE(login.cmdOK->isEnabled());

    // OK follows the password and address boxes; the user box alone does
    // not run the rule.
    user::type(login.txtPassword, QStringLiteral("x"));
    EXPECT_TRUE(login.cmdOK->isEnabled());
    user::type(login.txtServer, QString());
    EXPECT_FALSE(login.cmdOK->isEnabled());
    user::type(login.txtServer, QStringLiteral("  http://portal.test/sites/legal// "));
    EXPECT_TRUE(login.cmdOK->isEnabled());
    // Leaving a box: the user and the address are trimmed and the address
    // loses one final "/"; the password keeps its blanks.
    user::type(login.txtUserName, QString());
    EXPECT_EQ(login.txtServer->text(), QStringLiteral("http://portal.test/sites/legal/"));
    EXPECT_TRUE(login.cmdOK->isEnabled());
    user::type(login.txtPassword, QStringLiteral("xy"));
    EXPECT_FALSE(login.cmdOK->isEnabled());

    user::type(login.txtUserName, QStringLiteral("  CORP\\jdoe "));
    leave(login.txtUserName);
    EXPECT_EQ(login.txtUserName->text(), QStringLiteral("CORP\\jdoe"));
    EXPECT_EQ(sharepoint::module().LoginUserSP, QStringLiteral("CORP\\jdoe"));
    leave(login.txtServer);
    EXPECT_EQ(login.txtServer->text(), portal->location());
    user::type(login.txtPassword, QStringLiteral(" secret "));
    leave(login.txtPassword);
    EXPECT_EQ(login.txtPassword->text(), QStringLiteral(" secret "));

    // The address is plain http: the password would go unprotected, so the
    // user is warned first (No the default), and No sends nothing.
    prompt->answer(ui::vbNo, QStringLiteral("does not use https"));
    user::click(login.cmdOK);
    ui::PeerTask::waitForAll();
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_EQ(prompt->boxes().at(0).style & 0x300, ui::vbDefaultButton2);
    EXPECT_FALSE(portal->calls.contains(QStringLiteral("Open ") + portal->root()));
    EXPECT_TRUE(login.cmdOK->isEnabled());
    EXPECT_TRUE(login.cmdCancel->isEnabled());

    // A password with blanks is a password of its own.
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    prompt->answer(ui::vbOK, QStringLiteral("Permission denied."));
    user::click(login.cmdOK);
    ui::PeerTask::waitForAll();
    ASSERT_EQ(prompt->boxes().size(), 3);
    EXPECT_EQ(prompt->boxes().at(2).title, QStringLiteral("Login"));
    EXPECT_EQ(ui::iconOf(prompt->boxes().at(2).style), ui::vbExclamation);
    EXPECT_TRUE(login.isVisible());
    EXPECT_TRUE(login.cmdOK->isEnabled());
    EXPECT_TRUE(login.cmdCancel->isEnabled());
    EXPECT_EQ(login.txtPassword->text(), QStringLiteral(" secret "));
    EXPECT_EQ(sharepoint::module().LoginPasswordSP, QStringLiteral(" secret "));

    // Any other failure names the step.
    portal->setAccount(QStringLiteral("CORP\\jdoe"), QStringLiteral(" secret "));
    portal->force(FakePortal::Op::Open, sharepoint::portal::Failed);
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    prompt->answer(ui::vbOK, QStringLiteral("SPConnected: -2147467259 - "));
    user::click(login.cmdOK);
    ui::PeerTask::waitForAll();
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("SP_DLL"));
    EXPECT_TRUE(login.isVisible());
    // Cancel writes no settings.
    user::click(login.cmdCancel);
    EXPECT_EQ(login.result(), QDialog::Rejected);
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kSettingsKey, QStringLiteral("LoginUserSP")),
              QStringLiteral("OLD\\user"));
    qunsetenv("USERDOMAIN");
    qunsetenv("USERNAME");
}

// The WebDAV portal against a server of our own whose certificate does not
// verify: the log-in says so, with the reason, and stays open.
TEST_P(SPLoginTest, ACertificateThatDoesNotVerifyIsToldWithItsReason) {
    sharepoint::setPortalFactory({});
    FakeServer untrusted([](Peer& p) { p.startTls(); });
    frmLogin login;
    login.show();
    user::type(login.txtUserName, QStringLiteral("CORP\\jdoe"));
    user::type(login.txtServer, QStringLiteral("https://127.0.0.1:%1/sites/legal").arg(untrusted.port()));
    user::type(login.txtPassword, QStringLiteral("secret"));
    prompt->answer(ui::vbOK, QStringLiteral("SPConnected: -2147467259 - Open: The server's certificate is not trusted ("));
    user::click(login.cmdOK);
    ui::PeerTask::waitForAll();
    ASSERT_FALSE(prompt->pending());
    EXPECT_TRUE(prompt->boxes().last().text.contains(QLatin1String("SSL certificate problem")))
        << prompt->boxes().last().text.toStdString();
    EXPECT_TRUE(login.isVisible());
    EXPECT_TRUE(login.cmdOK->isEnabled());
    if (test::kMemoryMeasured) { EXPECT_LT(untrusted.peakRssGrowth(), 64 << 20); }
    std::printf("[ peak     ] a portal whose certificate does not verify: memory grew %.1f MB at most\n",
                double(untrusted.peakRssGrowth()) / (1 << 20));
}

TEST_P(SPLoginTest, LoggingInShowsTheTransferWindowAndItsClosingSavesTheSettings) {
    portal->addFolder(portal->root(), QStringLiteral("Cases"));
    frmLogin login;
    login.show();
    user::type(login.txtUserName, QStringLiteral("CORP\\jdoe"));
    user::type(login.txtServer, portal->location());
    user::type(login.txtPassword, QStringLiteral("secret"));
    QStringList seen;
    ScriptedModal modal;
    modal.then<frmSP>([&](frmSP& sp) {
        seen << (login.isVisible() ? QStringLiteral("login shown") : QStringLiteral("login closed"));
        seen << childTexts(sp.Treeview1->topLevelItem(0));
        EXPECT_FALSE(sharepoint::module().SPFolder) << "the first filling releases the folder";
        user::chooseMenu(sp.menuBar, {"File", "Close"});
    });
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    user::pressEnter(login.txtPassword);
    ui::PeerTask::waitForAll();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("login closed"), QStringLiteral("Cases")}));
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kSettingsKey, QStringLiteral("SPLocation")), portal->location());
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kSettingsKey, QStringLiteral("LoginUserSP")),
              QStringLiteral("CORP\\jdoe"));
    EXPECT_TRUE(portal->calls.contains(QStringLiteral("Open ") + portal->root()));
}

TEST_P(SPWindowTest, LocalTreeKeysCaptionsAndDocumentsOfAFolder) {
    const qint32 bare = addFolder();
    const qint32 bareDoc = addDocument(bare);
    {
        // Without user fields every caption is empty.
        auto w = openWindow();
        QTreeWidgetItem* root = w->SPTV->topLevelItem(0);
        ASSERT_TRUE(root);
        EXPECT_EQ(frmSP::keyOf(root), QStringLiteral("Root"));
        EXPECT_EQ(root->text(0), QStringLiteral("Mirl"));
        ASSERT_EQ(root->childCount(), 1);
        EXPECT_EQ(root->child(0)->text(0), QString());
        openNode(root->child(0));
        ASSERT_EQ(root->child(0)->childCount(), 1);
        EXPECT_EQ(frmSP::keyOf(root->child(0)->child(0)), QStringLiteral("D%1").arg(bareDoc));
        EXPECT_EQ(root->child(0)->child(0)->text(0), QString());
    }

    addFolderField(QStringLiteral("CASENO"), QStringLiteral("Integer"));
    addFolderField(QStringLiteral("YEAR"));
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder({{QStringLiteral("CASENO"), 1042}, {QStringLiteral("YEAR"), QStringLiteral("2003")}});
    const qint32 empty = addFolder({{QStringLiteral("CASENO"), 7}});
    const qint32 first = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Reply")}});
    const qint32 second = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Letter")}}, first);
    const qint32 other = addDocument(folder, {{QStringLiteral("TITLE"), QStringLiteral("Brief")}});

    auto w = openWindow();
    QTreeWidgetItem* root = w->SPTV->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(frmSP::keyOf(root->child(1)), QStringLiteral("F%1").arg(folder));
    EXPECT_EQ(childTexts(root), (QStringList{QStringLiteral("CASENO:= ^ YEAR:="),
                                             QStringLiteral("CASENO:=1042 ^ YEAR:=2003"),
                                             QStringLiteral("CASENO:=7 ^ YEAR:=")}));

    // Every row of the folder, older versions too, sorted by caption; a
    // second double-click lists them once.
    QTreeWidgetItem* node = root->child(1);
    for (int twice = 0; twice < 2; ++twice) {
        openNode(node);
    }
    EXPECT_EQ(childTexts(node), (QStringList{QStringLiteral("TITLE:=Brief"), QStringLiteral("TITLE:=Letter"),
                                             QStringLiteral("TITLE:=Reply")}));
    EXPECT_EQ(frmSP::keyOf(node->child(0)), QStringLiteral("D%1").arg(other));
    EXPECT_EQ(frmSP::keyOf(node->child(1)), QStringLiteral("D%1").arg(second));
    EXPECT_TRUE(node->isExpanded());
    EXPECT_FALSE(w->RefreshingLocal);
    EXPECT_EQ(w->LastTreeName, QStringLiteral("SPTV"));

    // Double-clicking the root or a document changes nothing; a folder
    // without documents says so.
    openNode(node->child(0));
    openNode(root);
    EXPECT_EQ(node->childCount(), 3);
    prompt->answer(ui::vbOK, QStringLiteral("No documents available for this folder."));
    openNode(frmSP::findNode(w->SPTV, QStringLiteral("F%1").arg(empty)));
    EXPECT_EQ(ui::iconOf(prompt->boxes().last().style), ui::vbInformation);
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(SPWindowTest, PortalFoldersAndTheirDocuments) {
    const QString root = portal->root();
    portal->addFolder(root, QStringLiteral("Zeta"));
    const QString beta = portal->addFolder(root, QStringLiteral("Beta"));
    portal->addFolder(root, QStringLiteral("alpha"));
    const QString named = portal->addFolder(root, QStringLiteral("SharePoint"));
    portal->addFolder(beta, QStringLiteral("Two"));
    portal->addFolder(beta, QStringLiteral("One"));
    portal->addDocument(root, QStringLiteral("a.tif"), "a", QStringLiteral("Alpha doc"), QStringLiteral("Ann"));
    portal->addDocument(root, QStringLiteral("b.doc"), "b");
    portal->addDocument(beta, QStringLiteral("c.pdf"), "c", QStringLiteral("Memo"), QStringLiteral("Bob"));

    auto w = openWindow();
    QTreeWidgetItem* top = w->Treeview1->topLevelItem(0);
    ASSERT_TRUE(top);
    EXPECT_EQ(frmSP::keyOf(top), QStringLiteral("Server"));
    EXPECT_EQ(top->text(0), QStringLiteral("SharePoint"));
    EXPECT_EQ(w->Treeview1->currentItem(), top);
    EXPECT_EQ(childTexts(top), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                            QStringLiteral("SharePoint"), QStringLiteral("Zeta")}));
    EXPECT_EQ(rowsOf(w->ListView1),
              (QStringList{QStringLiteral("Alpha doc | a.tif | Ann"), QStringLiteral(" | b.doc | ")}));
    EXPECT_EQ(w->GetSelNode(), root);
    EXPECT_FALSE(sharepoint::module().SPFolder);

    // A folder: its sub-folders in the portal's order, once however often
    // it is double-clicked; the list shows its documents.
    QTreeWidgetItem* betaNode = frmSP::findNode(w->Treeview1, beta);
    ASSERT_TRUE(betaNode);
    for (int twice = 0; twice < 2; ++twice) {
        openNode(betaNode);
    }
    EXPECT_EQ(childTexts(betaNode), (QStringList{QStringLiteral("Two"), QStringLiteral("One")}));
    EXPECT_EQ(rowsOf(w->ListView1), QStringList{QStringLiteral("Memo | c.pdf | Bob")});
    EXPECT_EQ(w->listedFolder(), beta);
    EXPECT_EQ(w->GetSelNode(), beta);
    EXPECT_EQ(w->LastTreeName, QStringLiteral("TreeView1"));

    // A folder named like the root is still a folder.
    user::click(w->Treeview1, frmSP::findNode(w->Treeview1, named));
    EXPECT_EQ(w->GetSelNode(), named);

    // A folder that cannot be opened: its old children go, the list stays.
    portal->force(FakePortal::Op::Open, sharepoint::portal::NotFound);
    prompt->answer(ui::vbOK, QStringLiteral("DispSubs: -2147217895 - "));
    openNode(betaNode);
    EXPECT_EQ(betaNode->childCount(), 0);
    EXPECT_EQ(rowsOf(w->ListView1), QStringList{QStringLiteral("Memo | c.pdf | Bob")});
    EXPECT_TRUE(w->Treeview1->isEnabled());
    EXPECT_FALSE(ui::isBusy());
    portal->clearForced();

    // The root rebuilds the whole tree from the portal.
    openNode(betaNode);
    portal->addFolder(root, QStringLiteral("Added"));
    openNode(w->Treeview1->topLevelItem(0));
    top = w->Treeview1->topLevelItem(0);
    EXPECT_EQ(w->Treeview1->topLevelItemCount(), 1);
    EXPECT_EQ(childTexts(top), (QStringList{QStringLiteral("Added"), QStringLiteral("alpha"), QStringLiteral("Beta"),
                                            QStringLiteral("SharePoint"), QStringLiteral("Zeta")}));
    EXPECT_EQ(frmSP::findNode(w->Treeview1, beta)->childCount(), 0);
    EXPECT_EQ(w->listedFolder(), root);
    EXPECT_FALSE(sharepoint::module().SPFolder);
}

TEST_P(SPWindowTest, SplittersSizeAndClosing) {
    auto w = openWindow();
    EXPECT_EQ(w->minimumSize(), QSize(480, 333));
    EXPECT_EQ(w->height(), 466);
    EXPECT_EQ(w->paneWidth(), 4800);
    EXPECT_FALSE(w->Picture2_MouseMove(-2801)) << "the left pane keeps 2000 twips";
    EXPECT_TRUE(w->Picture2_MouseMove(-2800));
    EXPECT_EQ(w->paneWidth(), 2000);
    const int width = w->width() * 15;
    EXPECT_FALSE(w->Picture2_MouseMove(width - 1199 - 2000));
    EXPECT_TRUE(w->Picture2_MouseMove(width - 1200 - 2000));
    EXPECT_TRUE(w->Picture2_MouseMove(2000 - w->paneWidth()));
    EXPECT_EQ(w->ListView1->x(), w->Picture2->x() + w->Picture2->width());
    const int room = w->Picture1->height() * 15;
    EXPECT_FALSE(w->Picture3_MouseMove(400 - w->hbarTop()));
    EXPECT_FALSE(w->Picture3_MouseMove(room - 1500 - w->hbarTop()));
    EXPECT_TRUE(w->Picture3_MouseMove(room - 1501 - w->hbarTop()));
    EXPECT_NEAR(w->SPTV->y(), w->Picture3->y() + w->Picture3->height() + 1, 1);

    // Only Close acts; closing saves the address and user and releases the
    // log-in's folder.
    EXPECT_EQ(w->mnuFile->actions().size(), 7);
    user::press(w->Treeview1, Qt::Key_F5);
    sharepoint::module().SPFolder = sharepoint::PortalFolder{};
    user::chooseMenu(w->menuBar, {"File", "Close"});
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(sharepoint::module().SPFolder);
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kSettingsKey, QStringLiteral("SPLocation")), portal->location());
}

TEST_P(SPWindowTest, DropsUploadThePressedNodeAndImportTheSelectedEntries) {
    addDocField(QStringLiteral("NAME"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder, {{QStringLiteral("NAME"), QStringLiteral("letter")}});
    addFileRow(doc, storeFile(folder, QStringLiteral("f0000001.doc"), "letter"));
    const QString cases = portal->addFolder(portal->root(), QStringLiteral("Cases"));
    const QString other = portal->addFolder(portal->root(), QStringLiteral("Other"));
    portal->addDocument(cases, QStringLiteral("memo.pdf"), "memo", QStringLiteral("Memo"));
    portal->addDocument(cases, QStringLiteral("note.txt"), "note");
    auto w = openWindow();

    // The local root dropped on the list does nothing (and says nothing).
    dropOnList(*w, w->SPTV->topLevelItem(0));
    EXPECT_EQ(portal->childrenOf(cases).size(), 2);

    // A document goes to the selected portal folder, which is shown again.
    openNode(frmSP::findNode(w->Treeview1, cases));
    QTreeWidgetItem* folderNode = frmSP::findNode(w->SPTV, QStringLiteral("F%1").arg(folder));
    openNode(folderNode);
    dropOnList(*w, frmSP::findNode(w->SPTV, QStringLiteral("D%1").arg(doc)));
    const QString uploaded = cases + QStringLiteral("/f0000001.doc");
    ASSERT_TRUE(portal->entry(uploaded));
    EXPECT_EQ(portal->entry(uploaded)->content, QByteArray("letter"));
    EXPECT_EQ(portal->entry(uploaded)->author, QStringLiteral("jdoe"));
    EXPECT_EQ(rowsOf(w->ListView1).size(), 3);
    EXPECT_EQ(w->listedFolder(), cases);

    // A folder: the title dialog names the selected portal folder, and the
    // new folder takes the folder's documents.
    QStringList asked;
    ScriptedModal modal;
    modal.then<frmSPCreate>([&](frmSPCreate& create) {
        asked << create.Label2->text();
        user::type(create.txtTitle, QStringLiteral("Case 1042"));
        user::click(create.cmdCreate);
    });
    dropOnList(*w, folderNode);
    EXPECT_EQ(asked, QStringList{cases});
    ASSERT_TRUE(portal->entry(cases + QStringLiteral("/Case 1042/f0000001.doc")));
    EXPECT_FALSE(ui::isBusy());

    // The list's selected entries go to the local folder dropped on, read
    // from the folder the list shows although another one is selected now.
    user::click(w->Treeview1, frmSP::findNode(w->Treeview1, other));
    const int before = conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt();
    int held = -1;
    for (int i = 0; i < w->ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* entry = w->ListView1->topLevelItem(i);
        if (entry->text(1) != QLatin1String("memo.pdf") && entry->text(1) != QLatin1String("note.txt")) continue;
        user::click(w->ListView1, w->ListView1->indexFromItem(entry), held < 0 ? Qt::NoModifier : Qt::ControlModifier);
        held = i;
    }
    dropOnLocal(*w, held, frmSP::findNode(w->SPTV, QStringLiteral("D%1").arg(doc)));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments WHERE MainID = ?"), {folder}).toInt(),
              3);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(), before + 2);
    // The local tree was built again, the progress put away.
    folderNode = frmSP::findNode(w->SPTV, QStringLiteral("F%1").arg(folder));
    ASSERT_TRUE(folderNode);
    EXPECT_EQ(folderNode->childCount(), 0);
    EXPECT_FALSE(w->ProgressBar1->isVisible());
    EXPECT_EQ(w->panel(3)->text(), QString());
    // Dropping on the local root or on nothing imports nothing.
    dropOnLocal(*w, held, w->SPTV->topLevelItem(0));
    dropOnLocal(*w, held, nullptr);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(), before + 2);
    EXPECT_FALSE(ui::isBusy());
}

// An import the portal holds in the middle, as a slow server would: the
// window answers meanwhile, and closing it drops the import with nothing
// written.
TEST_P(SPWindowTest, AHeldImportLeavesTheWindowAnsweringAndClosingDropsIt) {
    const qint32 folder = addFolder();
    portal->addDocument(portal->root(), QStringLiteral("memo.pdf"), "memo", QStringLiteral("Memo"));
    auto w = openWindow();
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 1);
    user::click(w->ListView1, w->ListView1->topLevelItem(0));
    portal->downloads.close();
    QWidget* to = w->SPTV->viewport();
    user::drag(w->ListView1->viewport(), user::centreOf(w->ListView1, w->ListView1->model()->index(0, 0)), to,
               user::centreOf(w->SPTV, w->SPTV->indexFromItem(frmSP::findNode(w->SPTV, QStringLiteral("F%1").arg(folder)))));
    ASSERT_TRUE(portal->downloads.waitForArrival());

    // A click is answered at once; the bar shows the import.
    QTreeWidgetItem* root = w->SPTV->topLevelItem(0);
    user::click(w->SPTV, root);
    EXPECT_EQ(w->SPTV->currentItem(), root);
    EXPECT_TRUE(w->ProgressBar1->isVisible());

    user::chooseMenu(w->menuBar, {"File", "Close"});
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(portal->downloads.waitForCancelled(1));
    portal->downloads.open();
    QThreadPool::globalInstance()->waitForDone();
    ui::PeerTask::waitForAll();
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(), 0);
    EXPECT_FALSE(ui::isBusy());
}

// Another station changes the documents while portal documents are
// dropped on a local folder: after a moment the window says what it waits
// for, keeps painting and takes no other command; the document is imported
// once the other lets go; Cancel, or the bound, imports nothing and ends
// the drop (the bound in its box).
TEST_P(SPWindowTest, AnImportWaitsInSightForAnotherStationsChange) {
    const qint32 folder = addFolder();
    portal->addDocument(portal->root(), QStringLiteral("memo.pdf"), "memo", QStringLiteral("Memo"));
    auto w = openWindow();
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 1);
    user::click(w->ListView1, w->ListView1->topLevelItem(0));
    const auto documents = [&] {
        return conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt();
    };
    for (const auto& way : LockScene::kEveryWay) {
        SCOPED_TRACE(way.name);
        const bool letGo = way.end == LockScene::End::LetGo;
        {
            LockScene scene(connectionString(), QStringLiteral("tblDocuments"));
            if (way.end == LockScene::End::Bound)
                prompt->answer(ui::vbOK, (isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite")) +
                                             QStringLiteral(" - -2147467259 - ") + db::kDatabaseBusy);
            dropOnLocal(*w, 0, frmSP::findNode(w->SPTV, QStringLiteral("F%1").arg(folder)));
            scene.sitOut(way.end, letGo ? QStringLiteral("portal-import-wait") : QString());
        }
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(documents(), letGo ? 1 : 0);
        EXPECT_FALSE(w->ProgressBar1->isVisible());
        EXPECT_FALSE(ui::isBusy());
    }
}

TEST_P(SPWindowTest, FolderTitleDialog) {
    frmSPCreate d;
    d.Label2->setText(portal->root());
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("SharePoint Folder Title"));
    EXPECT_FALSE(d.cmdCreate->isEnabled());
    user::type(d.txtTitle, QStringLiteral("   "));
    EXPECT_TRUE(d.cmdCreate->isEnabled());
    // Enter, while the blanks are still in the box.
    prompt->answer(ui::vbOK, QStringLiteral("Please enter a Title!"));
    user::pressEnter(d.txtTitle);
    ASSERT_FALSE(prompt->pending());
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Title"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.SPCreateCancelled) << "closing now still cancels";
    user::type(d.txtTitle, QStringLiteral(" Case 1042 "));
    leave(d.txtTitle);
    EXPECT_EQ(d.txtTitle->text(), QStringLiteral("Case 1042"));
    user::click(d.cmdCreate);
    EXPECT_FALSE(d.SPCreateCancelled);
    EXPECT_EQ(d.SPNewName, QStringLiteral("Case 1042"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_P(SPWindowTest, TextsFit) {
    portal->addFolder(portal->root(), QStringLiteral("Cases"));
    portal->addDocument(portal->root(), QStringLiteral("Engagement letter.doc"), "x",
                        QStringLiteral("Engagement letter"), QStringLiteral("jdoe"));
    addFolderField(QStringLiteral("CASENO"));
    addFolder({{QStringLiteral("CASENO"), QStringLiteral("1042")}});
    expectTextsFit([&] {
        logIn();
        return new frmSP;
    });
    expectTextsFit([] { return new frmLogin; });
    expectTextsFit([&] {
        auto* d = new frmSPCreate;
        d->Label2->setText(portal->root() + QStringLiteral("/Cases"));
        return d;
    });
}

INSTANTIATE_TEST_SUITE_P(Db, SPLoginTest, ::testing::Values(DbKind::SQLite), dbKindName);
MIRL_DB_TEST_SUITE(SPWindowTest);

} // namespace
} // namespace mirl::test
