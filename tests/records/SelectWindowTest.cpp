// The "Select" tree window on both database kinds, opened through the main
// window as the user opens it: what it lists, opening in the workspace,
// deletes, and moves by drag and drop.

#include "core/Outcome.h"
#include "core/StepSeam.h"
#include "core/records/DocumentWriter.h"
#include "core/records/FolderCascade.h"
#include "core/store/SiteTrees.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Busy.h"
#include "records/RegisterWindows.h"
#include "records/frmSelect.h"
#include "tests/support/LeftFiles.h"
#include "tests/support/LockScene.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Edition.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/frmMainQV.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>

#include <optional>
#include <string>

using namespace mirl;
using records::frmSelect;
namespace user = test::user;

namespace {

// Runs on both database kinds through MIRL_DB_TEST_SUITE. Each test's workspace has one folder
// field CLIENT and one document field TITLE, which is why node texts read "CLIENT:=..." and
// "TITLE:=...".
class SelectTest : public test::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // The Select window must be registered before tree() asks the main window to load it
        // through SelectDocs.
        records::registerWindows(registry);
        addFolderField(QStringLiteral("CLIENT"));
        addDocField(QStringLiteral("TITLE"));
    }
    void TearDown() override {
        // Clears any step hook first, so a throwing hook a test installed cannot fire while the
        // window unloads or the base fixture tears down.
        core::seam::setStepHook({});
        // A skipped test returned from SetUp early and loaded no window to unload.
        if (!IsSkipped()) main().UnloadWindow(QStringLiteral("frmSelect"));
        WorkspaceTest::TearDown();
    }

    // Loads the window only when it is not loaded yet. Repeated calls therefore return the same
    // window, with the folders it has opened still open.
    frmSelect& tree() {
        if (!main().loadedWindow(QStringLiteral("frmSelect"))) main().SelectDocs();
        auto* w = qobject_cast<frmSelect*>(main().loadedWindow(QStringLiteral("frmSelect")));
        EXPECT_NE(w, nullptr);
        return *w;
    }
    // Writes the folder row with a chosen MainID, so a test can predict keys such as "F26" and
    // ordering by number.
    qint32 folderNumbered(qint32 mainID, const QString& client) {
        conn().exec(QStringLiteral("INSERT INTO tblMain (MainID, \"CLIENT\") VALUES (?, ?)"), {mainID, client});
        return mainID;
    }
    // Records a failure naming the missing key but still returns null, so callers see the failure
    // together with the key.
    QTreeWidgetItem* nodeOf(const QString& key) {
        QTreeWidgetItem* n = tree().node(key);
        EXPECT_NE(n, nullptr) << key.toStdString();
        return n;
    }
    // The user brings the tree up (the workspace may cover it) first.
    void raiseTree() {
        main().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(tree().parentWidget()));
    }
    void press(const QString& key) {
        raiseTree();
        // Raising first matters because the click must reach the tree's own widget, not the
        // workspace window above it.
        user::click(tree().TreeView1, nodeOf(key));
    }
    // A double-click on the node.
    void openFolder(const QString& key) {
        raiseTree();
        user::doubleClick(tree().TreeView1, nodeOf(key));
    }
    // Chooses a row of the tree's own menu, opened on the node.
    void chooseOn(const QString& key, const QStringList& rows) {
        QTreeWidgetItem* n = nodeOf(key);
        user::chooseInPopup([&] { user::rightClick(tree().TreeView1, n); }, rows);
    }
    // Keys of the node's direct children in tree order. An absent node gives an empty list, which
    // tests read as "not listed".
    QStringList childKeys(const QString& key) {
        QStringList out;
        if (QTreeWidgetItem* n = tree().node(key))
            for (int i = 0; i < n->childCount(); ++i)
                out << frmSelect::keyOf(n->child(i));
        return out;
    }
    QStringList childTexts(const QString& key) {
        QStringList out;
        if (QTreeWidgetItem* n = tree().node(key))
            for (int i = 0; i < n->childCount(); ++i)
                out << n->child(i)->text(0);
        return out;
    }
    // Drags the node of `from` onto the node of `onto`.
    void drag(const QString& from, const QString& onto) {
        test::user::drag(tree().TreeView1, tree().node(from), tree().TreeView1, tree().node(onto));
        // The move runs once the drag has ended.
        QCoreApplication::processEvents();
    }
    // A chain of three versions in `mainID`, each with a page file; the
    // versions' numbers, oldest first.
    QList<qint32> threeVersions(qint32 mainID, const QString& title) {
        // v2 and v3 both name v1 as the chain they join, so the three form one chain with v1
        // oldest. Their files are title_1.tif to title_3.tif in the folder's store.
        QList<qint32> v;
        v << addDocument(mainID, {{"TITLE", title + " v1"}});
        v << addDocument(mainID, {{"TITLE", title + " v2"}}, v[0]);
        v << addDocument(mainID, {{"TITLE", title + " v3"}}, v[0]);
        for (int i = 0; i < 3; ++i)
            addFileRow(v[i], storeTiff(mainID, QStringLiteral("%1_%2.tif").arg(title).arg(i + 1)));
        return v;
    }
    int count(const QString& sql, const QVariantList& values = {}) {
        return conn().scalar(sql, values).toInt();
    }
};

