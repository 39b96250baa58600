#pragma once
// The DocuShare browser "DocuShare": a child window of the main window with
// the server's collections in a tree on the left, the documents of the
// loaded collection in a list at the top right and the local folders and
// documents in a tree below it, two splitters, a status bar, and its File
// menu (shown in the main window's menu bar while the window is active, and
// popped up by a right-click in either tree).
//
// It works with the server object of the last log-on (Session::DSServer)
// and never logs on or off itself. Constructing it is its loading: the
// server root and the local folders are listed. Closing it keeps its
// geometry and the upload choice in the session's settings and writes the
// log-out history row.
//
// What it lists comes from its Browser, what a drop does from its
// Transfers. The server is asked on worker threads (ui::PeerTask), so the
// window answers while it is slow: listings run on one task (a newer
// listing replaces one still on its way), downloads and uploads on another,
// one drop at a time, under the hourglass until it has ended. Closing the
// window cancels both; nothing of a cancelled transfer is kept.

#include "docushare/Browser.h"
#include "docushare/Transfers.h"
#include "platform/ui/TransferPanes.h"
#include "platform/ui/Twips.h"
#include "windowhost/ChildWindows.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;

namespace mirl::core {
class Session;
}
namespace mirl::ui {
class PeerTask;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::docushare {

using ui::BrowserView;

class frmDocuShare : public QWidget, public windowhost::MenuBarOwner, private TransferView {
    Q_OBJECT
public:
    explicit frmDocuShare(windowhost::WindowContext& ctx, QWidget* parent = nullptr);
    ~frmDocuShare() override;

    // ---- Controls ----------------------------------------------------------
    QWidget* Picture1; // left pane
    BrowserView* DSBrowserTV;
    QFrame* Picture2; // vertical splitter
    BrowserView* ListView1;
    QFrame* Picture3; // horizontal splitter
    BrowserView* MirlTV;
    QStatusBar* StatusBar1;
    QStatusBar* StatusBar2; // touched by nothing
    QProgressBar* ProgressBar1;
    QCheckBox* chkPDF;
    // Panels 1, 3, 4 and 5 of StatusBar1; the second panel's place holds
    // chkPDF, so panel(2) is nullptr.
    QLabel* panel(int index) const { return panels_[index]; }

    QMenu* mnuFile;
    QAction* mnuCreateNew;
    QAction* mnuBar1;
    QAction* mnuDSLogin;
    QAction* mnuBar4;
    QAction* mnuPDF;
    QAction* mnuBar3;
    QAction* mnuRefresh;
    QAction* mnuBar2;
    QAction* mnuClose;

    // Pictures by key ("Server", "Closed", "Open", "Doc", "DocuShare", "Mirl",
    // "Opened2", "Closed2", "Doc2").
    QHash<QString, QIcon> DSBrowserImageList;

    // ---- Form state --------------------------------------------------------
    // What the window lists, with the counter of the server tree's keys.
    const Browser& listing() const { return browser_; }
    // The list item under the last mouse-down on the list, and the local
    // node under the last left mouse-down in the local tree.
    QTreeWidgetItem* DragItem = nullptr;
    QTreeWidgetItem* LocalHitNode = nullptr;

    // ---- Public operations -------------------------------------------------
    void DisplayRoot();
    void DisplaySubCollections(const QString& handle);
    void RetrieveFolders();
    void DisplayChild();
    void RemoveChild(QTreeWidgetItem* node);

    // A node's key, and the node of a key in one tree (nullptr when none).
    static QString keyOf(const QTreeWidgetItem* node);
    static QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& key);

    // ---- Events ------------------------------------------------------------
    void DSBrowserTV_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void DSBrowserTV_NodeClick();
    void DSBrowserTV_DblClick();
    void MirlTV_MouseDown(Qt::MouseButton button, const QPoint& pos);
    void MirlTV_DblClick();
    // Drops: the list's chosen rows on a local node (the download), a local
    // node on the list (the upload).
    void MirlTV_OLEDragDrop(QTreeWidgetItem* target);
    void ListView1_OLEDragDrop();
    void mnuCreateNew_Click();
    // Create New Collection usable exactly while a collection is selected.
    void followServerNode();
    void mnuDSLogin_Click();
    void mnuPDF_Click();
    void mnuRefresh_Click();
    void mnuClose_Click();

    // The splitters, in twips from the bar's own edge; false when the move
    // is refused.
    bool Picture2_MouseMove(int xTwips) { return panes_->moveVertical(xTwips); }
    bool Picture3_MouseMove(int yTwips) { return panes_->moveHorizontal(yTwips); }
    // Where the layout stands, in twips.
    int paneWidth() const { return panes_->paneWidth; }
    int hbarTop() const { return panes_->hbarTop; }

    QList<QMenu*> menuBarMenus() const override { return {mnuFile}; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildPanes();
    void buildStatusBar();
    void buildMenus();
    void connectEvents();
    void Form_Load();
    void layoutControls();
    void Form_QueryUnload();
    QWidget* outer();
    static int twips(int px) { return ui::pixelsToTwips(px); }
    static int px(int tw) { return ui::twipsToPixels(tw); }
    QTreeWidgetItem* addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key,
                             const QString& text, const QString& image,
                             const QString& selectedImage = QString());
    void openDocument(QTreeWidgetItem* node);
    void showRoot(core::Result<Listing> got);
    void showSubCollections(const QString& nodeKey, core::Result<Listing> got);

    // ---- TransferView: what a drop's transfer shows here ----
    ui::PeerTask& transferTask() override { return *transfer_; }
    bool uploadAsPdf() const override;
    void showProgress(int total) override;
    void setProgress(int done, int total) override;
    void hideProgress() override;
    void downloadEnded() override;
    void refreshSelected() override;
    // The boxes of a drop, under the hourglass it keeps until it has ended.
    void tell(core::Outcome o) override;
    QObject* waitsUnder() override { return this; }

    core::Session& s_;
    windowhost::MainCommands& main_;
    ui::PeerTask* browse_;
    ui::PeerTask* transfer_;
    Browser browser_;
    std::unique_ptr<Transfers> transfers_;
    QLabel* panels_[6] = {};
    ui::TransferPanes* panes_ = nullptr;
    bool placed_ = false;
    bool closed_ = false;
    QPoint dragStart_;
};

} // namespace mirl::docushare
