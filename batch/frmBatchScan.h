#pragma once
// "Scan/Import": the scanning station, the window in which one operator
// captures one batch. The batch's documents and pages stand in a tree on
// the left (root "Batch Name: ...", documents "Doc"n, pages by name), the
// pages of the document last clicked in a list below it, the page viewer on
// the right, with a splitter bar between the two sides and one between tree
// and list. Scan and Import bring pages in (ScanStation), drag and drop,
// Create Document, Split and Delete rearrange the tree (BatchTree), and
// closing hands the batch to the index queue or deletes it.
//
// The window's tree control only shows the station's model: every edit goes
// to the model first and the control is built again from it.

#include "batch/ScanStation.h"
#include "windowhost/ChildWindows.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QFrame;
class QMenu;
class QPushButton;
class QToolBar;

namespace mirl::core {
class Session;
}
namespace mirl::imaging {
class PageDocument;
class ScanControl;
} // namespace mirl::imaging
namespace mirl::imageview {
class PageView;
}

namespace mirl::batch {

// The tree and the page list: pages are dragged out of both and dropped on
// the tree; the window decides what a drop means.
class PageDragView : public QTreeWidget {
    Q_OBJECT
public:
    explicit PageDragView(QWidget* parent = nullptr);
    // The views whose items may be dropped here.
    QList<QWidget*> sources;
    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void(QWidget* source, QTreeWidgetItem* target)> onDrop;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class frmBatchScan : public QWidget, public windowhost::MenuBarOwner {
    Q_OBJECT
public:
    // Constructing is loading: the stored place is read, the tree gets its
    // root and the batch folder is emptied. `showBatchInfo` brings back the
    // batch start window once the batch is closed or discarded.
    frmBatchScan(core::Session& session, std::function<void()> showBatchInfo, QWidget* parent = nullptr);
    ~frmBatchScan() override;

    // ---- Controls ----------------------------------------------------------
    QToolBar* Toolbar1;
    QWidget* Picture1; // left pane
    PageDragView* TreeView1;
    QFrame* Picture3; // bar between tree and list
    PageDragView* ListView1;
    QPushButton* cmdScan;
    QPushButton* cmdImport;
    QPushButton* cmdClose;
    QFrame* Picture2; // bar between the left pane and the viewer
    imageview::PageView* ImgEdit1;
    // The page ImgEdit1 shows.
    const imaging::PageDocument& pageDocument() const { return *document_; }
    imaging::ScanControl& ImgScan1() { return *scan_; }
    // Tests put a scan control of their own in place.
    void setScanControl(std::unique_ptr<imaging::ScanControl> scan);

    QMenu* mnuFile;
    QAction* mnuCreateDoc;
    QAction* mnuSplit;
    QAction* mnuDelete;
    QAction* mnuScan;
    QAction* mnuImport;
    QAction* mnuClose;
    QAction* mnuSelectScan;
    QAction* mnuScanPref;
    QAction* mnuExit;
    QMenu* mnuPage;
    QAction* mnuBestFit;
    QAction* mnuRotLeft;
    QAction* mnuRotRight;
    QAction* mnuFlip;
    // Toolbar buttons by key: "zoomin", "zoomout", "fit", "RotateLeft",
    // "RotateRight", "PreviousPage", "NextPage".
    QAction* button(const QString& key) const { return buttons_.value(key); }

    // Pictures by key: "Root", "FolderClosed", "FolderOpened", "Doc", "File".
    QHash<QString, QIcon> ImageList1;

    ScanStation& station() { return station_; }
    // Whether the station still holds its batch: false once it has closed.
    bool holdsBatch() const { return !unloaded_; }

    // ---- Drag state ---------------------------------------------------------
    bool TreeDragging = false;
    QTreeWidgetItem* DragNode = nullptr;

    // ---- Operations ----------------------------------------------------------
    void SplitImage(const QString& file);
    void Scan();
    void Import();
    void DisplayImage(const QString& path);
    void DisableButtons();
    void EnableButtons();
    void SplitDoc();
    void CreateDocument();
    void Delete();
    void BestFit();
    void ZoomIn();
    void ZoomOut();
    void RotLeft();
    void RotRight();
    void Flip();
    void PreviousPage();
    void NextPage();
    void ButtonClick(const QString& key);

    // ---- Events ----------------------------------------------------------------
    void TreeView1_NodeClick(QTreeWidgetItem* node);
    void TreeView1_MouseDown(Qt::MouseButton button, QTreeWidgetItem* node, const QPoint& globalPos = {});
    // A drag inside the tree ended over `target` (nullptr: empty space).
    void TreeView1_DragDrop(QTreeWidgetItem* target);
    // Items of the page list dropped on the tree over `target`.
    void TreeView1_OLEDragDrop(QTreeWidgetItem* target);
    void ImgEdit1_MouseDown(const QPoint& globalPos);

    // The splitters, in twips from the bar's own edge; false when the move
    // is refused.
    bool Picture2_MouseMove(int xTwips);
    bool Picture3_MouseMove(int yTwips);
    int paneWidth() const { return paneWidth_; }
    int barTop() const { return barTop_; }

    // Builds the tree control again from the station's tree; `show` is the
    // key to select and scroll to ("" keeps the selection's key).
    void showTree(const QString& show = QString());
    // The tree control's node of a key (nullptr when none) and a node's key.
    QTreeWidgetItem* node(const QString& key) const;
    static QString keyOf(const QTreeWidgetItem* node);

    QList<QMenu*> menuBarMenus() const override { return {mnuFile, mnuPage}; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void Form_Load();
    void layoutControls();
    void Form_Unload();
    QWidget* outer();
    void closeWindow();
    void showSplit(const SplitOutcome& out);
    void fillList(const QString& docKey, const QStringList& keep = {});
    void clearViewer();
    QString pageFile(const QString& pageName) const;
    void showCaption();

    core::Session& s_;
    std::function<void()> showBatchInfo_;
    ScanStation station_;
    imaging::PageDocument* document_ = nullptr; // the page shown (a child of the window)
    std::unique_ptr<imaging::ScanControl> scan_;
    QHash<QString, QAction*> buttons_;
    int paneWidth_ = 4065; // Picture1 width, twips
    int barTop_ = 2500;    // Picture3 top inside the pane, twips
    bool vbarDragging_ = false;
    bool hbarDragging_ = false;
    bool placed_ = false;
    bool unloaded_ = false;
};

} // namespace mirl::batch