TEST_P(SelectTest, ListsFoldersAndOnOpeningTheCurrentDocumentsSorted) {
    folderNumbered(26, QStringLiteral("Acme"));
    const qint32 archived = folderNumbered(27, QStringLiteral("Old"));
    const qint32 kept = folderNumbered(28, QString());
    // Folder 27 is marked archived (Arch 1) and must not be listed. Folder 28 has an Arch row of 0
    // and an empty CLIENT, so it is listed as "CLIENT:=".
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, 0, 1)"), {archived});
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, 0, 0)"), {kept});
    addDocumentNumbered(1043, 26, {{"TITLE", "gamma"}});
    addDocumentNumbered(1044, 26, {{"TITLE", "alpha"}});
    const qint32 old = addDocumentNumbered(1045, 26, {{"TITLE", "beta old"}});
    // 1046 continues the chain of 1045, so only the newer "Beta" is listed and "beta old" is not.
    addDocumentNumbered(1046, 26, {{"TITLE", "Beta"}}, old);
    const qint32 expired = addDocumentNumbered(1047, 26, {{"TITLE", "expired"}});
    const qint32 tomorrow = addDocumentNumbered(1048, 26, {{"TITLE", "Zeta"}});
    // The expiry goes through the dialect's date form so the same insert works on both database
    // kinds.
    const auto expiry = [&](qint32 doc, const QDate& day) {
        conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (26, ?, ?, 0)"),
                    {doc, conn().dialect().dateValue(QDateTime(day, QTime(15, 30)))});
    };
    // The document expiring today at 15:30 is not listed, while the one expiring tomorrow is
    // listed.
    expiry(expired, QDate::currentDate());
    expiry(tomorrow, QDate::currentDate().addDays(1));

    frmSelect& t = tree();
    EXPECT_EQ(t.windowTitle(), QStringLiteral("Select"));
    QTreeWidgetItem* root = t.node(records::kRootKey);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("Folders"));
    EXPECT_TRUE(root->isExpanded());
    // Only the roots' unarchived folders are listed, in MainID order: 26, then 28.
    EXPECT_EQ(childKeys(records::kRootKey), (QStringList{"F26", "F28"}));
    EXPECT_EQ(childTexts(records::kRootKey), (QStringList{"CLIENT:=Acme", "CLIENT:="}));
    EXPECT_TRUE(childKeys("F26").isEmpty()) << "documents load when the folder is opened";

    openFolder(QStringLiteral("F26"));
    // Documents come sorted by title without case (alpha, Beta, gamma, Zeta), not by DocID.
    EXPECT_EQ(childKeys("F26"), (QStringList{"D1044", "D1046", "D1043", "D1048"}));
    EXPECT_EQ(childTexts("F26"), (QStringList{"TITLE:=alpha", "TITLE:=Beta", "TITLE:=gamma", "TITLE:=Zeta"}));
    EXPECT_TRUE(t.node("F26")->isExpanded());
    // Opening again lists the same nodes, not twice.
    openFolder(QStringLiteral("F26"));
    EXPECT_EQ(childKeys("F26").size(), 4);
    // A folder without documents stays without children.
    openFolder(QStringLiteral("F28"));
    EXPECT_TRUE(childKeys("F28").isEmpty());
    // An empty folder is not left expanded after the double-click.
    EXPECT_FALSE(t.node("F28")->isExpanded());
}

TEST_P(SelectTest, TheTreeFollowsWhatTheWorkspaceChanges) {
    const qint32 acme = addFolder({{"CLIENT", "Acme"}});
    const qint32 zeta = addFolder({{"CLIENT", "Zeta"}});
    const QString acmeKey = records::folderKey(acme);
    const QString alpha = records::documentKey(addDocument(acme, {{"TITLE", "alpha"}}));
    frmSelect& t = tree();
    openFolder(acmeKey);
    ASSERT_EQ(childTexts(acmeKey), QStringList{"TITLE:=alpha"});

    // A new folder, entered in the workspace: listed by its number.
    workspace::frmMainQV& w = open();
    // Text1 index 2 is the CLIENT field of the workspace form; cmdAdd then cmdUpdate enters a new
    // folder.
    ASSERT_TRUE(test::user::click(test::child<QPushButton>(w, "cmdAdd")));
    ASSERT_TRUE(test::user::type(test::child<QLineEdit>(w, "Text1", 2), QStringLiteral("Brown")));
    ASSERT_TRUE(test::user::click(test::child<QPushButton>(w, "cmdUpdate")));
    const qint32 added = s().handover.CurrentMainID;
    // The new folder's number, read from the session handover, must follow the earlier folders.
    ASSERT_GT(added, zeta);
    QCoreApplication::processEvents();
    // The new folder is appended after Zeta rather than sorted among the folders by name.
    EXPECT_EQ(childTexts(records::kRootKey), (QStringList{"CLIENT:=Acme", "CLIENT:=Zeta", "CLIENT:=Brown"}));
    EXPECT_NE(t.node(records::folderKey(added)), nullptr);

    // A folder changed there: its node reads the new value.
    open(acme);
    // Puts the workspace in read-only view, so the first cmdUpdate press switches it to editing
    // and the second saves.
    static_cast<core::WorkspaceView&>(w).showFolderReadOnly();
    ASSERT_TRUE(test::user::click(test::child<QPushButton>(w, "cmdUpdate")));
    ASSERT_TRUE(test::user::type(test::child<QLineEdit>(w, "Text1", 2), QStringLiteral("Acme Ltd")));
    ASSERT_TRUE(test::user::click(test::child<QPushButton>(w, "cmdUpdate")));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.node(acmeKey)->text(0), QStringLiteral("CLIENT:=Acme Ltd"));

    // A document added to a folder the tree has open; the node selected stays.
    press(alpha);
    core::NewDocument doc;
    doc.mainID = acme;
    doc.fields = {{QStringLiteral("TITLE"), QStringLiteral("beta")}};
    // The document is written straight through the core, not through a window; the tree must still
    // add it once events run.
    core::writeDocument(conn(), store, doc);
    QCoreApplication::processEvents();
    EXPECT_EQ(childTexts(acmeKey), (QStringList{"TITLE:=alpha", "TITLE:=beta"}));
    // Adding a child must not move the selection off the node the user pressed.
    EXPECT_EQ(frmSelect::keyOf(t.selectedNode()), alpha);

    // A folder deleted there goes from the tree.
    main().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w.parentWidget()));
    prompt->answer(ui::vbYes, QStringLiteral("Delete the current folder?"));
    ASSERT_TRUE(test::user::click(test::child<QPushButton>(w, "cmdDelete")));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.node(acmeKey), nullptr);
    EXPECT_EQ(childTexts(records::kRootKey), (QStringList{"CLIENT:=Zeta", "CLIENT:=Brown"}));
}

