#pragma once
// The folder tree "Select": a child window of the main window with one root
// "Folders", a node per folder that is not archived and, once a folder is
// opened in the tree, a node per current document of it. From the tree the
// user opens folders and documents in the workspace, deletes them, and
// drags documents to another folder. The rules live in FolderTree.h, what
// the commands do to folders and documents in SelectActions.h.
//
// Constructing the window is its loading: the folder level is listed (the
// documents of a folder only when it is opened, so the window opens at once
// on a large database). Closing keeps its geometry in the session.

#include "records/FolderTree.h"
#include "records/SelectActions.h"
#include "records/SelectTree.h"
#include "windowhost/ChildWindows.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace mirl::core {
class Session;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::records {

class frmSelect : public QWidget, public windowhost::MenuBarOwner {
    Q_OBJECT
public:
    explicit frmSelect(windowhost::WindowContext& ctx, QWidget* parent = nullptr);
    ~frmSelect() override;

    // ---- Controls ----------------------------------------------------------
    SelectTree* TreeView1;
    QStatusBar* StatusBar1;
    QProgressBar* ProgressBar1;
    // Panels 1 to 4 of the status bar: two texts, the date, the time.
    QLabel* panel(int index) const { return panels_[index]; }
    // Pictures by key: "Closed", "Open", "Doc", "Folders", "ArchDoc".
    QHash<QString, QIcon> ImageList1;

    QMenu* mnuFile2;
    QAction* mnuClose2;
    QMenu* mnuMyPopup;
    QAction* mnuFolders; // the "Folders" submenu
    QAction* mnuAdd;
    QAction* mnuEdit;
    QAction* mnuDelete;
    QAction* mnuView; // never visible
    QAction* mnuBar1;
    QAction* mnuDocs; // the "Documents" submenu
    QAction* mnuAddDoc;
    QAction* mnuEditDoc;
    QAction* mnuDeleteDoc;
    QAction* mnuBar2;
    QAction* mnuRefresh;
    QAction* mnuClose;
    // An entry of the Edit menu by name ("mnuAdd"); nullptr when none.
    QAction* entry(const QString& name) const;

    // ---- Form state --------------------------------------------------------
    // Nodes are held by key: a node removed from the tree leaves its key.
    QString PressedNode; // under the last mouse press; the node a drag moves
    QString DropNode;    // the target of the last move
    bool InDrag = false;
    bool OLEDragArmed = false;
    bool OLEDragStarted = false;
    struct SavedNode {
        QString key;
        QString caption;
    };
    QList<SavedNode> SavedNodes;
    qint32 SourceMainID = 0;

    // ---- Public operations -------------------------------------------------
    void DisplayFolders();
    void RetrieveData();
    void DisplayChild();
    void RemoveChild(QTreeWidgetItem* node);
    // Kept as a public operation of the window; nothing in the program calls it.
    void RetrieveFolder(const QString& mainID);
    void DeleteFolder();
    void DeleteDoc();
    void UpdateTV(const QPoint& pos);
    void SaveNodes(int count);
    void RestoreNodes();
    void DeleteNodes();
    void DisableMenus();
    void DisableViewer3();

    // ---- Events ------------------------------------------------------------
    void TreeView1_MouseDown(Qt::MouseButton button, const QPoint& pos);
    // True when the window's own drag starts.
    bool TreeView1_MouseMove(Qt::MouseButtons buttons, const QPoint& pos);
    void TreeView1_DragOver(const QPoint& pos);
    void TreeView1_DragDrop(const QPoint& pos);
    void TreeView1_NodeClick();
    void TreeView1_DblClick();
    void TreeView1_KeyDown(int key);
    void mnuAdd_Click();
    void mnuOpen_Click(); // "View Folder...", "View Document...", "Add Document..."
    void mnuView_Click();
    void mnuDelete_Click();
    void mnuDeleteDoc_Click();
    void mnuRefresh_Click();

    // The node of a key; nullptr when the tree lacks it.
    QTreeWidgetItem* node(const QString& key) const;
    // Folders are listed a part at a time; the first part at once, the rest
    // while the window is already in use. True while parts are still to come.
    bool foldersPending() const { return moreFolders_; }
    // Lists the folders still to come now.
    void loadRemainingFolders();
    static constexpr int kFoldersAtOnce = 2000;
    static QString keyOf(const QTreeWidgetItem* node);
    QTreeWidgetItem* selectedNode() const;
    // Starts the platform drag of the selected node; tests replace it.
    std::function<void(QTreeWidgetItem*)> startDrag;

    QList<QMenu*> menuBarMenus() const override { return {mnuFile2, mnuMyPopup}; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The tree after document CurrentDocID went.
    void documentDeleted();
    void buildMenus();
    void Form_Load();
    void Form_QueryUnload();
    QWidget* outer();
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                             const QString& image);
    void forget(QTreeWidgetItem* node);
    void setDropHighlight(QTreeWidgetItem* node);
    void selectNode(QTreeWidgetItem* node);
    void loadDocuments(QTreeWidgetItem* folder);
    void openSelected();
    bool unloadWorkspace();
    void showInWorkspace(qint32 docID);
    void refreshFolder(const QString& key);
    // A folder or its documents changed elsewhere in this program.
    void followFolder(qint32 mainID);
    void followDocuments(qint32 mainID);
    // Not while the tree is being worked on (a drag, a load) or closed.
    bool busyWithTree() const;
    void dragNode(QTreeWidgetItem* node);
    void updateClock();
    // The tree once a move ended with `moved` documents moved and `last`;
    // with `readBack` both folders show what the database holds.
    void moveEnded(const QString& folderKeyText, int moved, core::Outcome last, bool readBack = false);

    core::Session& s_;
    windowhost::MainCommands& main_;
    SelectActions actions_;
    // What the move under way left, and the failure that stopped it.
    QStringList movedLeft_;
    core::Outcome moveStopped_;
    bool loadFolders(); // the next part; false on a failure (shown)
    QTreeWidgetItem* root_ = nullptr;
    QHash<qint32, QTreeWidgetItem*> folders_;
    QHash<qint32, QTreeWidgetItem*> documents_;
    qint32 lastFolder_ = 0;
    bool moreFolders_ = false;
    QTimer* loader_;
    QString highlight_;
    QLabel* panels_[5] = {};
    QTimer* clock_;
    bool placed_ = false;
    bool closed_ = false;
};

} // namespace mirl::records
