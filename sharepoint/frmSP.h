#pragma once
// The connector's working window "SharePoint", shown modally after the
// log-in: the portal's folders in a tree on the left (Treeview1), the
// documents of the portal folder opened last in a list at the top right
// (ListView1), and the local folders with, under a double-clicked folder,
// its documents in a tree below it (SPTV), two splitters and a status bar
// with the import's progress.
//
// Local nodes dropped on the list are uploaded to the selected portal
// folder (Upload.h); list entries dropped on a local folder or document are
// imported into that folder (Import.h). What the window lists comes from
// PortalBrowser.h. Closing the window saves the address and user and
// releases the portal folder of the log-in.
//
// The portal is asked on worker threads (ui::PeerTask), so the window
// answers while it is slow: folder listings on one task (a newer one
// replaces one still on its way), uploads and imports on another, one drop
// at a time, under the hourglass until it has ended. Closing the window
// cancels both.

#include "platform/ui/Twips.h"
#include "sharepoint/DropView.h"
#include "sharepoint/Portal.h"

#include <QDialog>
#include <QHash>
#include <QIcon>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::ui {
class BrowserView;
class PeerTask;
class TransferPanes;
} // namespace mirl::ui

namespace mirl::sharepoint {

class frmSP : public QDialog, private DropView {
    Q_OBJECT
public:
    explicit frmSP(QWidget* parent = nullptr);
    ~frmSP() override;

    // ---- Controls ----------------------------------------------------------
    QMenuBar* menuBar;
    QWidget* Picture1; // left pane
    ui::BrowserView* Treeview1;
    QFrame* Picture2; // vertical splitter
    ui::BrowserView* ListView1;
    QFrame* Picture3; // horizontal splitter
    ui::BrowserView* SPTV;
    QStatusBar* StatusBar1;
    QStatusBar* StatusBar2;
    QProgressBar* ProgressBar1; // over the second panel
    // Panels 1 to 5 of StatusBar1 (panel 2 holds ProgressBar1).
    QLabel* panel(int index) const { return panels_[index]; }

    QMenu* mnuFile;
    QAction* mnuCreateNew;
    QAction* mnuDSLogin;
    QAction* mnuRefresh;
    QAction* mnuClose;

    // Node pictures by key ("Server", "Closed", "Open", "Doc", "DocuShare",
    // "Mirl", "Opened2", "Closed2", "Doc2", "SharePoint").
    QHash<QString, QIcon> DSBrowserImageList;

    // ---- Window state ------------------------------------------------------
    // The local node under the last left press in SPTV; what a drop on the
    // list uploads.
    QTreeWidgetItem* PressedNode = nullptr;
    bool RefreshingLocal = false;
    // "TreeView1" or "SPTV": the tree double-clicked last.
    QString LastTreeName;

    // ---- Operations --------------------------------------------------------
    // Fills the portal tree and the list from the folder the log-in opened
    // (module().SPFolder), and releases it.
    void DisplayRoot();
    // Opens the selected portal folder: its sub-folders become child nodes,
    // its documents the list.
    void DisplaySubs();
    // The address of the selected portal folder (the portal root for the
    // root node).
    QString GetSelNode();
    // Removes every descendant of a node of the tree LastTreeName names.
    void RemoveChild(QTreeWidgetItem* node);
    // The local folders, and the documents of the selected local folder.
    void RetrieveFolders();
    void DisplayChildSPTV();

    // The portal folder the list shows, and its documents behind the list's
    // entries (entry i is listedItems()[i]).
    const QString& listedFolder() const { return listedFolder_; }
    const QList<PortalItem>& listedItems() const { return listedItems_; }

    // A node's key, and the node of a key (nullptr when none).
    static QString keyOf(const QTreeWidgetItem* node);
    static QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& key);

    // ---- Events ------------------------------------------------------------
    void Treeview1_DblClick();
    void SPTV_DblClick();
    void SPTV_MouseDown(Qt::MouseButton button, const QPoint& pos);
    // A local node dropped on the list, list entries dropped on `target`.
    void ListView1_OLEDragDrop();
    void SPTV_OLEDragDrop(QTreeWidgetItem* target);
    void mnuClose_Click();

    // The splitters, in twips from the bar's own edge; false when the move
    // is refused.
    bool Picture2_MouseMove(int xTwips);
    bool Picture3_MouseMove(int yTwips);
    int paneWidth() const;
    int hbarTop() const;

    void done(int result) override;


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- DropView: the drops' task, and the boxes of their later steps ----
    ui::PeerTask& dropTask() override { return *transfer_; }
    void tell(core::Outcome o) override;
    QObject* waitsUnder() override { return this; }

    void buildMenus();
    void buildStatusBar();
    void Form_Load();
    void Form_QueryUnload();
    void listDocuments(const PortalFolder& folder);
    void showSubs(const QString& nodeKey, const PortalFolder& folder);
    QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key, const QString& text,
                             const QString& image, const QString& selectedImage = QString());
    void forgetNodesUnder(QTreeWidgetItem* node);
    static int px(int tw) { return ui::twipsToPixels(tw); }

    ui::PeerTask* browse_;
    ui::PeerTask* transfer_;
    QWidget* area_;
    ui::TransferPanes* panes_;
    QLabel* panels_[6] = {};
    QString listedFolder_;
    QList<PortalItem> listedItems_;
    bool closed_ = false;
};

} // namespace mirl::sharepoint