TEST_P(SelectTest, ManyFoldersAreListedAPartAtATimeWhileTheWindowIsInUse) {
    // 500 folders more than the first part can hold. They are generated as one row per MainID from
    // 1 to total, with generate_series on PostgreSQL or a recursive CTE otherwise.
    const int total = frmSelect::kFoldersAtOnce + 500;
    const QString numbers =
        isPostgres() ? QStringLiteral("generate_series(1, %1) AS g(i)").arg(total)
                     : QStringLiteral("(WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %1) "
                                      "SELECT i FROM g) AS g")
                           .arg(total);
    conn().exec(QStringLiteral("INSERT INTO tblMain (MainID, \"CLIENT\") SELECT i, 'c' || i FROM ") + numbers);
    // Folder total-1 is archived, so total-1 folders are listed in the end: F(total) is present
    // and F(total-1) is absent.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, 0, 1)"), {total - 1});

    frmSelect& t = tree();
    // The first part holds exactly kFoldersAtOnce folders, and the tree stays enabled while the
    // rest is pending.
    EXPECT_EQ(t.node(records::kRootKey)->childCount(), frmSelect::kFoldersAtOnce);
    EXPECT_TRUE(t.foldersPending());
    EXPECT_TRUE(t.TreeView1->isEnabled());
    // The rest arrives from the event loop, one part per turn.
    for (int turn = 0; turn < 5 && t.foldersPending(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(t.foldersPending());
    EXPECT_EQ(t.node(records::kRootKey)->childCount(), total - 1);
    EXPECT_NE(t.node(QStringLiteral("F%1").arg(total)), nullptr);
    EXPECT_EQ(t.node(QStringLiteral("F%1").arg(total - 1)), nullptr);
}

TEST_P(SelectTest, OpensAFolderAndADocumentInTheWorkspace) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    addDocument(folder, {{"TITLE", "first"}});
    const qint32 second = addDocument(folder, {{"TITLE", "second"}});
    tree();

    // Folders > View Folder opens the folder in the workspace read-only, so its update button
    // reads "Edit" and both documents are loaded.
    chooseOn(QStringLiteral("F%1").arg(folder), {"Folders", "View Folder"});
    workspace::frmMainQV* ws = loaded();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(s().handover.CurrentMainID, folder);
    EXPECT_EQ(test::child<QPushButton>(ws, "cmdUpdate")->text(), QStringLiteral("Edit"));
    EXPECT_EQ(ws->model().docs().count(), 2);

    // A document node opens its own folder with that document current.
    openFolder(QStringLiteral("F%1").arg(folder));
    // Resetting the current folder makes the next check show that the document node, not the
    // earlier view, set it.
    s().handover.CurrentMainID = 0;
    openFolder(QStringLiteral("D%1").arg(second));
    ws = loaded();
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(s().handover.CurrentMainID, folder);
    ASSERT_TRUE(ws->model().docs().hasCurrentRow());
    // The first column of the workspace's current document row holds the DocID.
    EXPECT_EQ(ws->model().docs().value(0).toInt(), second);
    EXPECT_EQ(test::child<QPushButton>(ws, "cmdUpdate")->text(), QStringLiteral("Edit"));
}

TEST_P(SelectTest, MenuEntriesFollowThePressedNodeAndTheEdition) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const qint32 doc = addDocument(folder, {{"TITLE", "first"}});
    // The user is not an administrator and has no delete right, but may add, so delete entries
    // must stay disabled.
    s().rights.PermAdmin = false;
    s().rights.PermAdd = true;
    frmSelect& t = tree();
    // At opening: only the folder entries that need no node.
    EXPECT_TRUE(t.mnuAdd->isEnabled());
    EXPECT_FALSE(t.mnuEdit->isEnabled());
    EXPECT_FALSE(t.mnuDeleteDoc->isEnabled());

    openFolder(QStringLiteral("F%1").arg(folder));
    press(QStringLiteral("D%1").arg(doc));
    EXPECT_TRUE(t.mnuDocs->isEnabled());
    EXPECT_TRUE(t.mnuAddDoc->isEnabled());
    EXPECT_TRUE(t.mnuEditDoc->isEnabled());
    EXPECT_FALSE(t.mnuDeleteDoc->isEnabled());
    EXPECT_FALSE(t.mnuFolders->isEnabled());
    EXPECT_FALSE(t.mnuClose->isEnabled());

    // Even an administrator on the root gets no adding, deleting or refreshing entries in the
    // Viewer edition.
    windowhost::setEdition(windowhost::Edition::Viewer);
    s().rights.PermAdmin = true;
    press(records::kRootKey);
    EXPECT_TRUE(t.mnuFolders->isEnabled());
    for (QAction* a : {t.mnuAdd, t.mnuDelete, t.mnuRefresh, t.mnuAddDoc, t.mnuDeleteDoc})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_P(SelectTest, DeletingTheLatestVersionListsTheOneBefore) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const QList<qint32> v = threeVersions(folder, QStringLiteral("deed"));
    // Deletions are logged but additions are not. The user deletes as a member of the owning group
    // rather than as an administrator, through the tblOwner row.
    s().rights.LogEnabled = true;
    s().rights.LogAdd = false;
    s().rights.LogDel = true;
    s().rights.PermAdmin = false;
    s().rights.PermDel = true;
    conn().exec(QStringLiteral("INSERT INTO tblOwner (GrpID, MainID) VALUES (?, ?)"), {s().rights.UserGrpID, folder});
    const QString latestFile = store + conn().scalar("SELECT ImagePath FROM tblDocPath WHERE DocID = ?", {v[2]}).toString();
    ASSERT_TRUE(QFile::exists(latestFile));

    frmSelect& t = tree();
    openFolder(QStringLiteral("F%1").arg(folder));
    press(QStringLiteral("D%1").arg(v[2]));
    prompt->answer(ui::vbYes, QStringLiteral("Delete TITLE:=deed v3? Are you sure?"));
    // The Delete key on the pressed v3 node asks the scripted question. The Yes removes its rows
    // and file, and v2 becomes the chain's latest in tblVerLatest.
    user::press(t.TreeView1, Qt::Key_Delete);

    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE DocID = ?", {v[2]}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tblVer WHERE DocID = ?", {v[2]}), 0);
    EXPECT_EQ(count("SELECT DocID FROM tblVerLatest WHERE VerDocID = ?", {v[0]}), v[1]);
    EXPECT_FALSE(QFile::exists(latestFile));
    // Only a chain's latest version is listed, so the folder now shows v2 alone.
    EXPECT_EQ(childKeys(QStringLiteral("F%1").arg(folder)), QStringList{QStringLiteral("D%1").arg(v[1])});
    EXPECT_EQ(count("SELECT count(*) FROM tblHistory WHERE Funct = 'Desktop Client - Delete Document' AND DocID = ?",
                    {v[2]}),
              1);

    // Without the delete right the key does nothing.
    s().rights.PermDel = false;
    press(QStringLiteral("D%1").arg(v[1]));
    user::press(t.TreeView1, Qt::Key_Delete);
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE DocID = ?", {v[1]}), 1);
}

// A document's file that its deletion could not reach is named in one box
// after the deletion, with why; the row goes all the same.
TEST_P(SelectTest, DeletingADocumentNamesTheFileItLeaves) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const QList<qint32> v = threeVersions(folder, QStringLiteral("deed"));
    const QString latestFile =
        store + conn().scalar("SELECT ImagePath FROM tblDocPath WHERE DocID = ?", {v[2]}).toString();
    openFolder(QStringLiteral("F%1").arg(folder));
    // The helper watches the folder's store across the deletion's commit. The expected box is
    // built by its box() from the left file's line, and keptAt gives where that file is found
    // afterwards.
    test::FolderGoneAfterCommit gone(store + core::storeFolderName(folder));
    prompt->answer(ui::vbYes, QStringLiteral("Delete TITLE:=deed v3? Are you sure?"));
    prompt->answer(ui::vbOK, QStringLiteral("Deleted, but these files were left where they are"));
    chooseOn(QStringLiteral("D%1").arg(v[2]), {"Documents", "Delete Document"});
    // Both scripted answers were used: the question and the one box that names the left file.
    EXPECT_FALSE(prompt->pending());
    ASSERT_TRUE(gone.swapped());
    EXPECT_EQ(prompt->boxes().last().text, test::FolderGoneAfterCommit::box({gone.line(latestFile)}));
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE DocID = ?", {v[2]}), 0);
    EXPECT_TRUE(QFile::exists(gone.keptAt(latestFile)));
    EXPECT_EQ(childKeys(QStringLiteral("F%1").arg(folder)), QStringList{QStringLiteral("D%1").arg(v[1])});
}

// Another station changes the documents or folders while one is deleted
// from the tree: after a moment the window says what it waits for, keeps
// painting and takes no other command; the deletion goes through once the
// other lets go; Cancel, or the bound, deletes nothing and keeps the node.
TEST_P(SelectTest, ADeletionFromTheTreeWaitsInSightForAnotherStationsChange) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const QList<qint32> v = threeVersions(folder, QStringLiteral("deed"));
    tree();
    openFolder(QStringLiteral("F%1").arg(folder));
    // The busy error text that a bound's box ends with; each road prefixes it with its own source.
    const QString busy = QStringLiteral("-2147467259 - ") + db::kDatabaseBusy;
    const struct Road {
        const char* name;
        QString key; // the node deleted
        const char* table;
        QString question;
        QString bound;
        QStringList rows;
        std::function<bool()> done;
    } roads[] = {
        {"tree-document-deletion",
         QStringLiteral("D%1").arg(v[2]),
         "tblDocuments",
         QStringLiteral("Delete TITLE:=deed v3? Are you sure?"),
         (isPostgres() ? QStringLiteral("ODBC - ") : QStringLiteral("SQLite - ")) + busy,
         {"Documents", "Delete Document"},
         [&] { return count("SELECT count(*) FROM tblDocuments WHERE DocID = ?", {v[2]}) == 0; }},
        {"tree-folder-deletion",
         QStringLiteral("F%1").arg(folder),
         "tblMain",
         QStringLiteral("Delete CLIENT:=Acme? Are you sure?"),
         QStringLiteral("DeleteFolder:  - ") + busy,
         {"Folders", "Delete Folder"},
         [&] { return count("SELECT count(*) FROM tblMain WHERE MainID = ?", {folder}) == 0; }},
    };
    // Optional because the scene is built inside the Yes answer's callback, while the question is
    // open. It is reset after each way, so each run starts without another station's lock.
    std::optional<test::LockScene> scene;
    for (const Road& road : roads)
        for (const auto& way : test::LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == test::LockScene::End::LetGo;
            // Starting the scene at the question puts the other station's change on the road's
            // table before the deletion runs.
            prompt->answer(ui::vbYes, road.question,
                           [&] { scene.emplace(connectionString(), QString::fromLatin1(road.table)); });
            // Only a run that ends at the bound expects a second box, carrying the road's busy
            // message.
            if (way.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, road.bound);
            chooseOn(road.key, road.rows);
            ASSERT_TRUE(scene);
            // Only a run that ends with the other station letting go passes a name, built from the
            // road.
            scene->sitOut(way.end,
                          letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            scene.reset();
            EXPECT_FALSE(prompt->pending());
            // A deletion goes through exactly when the other station let go. Cancel and the bound
            // keep both the row and the node.
            EXPECT_EQ(road.done(), letGo);
            EXPECT_EQ(tree().node(road.key) == nullptr, letGo);
            EXPECT_FALSE(ui::isBusy());
        }
}

// Another station changes the documents while a drag moves two of them:
// the move waits in sight; once the other lets go both move; Cancel, or the
// bound, moves none and the tree shows both where they stayed.
TEST_P(SelectTest, AMoveWaitsInSightForAnotherStationsChange) {
    const qint32 from = addFolder({{"CLIENT", "From"}});
    const qint32 to = addFolder({{"CLIENT", "To"}});
    addDocument(from, {{"TITLE", "deed"}});
    addDocument(from, {{"TITLE", "lease"}});
    const QString fromKey = QStringLiteral("F%1").arg(from), toKey = QStringLiteral("F%1").arg(to);
    frmSelect& t = tree();
    openFolder(toKey);
    openFolder(fromKey);
    std::optional<test::LockScene> scene;
    for (const auto& way : test::LockScene::kEveryWay) {
        SCOPED_TRACE(way.name);
        const bool letGo = way.end == test::LockScene::End::LetGo;
        // The question is matched by its opening words; the scene takes tblDocuments before the
        // move starts.
        prompt->answer(ui::vbYes, QStringLiteral("Do you want to move document(s)"),
                       [&] { scene.emplace(connectionString(), QStringLiteral("tblDocuments")); });
        if (way.end == test::LockScene::End::Bound)
            prompt->answer(ui::vbOK, QStringLiteral("RNodes: -2147467259 - ") + db::kDatabaseBusy);
        // Dragging the From folder onto To moves both its documents.
        drag(fromKey, toKey);
        ASSERT_TRUE(scene);
        scene->sitOut(way.end, letGo ? QStringLiteral("tree-move-wait") : QString());
        scene.reset();
        EXPECT_FALSE(prompt->pending());
        // The move is all or nothing: two documents in To after letting go, otherwise none, and
        // From's node still lists both.
        EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE MainID = ?", {to}), letGo ? 2 : 0);
        EXPECT_EQ(childKeys(toKey).size(), letGo ? 2 : 0);
        EXPECT_EQ(childKeys(fromKey).size(), letGo ? 0 : 2);
        EXPECT_TRUE(t.TreeView1->isEnabled());
        EXPECT_FALSE(t.ProgressBar1->isVisible());
        EXPECT_FALSE(ui::isBusy());
    }
}

TEST_P(SelectTest, FolderDeleteChecksTheOwnerThenRemovesEverything) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const QList<qint32> v = threeVersions(folder, QStringLiteral("deed"));
    s().rights.PermAdmin = false;
    s().rights.PermDel = true;
    frmSelect& t = tree();
    const QString key = QStringLiteral("F%1").arg(folder);
    // Not an administrator and not in the owning group, so the delete right alone gives "Access is
    // denied." and no question.
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied."));
    chooseOn(key, {"Folders", "Delete Folder"});
    EXPECT_EQ(count("SELECT count(*) FROM tblMain WHERE MainID = ?", {folder}), 1);

    s().rights.PermAdmin = true;
    // Answering No as administrator must delete nothing.
    prompt->answer(ui::vbNo, QStringLiteral("Delete CLIENT:=Acme? Are you sure?"));
    chooseOn(key, {"Folders", "Delete Folder"});
    EXPECT_EQ(count("SELECT count(*) FROM tblMain WHERE MainID = ?", {folder}), 1);

    // Batches of the folder whose rows lead where no batch lies: a job folder
    // that is the store, and a batch folder that is a link out. The files
    // there stay, and so does the link.
    const QString outside = test::freshDir(QStringLiteral("outside"));
    const QString jobs = test::freshDir(QStringLiteral("jobs"));
    QStringList kept;
    QString link;
    for (const QString& jobFolder : {QDir::cleanPath(store), jobs}) {
        // The job's name is its folder path, so the batch name in the box reads as that path.
        const qint64 job = conn().insertReturningId(
            "INSERT INTO tblJobs (JobName, JobFolder) VALUES (?, ?)", {jobFolder, jobFolder}, "JobID");
        // tblBatch keeps MainID as text, hence QString::number here and in the later count.
        const qint64 batch = conn().insertReturningId("INSERT INTO tblBatch (JobID, MainID, BatchName) VALUES (?, ?, ?)",
                                                      {job, QString::number(folder), jobFolder}, "BatchID");
        const QString batchFolder = core::batchFolderPath(jobFolder, batch);
        QString file = batchFolder + QStringLiteral("/doc.tif");
        // For the second job, the batch folder itself is a symbolic link to `outside`, and the
        // file really lies there.
        if (jobFolder == jobs) {
            ASSERT_TRUE(QDir().mkpath(jobs + QStringLiteral("/Images")));
            ASSERT_TRUE(QFile::link(outside, batchFolder));
            link = batchFolder;
            file = outside + QStringLiteral("/doc.tif");
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        kept << file;
        // The row names the path through the batch folder in both cases, so in the link case it
        // reaches `outside` only by passing the link.
        conn().exec("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath) VALUES (?, 1, 1, ?)",
                    {batch, batchFolder + QStringLiteral("/doc.tif")});
    }
    prompt->answer(ui::vbYes, QStringLiteral("Delete CLIENT:=Acme? Are you sure?"));
    // One box names both batches and why their files stayed.
    prompt->answer(ui::vbOK, QStringLiteral("Deleted, but these files were left where they are"));
    chooseOn(key, {"Folders", "Delete Folder"});
    EXPECT_FALSE(prompt->pending());
    const QString told = prompt->boxes().last().text;
    // Each batch's line names it and says why its files stay: the first job folder is the store
    // itself, and the second path passes a link.
    EXPECT_TRUE(told.contains(QStringLiteral("Batch %1 keeps its files: The job folder may not hold the image store")
                                  .arg(QDir::cleanPath(store))))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Batch %1 keeps its files: The path passes through a symbolic link").arg(jobs)))
        << told.toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM tblMain WHERE MainID = ?", {folder}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE MainID = ?", {folder}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tblBatch WHERE MainID = ?", {QString::number(folder)}), 0);
    EXPECT_EQ(t.node(QStringLiteral("F%1").arg(folder)), nullptr);
    // The folder's own store folder goes, while every batch file and the link itself stay.
    EXPECT_FALSE(QDir(store + core::storeFolderName(folder)).exists());
    for (const QString& f : kept)
        EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A batch whose job row was deleted keeps its files until its folder goes;
// then it is found by the folder its documents lie in, judged as any batch
// folder, and its files go with the folder's rows. One whose documents name
// no folder of its own is named in the box, its files left as they are.
TEST_P(SelectTest, ABatchWhoseJobIsGoneIsFoundByItsDocumentsOrNamedInTheBox) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const qint32 elsewhere = addFolder({{"CLIENT", "Other"}});
    const QString jobs = test::freshDir(QStringLiteral("jobs"));
    const qint64 job = conn().insertReturningId("INSERT INTO tblJobs (JobName, JobFolder) VALUES ('Post', ?)", {jobs},
                                                "JobID");
    struct Batch {
        QString name;
        qint32 mainID;
        // The Status values given for these two kinds of batch are passed on unchanged.
        bool docs;       // its documents name their files
        QString inBox;   // its line in the box; "" when its files go
        qint64 id = 0;
        QString file{};
    };
    // Found's row names its own file, so its files go. Scanning has no document rows and is named
    // with why. Astray's row names Neighbour's file and is named. Neighbour belongs to another
    // folder and is not touched.
    QList<Batch> batches = {
        {QStringLiteral("Found"), folder, true, {}},
        {QStringLiteral("Scanning"), folder, false,
         QStringLiteral("Batch Scanning keeps its files: Its job no longer exists, and none of its documents names "
                        "the folder its files are in.")},
        {QStringLiteral("Astray"), folder, true, QStringLiteral("which is not its batch folder")},
        {QStringLiteral("Neighbour"), elsewhere, true, {}},
    };
    for (Batch& b : batches) {
        b.id = conn().insertReturningId("INSERT INTO tblBatch (JobID, MainID, BatchName, Status) VALUES (?, ?, ?, ?)",
                                        {job, QString::number(b.mainID), b.name, b.docs ? 2 : 11}, "BatchID");
        b.file = core::batchFolderPath(jobs, b.id) + (b.docs ? QStringLiteral("/i1.tif") : QStringLiteral("/00000001.tif"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(b.file).path()));
        QFile f(b.file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pages");
    }
    // Astray's document row names a file of its neighbour's folder.
    for (const Batch& b : batches)
        if (b.docs)
            conn().exec("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath) VALUES (?, 1, 1, ?)",
                        {b.id, b.name == QStringLiteral("Astray") ? batches[3].file : b.file});
    // Job Setup deletes the job; its batches stay as they are.
    conn().exec("DELETE FROM tblJobs WHERE JobID = ?", {job});
    for (const Batch& b : batches)
        EXPECT_TRUE(QFile::exists(b.file)) << "the job's deletion leaves " << b.file.toStdString();

    frmSelect& t = tree();
    prompt->answer(ui::vbYes, QStringLiteral("Delete CLIENT:=Acme? Are you sure?"));
    prompt->answer(ui::vbOK, QStringLiteral("Deleted, but these files were left where they are"));
    chooseOn(QStringLiteral("F%1").arg(folder), {"Folders", "Delete Folder"});
    ASSERT_FALSE(prompt->pending());
    const QString told = prompt->boxes().last().text;
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.name.toStdString());
        // Every batch of the deleted folder loses its row, whether or not its files go; Neighbour
        // keeps its row.
        EXPECT_EQ(count("SELECT count(*) FROM tblBatch WHERE BatchID = ?", {b.id}), b.mainID == folder ? 0 : 1);
        if (b.mainID != folder) {
            EXPECT_TRUE(QFile::exists(b.file)) << "another folder's batch is left alone";
        } else if (b.inBox.isEmpty()) {
            EXPECT_FALSE(told.contains(b.name)) << told.toStdString();
            EXPECT_FALSE(QFile::exists(b.file));
            // A batch's folder is removed once its files are gone.
            EXPECT_FALSE(QDir(QFileInfo(b.file).path()).exists()) << "its emptied folder went too";
        } else {
            EXPECT_TRUE(told.contains(b.inBox)) << told.toStdString();
            EXPECT_TRUE(QFile::exists(b.file));
        }
    }
    EXPECT_EQ(t.node(QStringLiteral("F%1").arg(folder)), nullptr);
}

TEST_P(SelectTest, MovingADocumentTakesItsWholeChainAlong) {
    const qint32 from = addFolder({{"CLIENT", "From"}});
    const qint32 to = addFolder({{"CLIENT", "To"}});
    const QList<qint32> v = threeVersions(from, QStringLiteral("deed"));
    const qint32 other = addDocument(from, {{"TITLE", "stays"}});
    const qint32 there = addDocument(to, {{"TITLE", "Lease"}});
    // A file of the same name already in the target belongs to another document.
    const QString clash = storeFile(to, QStringLiteral("deed_3.tif"), "someone else's");
    const QString fromKey = QStringLiteral("F%1").arg(from), toKey = QStringLiteral("F%1").arg(to);

    frmSelect& t = tree();
    openFolder(toKey);
    openFolder(fromKey);
    prompt->answer(ui::vbYes, QStringLiteral("Do you want to move document(s) to a different folder?"));
    // Dragging only the latest version, v3, moves all three versions of the chain.
    drag(QStringLiteral("D%1").arg(v[2]), toKey);

    for (qint32 d : v) {
        EXPECT_EQ(count("SELECT MainID FROM tblDocuments WHERE DocID = ?", {d}), to);
        EXPECT_EQ(count("SELECT MainID FROM tblVer WHERE DocID = ?", {d}), to);
        const QString path = conn().scalar("SELECT ImagePath FROM tblDocPath WHERE DocID = ?", {d}).toString();
        // Each moved file lies in the target's store folder and exists. v3's file cannot have kept
        // the name deed_3.tif, since that file stayed someone else's.
        EXPECT_TRUE(path.startsWith(core::storeFolderName(to) + QLatin1Char('/'))) << path.toStdString();
        EXPECT_TRUE(QFile::exists(store + path)) << path.toStdString();
    }
    EXPECT_EQ(count("SELECT MainID FROM tblVerLatest WHERE VerDocID = ?", {v[0]}), to);
    QFile kept(store + clash);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
    // The source store folder keeps no files, because "stays" has no file row.
    EXPECT_TRUE(QDir(store + core::storeFolderName(from)).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(childKeys(fromKey), QStringList{QStringLiteral("D%1").arg(other)});
    // Among the target's documents in text order, without case.
    EXPECT_EQ(childKeys(toKey), (QStringList{QStringLiteral("D%1").arg(v[2]), QStringLiteral("D%1").arg(there)}));
    EXPECT_TRUE(t.node(toKey)->isExpanded());
    EXPECT_FALSE(t.ProgressBar1->isVisible());
    EXPECT_TRUE(t.panel(2)->text().isEmpty());
    // A finished move leaves no drag state, progress bar or status text behind.
    EXPECT_FALSE(t.InDrag);

    // Deleting the folder the document came from leaves the moved chain whole.
    EXPECT_TRUE(core::deleteFolder(s(), from).isDone());
    // Three moved versions plus "Lease" are in To, and its chain still has one latest row.
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE MainID = ?", {to}), 4);
    EXPECT_EQ(count("SELECT count(*) FROM tblVerLatest WHERE VerDocID = ?", {v[0]}), 1);
    for (qint32 d : v)
        EXPECT_TRUE(QFile::exists(store + conn().scalar("SELECT ImagePath FROM tblDocPath WHERE DocID = ?", {d}).toString()));
}

TEST_P(SelectTest, AFailedMoveRemovesTheCopiesAndKeepsTheRows) {
    const qint32 from = addFolder({{"CLIENT", "From"}});
    const qint32 to = addFolder({{"CLIENT", "To"}});
    const QList<qint32> v = threeVersions(from, QStringLiteral("deed"));
    const QString fromKey = QStringLiteral("F%1").arg(from), toKey = QStringLiteral("F%1").arg(to);
    const QStringList pathsBefore = rows("SELECT ImagePath FROM tblDocPath ORDER BY DocID");
    // Every copy step throws, so the first copy of the move fails.
    core::seam::setStepHook([](const char* step) {
        if (std::string(step) == "copied") throw MirlError(999, "test", "injected failure");
    });

    frmSelect& t = tree();
    openFolder(fromKey);
    prompt->answer(ui::vbYes, QStringLiteral("Do you want to move document(s)"));
    prompt->answer(ui::vbOK, QStringLiteral("RNodes: 999 - injected failure"));
    drag(fromKey, toKey);

    for (qint32 d : v)
        EXPECT_EQ(count("SELECT MainID FROM tblDocuments WHERE DocID = ?", {d}), from);
    // The rows and paths match the snapshot, and the target's store folder has no leftover copies.
    EXPECT_EQ(rows("SELECT ImagePath FROM tblDocPath ORDER BY DocID"), pathsBefore);
    EXPECT_TRUE(QDir(store + core::storeFolderName(to)).entryList(QDir::Files).isEmpty());
    for (const QString& p : pathsBefore)
        EXPECT_TRUE(QFile::exists(store + p));
    // The source still lists only v3, the chain's latest.
    EXPECT_EQ(childKeys(fromKey), QStringList{QStringLiteral("D%1").arg(v[2])});
    EXPECT_TRUE(childKeys(toKey).isEmpty());
    EXPECT_TRUE(t.TreeView1->isEnabled());
}

TEST_P(SelectTest, TheViewerEditionAndUsersWithoutTheEditRightNeverMove) {
    const qint32 from = addFolder({{"CLIENT", "From"}});
    const qint32 to = addFolder({{"CLIENT", "To"}});
    const qint32 doc = addDocument(from, {{"TITLE", "deed"}});
    const QString fromKey = QStringLiteral("F%1").arg(from), toKey = QStringLiteral("F%1").arg(to);
    frmSelect& t = tree();
    openFolder(fromKey);

    // The Viewer edition refuses a drop with "Access is denied." whatever the user's rights.
    windowhost::setEdition(windowhost::Edition::Viewer);
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied."));
    drag(QStringLiteral("D%1").arg(doc), toKey);
    EXPECT_EQ(count("SELECT MainID FROM tblDocuments WHERE DocID = ?", {doc}), from);

    windowhost::setEdition(windowhost::Edition::Full);
    s().rights.PermAdmin = false;
    s().rights.PermEdit = false;
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied."));
    drag(QStringLiteral("D%1").arg(doc), toKey);
    EXPECT_EQ(count("SELECT MainID FROM tblDocuments WHERE DocID = ?", {doc}), from);

    // A refused drop on the document's own folder asks nothing.
    s().rights.PermEdit = true;
    // No answer is scripted here, so a drop on the document's own folder must show no box; the
    // tree stays in its drag state.
    drag(QStringLiteral("D%1").arg(doc), fromKey);
    EXPECT_EQ(childKeys(fromKey), QStringList{QStringLiteral("D%1").arg(doc)});
    EXPECT_TRUE(t.InDrag);
}

TEST_P(SelectTest, TextsFit) {
    addFolder({{"CLIENT", "Acme"}});
    windowhost::WindowContext ctx{s(), main()};
    // A folder is added first so the new window lists a node with text; expectTextsFit builds the
    // window itself from the context.
    test::expectTextsFit([&] { return new frmSelect(ctx); });
}

MIRL_DB_TEST_SUITE(SelectTest);

} // namespace
