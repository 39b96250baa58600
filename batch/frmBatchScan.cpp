/*
 * Scans or imports TIFF pages into the station's batch and shows the batch as a tree: a root, then
 * "Doc<n>" documents, then their pages. Each tree and list item keeps a key under kKeyRole; the
 * code tells kinds apart by it (the root key, "Doc" plus a number, "F" plus a page name). Every
 * tree edit goes through station_.tree() or station_, and showTree then rebuilds the whole widget
 * from that model and reselects a node by key, so widget items are never edited in place. Layout
 * is worked in twips and turned into pixels with px/tw; the pane width and the tree height follow
 * two draggable bars, and the window geometry plus the tree height are stored in the session
 * settings when the window closes.
 */
#include "batch/frmBatchScan.h"

#include "batch/Log.h"
#include "core/Session.h"
#include "core/pages/ScannerCommands.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DragRunner.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/StoredGeometry.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WorkerProgress.h"
#include "windowhost/Artwork.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

namespace mirl::batch {

namespace {

// Item data role that holds a node's key; lookups and kind tests read this, not the shown text.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kVBar = 120; // width of the bar between pane and viewer, twips
constexpr int kHBar = 105; // height of the bar between tree and list, twips
// Least width and height of the outer window, in twips; resizeEvent grows the window back to it.
constexpr int kMinSize = 2000;
constexpr int kGap = 6; // pixels between the three buttons

using ui::px;
using ui::tw;

} // namespace

// ---------------------------------------------------------------------------
// Views

PageDragView::PageDragView(QWidget* parent) : QTreeWidget(parent) {
    // Both views start drags; which sources a view takes drops from is decided by its `sources`
    // list in dragMoveEvent and dropEvent.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setExpandsOnDoubleClick(true);
}

void PageDragView::mousePressEvent(QMouseEvent* e) {
    // The base handler runs first, so Qt's own selection and drag detection still see the press
    // before the window's hook does.
    QTreeWidget::mousePressEvent(e);
    if (onMouseDown) onMouseDown(e);
}

void PageDragView::startDrag(Qt::DropActions supported) {
    ui::startItemDrag(*this, supported);
}

void PageDragView::dragEnterEvent(QDragEnterEvent* e) {
    // Entering uses the same test as moving, so a drag from a view outside `sources` is refused as
    // soon as it arrives.
    dragMoveEvent(e);
}

void PageDragView::dragMoveEvent(QDragMoveEvent* e) {
    // The drag's source widget must be one of `sources`; drags from other windows or programs are
    // ignored.
    if (!sources.contains(qobject_cast<QWidget*>(ui::dragSource(*e)))) return e->ignore();
    e->acceptProposedAction();
}

// itemAt may give null when the drop lands on empty space; both drop handlers return early on a
// null target.
void PageDragView::dropEvent(QDropEvent* e) {
    auto* source = qobject_cast<QWidget*>(ui::dragSource(*e));
    if (!sources.contains(source)) return e->ignore();
    // The window knows what was dragged; the items never move by themselves.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // Copy rather than move keeps Qt from deleting the dragged source items; the handler updates
    // the model and rebuilds the views itself.
    if (onDrop) onDrop(source, itemAt(e->position().toPoint()));
}

// ---------------------------------------------------------------------------
// Construction and loading

frmBatchScan::frmBatchScan(core::Session& session, std::function<void()> showBatchInfo, QWidget* parent)
    : QWidget(parent), s_(session), showBatchInfo_(std::move(showBatchInfo)), station_(session),
      scan_(std::make_unique<imageview::SaneScanControl>(this)) {
    setObjectName(QStringLiteral("frmBatchScan"));
    setWindowTitle(QStringLiteral("Scan/Import"));

    QStyle* st = style();
    // Icons are looked up by these names across the window; a missing name gives an empty QIcon
    // from value().
    ImageList1 = {{QStringLiteral("Root"), st->standardIcon(QStyle::SP_DriveHDIcon)},
                  {QStringLiteral("FolderClosed"), st->standardIcon(QStyle::SP_DirClosedIcon)},
                  {QStringLiteral("FolderOpened"), st->standardIcon(QStyle::SP_DirOpenIcon)},
                  {QStringLiteral("Doc"), st->standardIcon(QStyle::SP_FileDialogDetailedView)},
                  {QStringLiteral("File"), st->standardIcon(QStyle::SP_FileIcon)}};

    buildToolbar();
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    TreeView1 = new PageDragView(Picture1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    Picture3 = new QFrame(Picture1);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    Picture3->setCursor(Qt::SplitVCursor);
    ListView1 = new PageDragView(Picture1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("Images")});
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setAcceptDrops(false);
    // The tree takes drags from itself (moving one page) and from the page list (adding its
    // selected pages); the list takes no drops at all.
    TreeView1->sources = {TreeView1, ListView1};
    cmdScan = new QPushButton(QStringLiteral("&Scan"), Picture1);
    cmdScan->setObjectName(QStringLiteral("cmdScan"));
    cmdScan->setToolTip(QStringLiteral("Scan Documents"));
    cmdImport = new QPushButton(QStringLiteral("&Import"), Picture1);
    cmdImport->setObjectName(QStringLiteral("cmdImport"));
    cmdImport->setToolTip(QStringLiteral("Import Files"));
    cmdClose = new QPushButton(QStringLiteral("&Close"), Picture1);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setToolTip(QStringLiteral("Close Batch"));
    Picture2 = new QFrame(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setCursor(Qt::SplitHCursor);
    // Both splitter bars send their mouse events to eventFilter, which turns drags into new pane
    // width or tree height.
    for (QFrame* bar : {Picture2, Picture3}) {
        bar->setFrameShape(QFrame::StyledPanel);
        bar->installEventFilter(this);
    }
    // One PageDocument is shared by the viewer and every page command (open, turn, save, page
    // stepping).
    document_ = new imaging::PageDocument(this);
    ImgEdit1 = new imageview::PageView(*document_, this);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    // Lets eventFilter catch the Delete key in the tree.
    TreeView1->installEventFilter(this);

    buildMenus();

    connect(cmdScan, &QPushButton::clicked, this, &frmBatchScan::Scan);
    connect(cmdImport, &QPushButton::clicked, this, &frmBatchScan::Import);
    connect(cmdClose, &QPushButton::clicked, this, &frmBatchScan::closeWindow);
    TreeView1->onMouseDown = [this](QMouseEvent* e) {
        TreeView1_MouseDown(e->button(), TreeView1->itemAt(e->position().toPoint()),
                            e->globalPosition().toPoint());
    };
    // The drop source tells the two drags apart: tree to tree moves a page, list to tree appends
    // the list's selected pages.
    TreeView1->onDrop = [this](QWidget* source, QTreeWidgetItem* target) {
        if (source == TreeView1)
            TreeView1_DragDrop(target);
        else
            TreeView1_OLEDragDrop(target);
    };
    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* n) { TreeView1_NodeClick(n); });
    // Only the root swaps between the open and closed folder icon; documents keep the document
    // icon.
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
        if (keyOf(n) == BatchTree::rootKey()) n->setIcon(0, ImageList1.value(QStringLiteral("FolderOpened")));
    });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) {
        if (keyOf(n) == BatchTree::rootKey()) n->setIcon(0, ImageList1.value(QStringLiteral("FolderClosed")));
    });
    // A press on the list selects the item under the pointer (Qt does).
    connect(ImgEdit1, &imageview::PageView::rightButtonPressed, this, &frmBatchScan::ImgEdit1_MouseDown);
    connect(ImgEdit1, &imageview::PageView::pageDoubleClicked, this, [this] {
        if (document_->isOpen()) ImgEdit1->fitTo(imaging::FitBest);
    });
    // A click with no real drag draws a rectangle of one pixel or less and is ignored.
    connect(ImgEdit1, &imageview::PageView::selectionRectDrawn, this, [this](const QRect& r) {
        if (r.width() > 1 && r.height() > 1) ImgEdit1->zoomToRect(r);
    });

    // Runs last, once the tree widget and the station exist, since it adds the root node and
    // empties the batch folder.
    Form_Load();
}

frmBatchScan::~frmBatchScan() = default;

// The menu lambdas dereference scan_ only when clicked, so a control set here is the one later
// scanner choices and scans use.
void frmBatchScan::setScanControl(std::unique_ptr<imaging::ScanControl> scan) {
    scan_ = std::move(scan);
}

void frmBatchScan::buildMenus() {
    // Actions with shortcuts are also added to this widget with a widget-with-children context, so
    // their keys work anywhere inside this window even though the menus only pop up.
    const auto item = [this](QMenu* menu, const char* name, const QString& caption,
                             const QKeySequence& keys = {}) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    mnuFile = new QMenu(QStringLiteral("File"), this);
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuCreateDoc =
        item(mnuFile, "mnuCreateDoc", QStringLiteral("Create &Document"), QKeySequence(Qt::CTRL | Qt::Key_D));
    mnuSplit = item(mnuFile, "mnuSplit", QStringLiteral("Split"));
    mnuDelete = item(mnuFile, "mnuDelete", QStringLiteral("Delete"));
    mnuFile->addSeparator();
    mnuScan = item(mnuFile, "mnuScan", QStringLiteral("&Scan"), QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuImport = item(mnuFile, "mnuImport", QStringLiteral("&Import"), QKeySequence(Qt::CTRL | Qt::Key_I));
    mnuClose = item(mnuFile, "mnuClose", QStringLiteral("&Close Batch"), QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuFile->addSeparator();
    mnuSelectScan = item(mnuFile, "mnuSelectScan", QStringLiteral("Select Scanner..."));
    mnuScanPref = item(mnuFile, "mnuScanPref", QStringLiteral("Scanner Preference..."));
    mnuFile->addSeparator();
    mnuExit = item(mnuFile, "mnuExit", QStringLiteral("E&xit"));

    mnuPage = new QMenu(QStringLiteral("&Page"), this);
    mnuPage->setObjectName(QStringLiteral("mnuPage"));
    mnuBestFit = item(mnuPage, "mnuBestFit", QStringLiteral("Best Fit"));
    mnuPage->addSeparator();
    mnuRotLeft = item(mnuPage, "mnuRotLeft", QStringLiteral("Rotate Left"));
    mnuRotRight = item(mnuPage, "mnuRotRight", QStringLiteral("Rotate Right"));
    mnuFlip = item(mnuPage, "mnuFlip", QStringLiteral("Flip"));

    connect(mnuCreateDoc, &QAction::triggered, this, &frmBatchScan::CreateDocument);
    connect(mnuSplit, &QAction::triggered, this, &frmBatchScan::SplitDoc);
    connect(mnuDelete, &QAction::triggered, this, &frmBatchScan::Delete);
    connect(mnuScan, &QAction::triggered, this, &frmBatchScan::Scan);
    connect(mnuImport, &QAction::triggered, this, &frmBatchScan::Import);
    connect(mnuClose, &QAction::triggered, this, &frmBatchScan::closeWindow);
    connect(mnuExit, &QAction::triggered, this, &frmBatchScan::closeWindow);
    connect(mnuSelectScan, &QAction::triggered, this,
            [this] { windowhost::settle(core::mnuSelectScannerClick(*scan_)); });
    connect(mnuScanPref, &QAction::triggered, this,
            [this] { windowhost::settle(core::mnuScanPrefsClick(*scan_)); });
    connect(mnuBestFit, &QAction::triggered, this, &frmBatchScan::BestFit);
    connect(mnuRotLeft, &QAction::triggered, this, &frmBatchScan::RotLeft);
    connect(mnuRotRight, &QAction::triggered, this, &frmBatchScan::RotRight);
    connect(mnuFlip, &QAction::triggered, this, &frmBatchScan::Flip);
}

void frmBatchScan::buildToolbar() {
    Toolbar1 = new QToolBar(QStringLiteral("Toolbar1"), this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setIconSize(QSize(24, 24));
    QStyle* st = style();
    // Each key is at once the action's text, its object name, its key in buttons_ and the string
    // ButtonClick dispatches on.
    const struct {
        const char* key;
        const char* tip;
        QIcon icon;
    } keys[] = {
        {"zoomin", "Zoom In", windowhost::toolbarIcon(QStringLiteral("ZoomIn"))},
        {"zoomout", "Zoom Out", windowhost::toolbarIcon(QStringLiteral("ZoomOut"))},
        {"fit", "Best fit", st->standardIcon(QStyle::SP_TitleBarMaxButton)},
        {"RotateLeft", "", windowhost::toolbarIcon(QStringLiteral("RotateLeft"))},
        {"RotateRight", "Rotate Right", windowhost::toolbarIcon(QStringLiteral("RotateRight"))},
        {"PreviousPage", "Previous Page", windowhost::toolbarIcon(QStringLiteral("PreviousPage"))},
        {"NextPage", "Next Page", windowhost::toolbarIcon(QStringLiteral("NextPage"))},
    };
    for (const auto& k : keys) {
        const QString key = QString::fromLatin1(k.key);
        QAction* a = Toolbar1->addAction(k.icon, key);
        a->setObjectName(key);
        a->setToolTip(QString::fromLatin1(k.tip));
        // The key is captured by value, so each action keeps its own string after the loop ends.
        connect(a, &QAction::triggered, this, [this, key] { ButtonClick(key); });
        buttons_.insert(key, a);
    }
}

void frmBatchScan::Form_Load() {
    // The tree's height is read from settings, 2500 twips when none is stored.
    barTop_ = ui::storedTwips(s_.settings.BSVBar, 2500);
    auto* root = new QTreeWidgetItem(TreeView1, {QStringLiteral("Batch Name: ") + station_.batch().name});
    root->setData(0, kKeyRole, BatchTree::rootKey());
    root->setIcon(0, ImageList1.value(QStringLiteral("FolderClosed")));
    // Document numbering for this batch restarts at 1 each time the window loads.
    station_.NextDocNum = 1;
    windowhost::settle(station_.EmptyBatchFolder());
}

// Inside an MDI area the frame is the sub-window, so geometry, minimum size and closing act on it;
// otherwise on this widget.
QWidget* frmBatchScan::outer() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
    return this;
}

// ---------------------------------------------------------------------------
// Layout and splitters

void frmBatchScan::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Stored placement is applied once, on the first show; later shows keep what the user did.
    if (placed_) return;
    placed_ = true;
    // The three buttons side by side fit the pane at any font.
    const int buttons =
        cmdScan->sizeHint().width() + cmdImport->sizeHint().width() + cmdClose->sizeHint().width() + 2 * kGap;
    // The pane is widened to fit the three buttons side by side plus 20 pixels; e.g. buttons of
    // 80, 90 and 80 with two 6-pixel gaps need 262, so the pane gets at least 282 pixels' worth of
    // twips.
    paneWidth_ = std::max(paneWidth_, tw(buttons + 20));
    // Least: the pane beside some of the page, and the tree, a few rows of
    // the list and the buttons above each other.
    const QSize least(px(paneWidth_ + kVBar + 1500), Toolbar1->sizeHint().height() +
                                                         px(barTop_ + kHBar + 1000) +
                                                         cmdScan->sizeHint().height());
    // Unstored values fall back to a 12090 x 6735 twip window at 500, 500.
    const QRect stored(
        px(ui::storedTwips(s_.settings.BSLeft, 500)), px(ui::storedTwips(s_.settings.BSTop, 500)),
        px(ui::storedTwips(s_.settings.BSWidth, 12090)), px(ui::storedTwips(s_.settings.BSHeight, 6735)));
    ui::applyStoredGeometry(*outer(), stored, least, QSize(px(12090), px(6735)));
    layoutControls();
}

void frmBatchScan::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    QWidget* o = outer();
    // Resizing the frame re-enters this handler, but by then both sides meet the minimum, so it
    // does not repeat.
    if (o->width() < px(kMinSize) || o->height() < px(kMinSize))
        o->resize(std::max(o->width(), px(kMinSize)), std::max(o->height(), px(kMinSize)));
    layoutControls();
}

// Works in twips and converts each rectangle with px. The page viewer starts right of the bar and
// keeps 60 twips free at the right and bottom; e.g. a 12090-twip window with a 3000-twip pane
// gives a viewer 12090 - 3120 - 60 = 8910 twips wide.
void frmBatchScan::layoutControls() {
    const int top = Toolbar1->sizeHint().height();
    Toolbar1->setGeometry(0, 0, width(), top);
    const int paneHeight = tw(std::max(0, height() - top));
    const int windowWidth = tw(width());
    Picture1->setGeometry(0, top, px(paneWidth_), px(paneHeight));
    Picture2->setGeometry(px(paneWidth_), top, px(kVBar), px(paneHeight));
    const int viewLeft = paneWidth_ + kVBar;
    ImgEdit1->setGeometry(px(viewLeft), top, px(std::max(0, windowWidth - viewLeft - 60)),
                          px(std::max(0, paneHeight - 60)));

    const int buttonHeight = tw(cmdScan->sizeHint().height());
    // Tree and bar positions are relative to Picture1, the left pane, which already sits below the
    // toolbar.
    Picture3->setGeometry(0, px(barTop_), px(paneWidth_), px(kHBar));
    TreeView1->setGeometry(0, 0, px(paneWidth_ - 50), px(std::max(0, barTop_ - 50)));
    // The list starts 25 twips under the bar and ends 100 twips above the buttons; with barTop_
    // 2500 it starts at 2630.
    const int listTop = barTop_ + kHBar + 25;
    const int listWidth = paneWidth_ - 50;
    ListView1->setGeometry(0, px(listTop), px(listWidth),
                           px(std::max(0, paneHeight - (listTop + buttonHeight + 100))));
    // One column filling the visible width keeps long page names from needing a horizontal scroll.
    ListView1->setColumnWidth(0, ListView1->viewport()->width());

    // The button row sits 50 twips above the pane's bottom.
    const int buttonsTop = px(paneHeight - (buttonHeight + 50));
    const int widths =
        cmdScan->sizeHint().width() + cmdImport->sizeHint().width() + cmdClose->sizeHint().width();
    // Buttons wider together than the list stay where they are.
    if (widths + 2 * kGap <= px(listWidth) || !cmdImport->geometry().isValid() ||
        cmdImport->y() != buttonsTop) {
        for (QPushButton* b : {cmdScan, cmdImport, cmdClose})
            b->resize(b->sizeHint());
        // Import is centred on the list, Scan and Close sit kGap pixels to its left and right.
        const int importLeft = px(listWidth) / 2 - cmdImport->width() / 2;
        cmdImport->move(importLeft, buttonsTop);
        cmdScan->move(importLeft - cmdScan->width() - kGap, buttonsTop);
        cmdClose->move(importLeft + cmdImport->width() + kGap, buttonsTop);
    }
    // Every layout change refits the shown page to the new viewer size.
    if (document_->isOpen()) ImgEdit1->fitTo(imaging::FitBest);
}

// `x` is the pointer's offset inside the bar, in twips, so it moves the bar by that much. Example:
// a 3000-twip pane in a 12090-twip window with x = 60 gives 3060, accepted; a pane under 1500 or a
// page side under 1500 is refused and false returned.
bool frmBatchScan::Picture2_MouseMove(int x) {
    // Bounded so that neither side disappears.
    const int w = paneWidth_ + x;
    if (w < 1500 || tw(width()) - w < 1500) return false;
    paneWidth_ = w;
    layoutControls();
    return true;
}

// Same rule for the horizontal bar: the tree must stay taller than 400 twips and the part below
// the bar taller than 1500.
bool frmBatchScan::Picture3_MouseMove(int y) {
    const int t = barTop_ + y;
    const int paneHeight = tw(Picture1->height());
    if (t <= 400 || paneHeight - t <= 1500) return false;
    barTop_ = t;
    layoutControls();
    return true;
}

bool frmBatchScan::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView1) {
        // Delete in the tree runs the delete command and the key is consumed, so the tree never
        // handles it itself.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            Delete();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    const bool vbar = watched == Picture2;
    if (!vbar && watched != Picture3) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (vbar) {
            // A flag per bar: move events only resize while the press that started the drag is
            // held.
            vbarDragging_ = true;
        } else {
            TreeView1->setEnabled(false);
            hbarDragging_ = true;
        }
        // All press, move and release events on the bars are consumed; the bars have no behaviour
        // of their own.
        return true;
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (vbar && vbarDragging_) Picture2_MouseMove(tw(p.x()));
        if (!vbar && hbarDragging_) Picture3_MouseMove(tw(p.y()));
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (vbar) {
            vbarDragging_ = false;
        } else {
            TreeView1->setEnabled(true);
            hbarDragging_ = false;
        }
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---------------------------------------------------------------------------
// The tree control

QString frmBatchScan::keyOf(const QTreeWidgetItem* node) {
    // A null node gives an empty key, which callers read as "nothing selected".
    return node ? node->data(0, kKeyRole).toString() : QString();
}

QTreeWidgetItem* frmBatchScan::node(const QString& key) const {
    // Walks every node depth first and returns the first whose key matches, or null.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if (keyOf(*it) == key) return *it;
    return nullptr;
}

QString frmBatchScan::pageFile(const QString& pageName) const {
    // A page's file lies in the batch folder under its name plus ".tif"; e.g. folder "/b" and page
    // "P1" give "/b/P1.tif".
    return station_.batch().folder + QLatin1Char('/') + pageName + QStringLiteral(".tif");
}

void frmBatchScan::showTree(const QString& show) {
    // An empty `show` keeps whatever node was current; either way the key is remembered before the
    // items are deleted.
    const QString selected = show.isEmpty() ? keyOf(TreeView1->currentItem()) : show;
    QSet<QString> open;
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if ((*it)->isExpanded()) open << keyOf(*it);
    // clear() deletes every item, so the drag node pointer is dropped first rather than left
    // dangling.
    DragNode = nullptr;
    TreeView1->clear();
    // A discarded batch leaves the tree empty, without even a root.
    if (station_.discarded()) return;
    auto* root = new QTreeWidgetItem(TreeView1, {QStringLiteral("Batch Name: ") + station_.batch().name});
    root->setData(0, kKeyRole, BatchTree::rootKey());
    root->setIcon(0, ImageList1.value(QStringLiteral("FolderClosed")));
    for (const BatchTree::Document& d : station_.tree().documents()) {
        const QString key = BatchTree::docKey(d.number);
        auto* doc = new QTreeWidgetItem(root, {key});
        doc->setData(0, kKeyRole, key);
        doc->setIcon(0, ImageList1.value(QStringLiteral("Doc")));
        for (const QString& page : d.pages) {
            auto* p = new QTreeWidgetItem(doc, {page});
            p->setData(0, kKeyRole, BatchTree::pageKey(page));
            p->setIcon(0, ImageList1.value(QStringLiteral("File")));
        }
        // Documents that were expanded before the rebuild are expanded again by key; the root is
        // always expanded.
        if (open.contains(key)) doc->setExpanded(true);
    }
    root->setExpanded(true);
    if (QTreeWidgetItem* n = node(selected)) {
        TreeView1->setCurrentItem(n);
        TreeView1->scrollToItem(n);
    }
}

// A non-empty `keep` is shown as given; otherwise the list shows the pages of the document whose
// key is "Doc" plus its number. With both empty the list ends up empty.
void frmBatchScan::fillList(const QString& docKey, const QStringList& keep) {
    ListView1->clear();
    QStringList pages = keep;
    if (keep.isEmpty() && !docKey.isEmpty()) {
        if (const BatchTree::Document* d = station_.tree().document(docKey.mid(3).toLongLong()))
            pages = d->pages;
    }
    for (const QString& page : pages) {
        auto* item = new QTreeWidgetItem(ListView1, {page});
        item->setData(0, kKeyRole, BatchTree::pageKey(page));
        item->setIcon(0, ImageList1.value(QStringLiteral("File")));
    }
}

void frmBatchScan::clearViewer() {
    document_->setImage(QString());
    document_->close();
}

void frmBatchScan::TreeView1_NodeClick(QTreeWidgetItem* n) {
    if (!n) return;
    const QString key = keyOf(n);
    // The root has no image; clicking it empties both the viewer and the page list.
    if (key == BatchTree::rootKey()) {
        clearViewer();
        ListView1->clear();
        return;
    }
    ui::BusyScope busy;
    try {
        const QString text = n->text(0);
        // A node whose text names an existing page file is a page; a "Doc" node shows its first
        // page if that file exists; anything else clears the viewer.
        if (QFileInfo::exists(pageFile(text))) {
            DisplayImage(pageFile(text));
        } else if (text.startsWith(QLatin1String("Doc"))) {
            const BatchTree::Document* d = station_.tree().document(text.mid(3).toLongLong());
            if (d && !d->pages.isEmpty() && QFileInfo::exists(pageFile(d->pages.first())))
                DisplayImage(pageFile(d->pages.first()));
        } else {
            clearViewer();
        }
        // Documents fill the page list; a page click passes no key, so the list is emptied.
        fillList(text.startsWith(QLatin1String("Doc")) ? text : QString());
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("NodeClick"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmBatchScan::TreeView1_MouseDown(Qt::MouseButton button, QTreeWidgetItem* n, const QPoint& globalPos) {
    // Kept for a later drop inside the tree; null when the press was on empty space.
    DragNode = n;
    // The pressed node becomes current so the right-button menu and Delete act on it.
    if (n) TreeView1->setCurrentItem(n);
    if (button == Qt::LeftButton) {
        TreeDragging = n != nullptr;
    } else if (button == Qt::RightButton) {
        // Split and Create Document apply only to page nodes, whose keys start with 'F'.
        const bool page = keyOf(TreeView1->currentItem()).startsWith(QLatin1Char('F'));
        mnuSplit->setEnabled(page);
        mnuCreateDoc->setEnabled(page);
        // A null position only sets the menu states without showing it.
        if (!globalPos.isNull()) mnuFile->popup(globalPos);
    }
}

void frmBatchScan::TreeView1_DragDrop(QTreeWidgetItem* target) {
    TreeDragging = false;
    // A drop with no drag start or no target does nothing.
    if (!target || !DragNode) return;
    const QString page = keyOf(DragNode);
    TreeView1->setEnabled(false);
    // movePage decides whether the move is allowed; on false the tree is left untouched.
    if (station_.tree().movePage(page, keyOf(target))) showTree(page);
    TreeView1->setEnabled(true);
}

void frmBatchScan::TreeView1_OLEDragDrop(QTreeWidgetItem* target) {
    // Pages cannot be dropped on the root or on empty space.
    if (!target || keyOf(target) == BatchTree::rootKey()) return;
    ui::BusyScope busy;
    QStringList picked, kept;
    // Selected rows are moved, the rest stay; e.g. P1, P2, P3 with P2 selected appends P2 to the
    // target and leaves P1 and P3 in the list.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView1->topLevelItem(i);
        (item->isSelected() ? picked : kept) << item->text(0);
    }
    if (!station_.tree().appendPages(picked, keyOf(target))) return;
    showTree();
    fillList(QString(), kept);
}

// ---------------------------------------------------------------------------
// Tree edits

void frmBatchScan::CreateDocument() {
    const QString key = keyOf(TreeView1->currentItem());
    // Only page keys qualify; mid(1) strips the leading 'F' to get the page name.
    if (!key.startsWith(QLatin1Char('F'))) return;
    // On success the same page is reselected in the rebuilt tree.
    if (station_.CreateDocument(key.mid(1))) showTree(key);
}

void frmBatchScan::SplitDoc() {
    ui::BusyScope busy;
    const QString key = keyOf(TreeView1->currentItem());
    if (!key.startsWith(QLatin1Char('F'))) return;
    if (station_.SplitDoc(key.mid(1))) showTree(key);
}

void frmBatchScan::Delete() {
    QTreeWidgetItem* n = TreeView1->currentItem();
    const QString key = keyOf(n);
    // No current node means nothing to delete.
    if (key.isEmpty()) return;
    const int style = ui::vbYesNo | ui::vbExclamation;
    if (key == BatchTree::rootKey()) {
        if (ui::MsgBox(QStringLiteral("Delete batch? Are you sure?"), style, QStringLiteral("Delete")) !=
            ui::vbYes)
            return;
        // Deleting the root discards the whole batch and then closes the window.
        station_.Discard();
        showTree();
        ListView1->clear();
        clearViewer();
        // Closing deletes the batch (the tree is gone); the window may be
        // gone with it once the events run. A delete that failed keeps it.
        const std::function<void()> show = showBatchInfo_;
        if (outer()->close() && show) show();
        return;
    }
    const bool doc = key.startsWith(QLatin1String("Doc"));
    if (ui::MsgBox(QStringLiteral("Delete ") + n->text(0) + QStringLiteral("? Are you sure?"), style,
                   doc ? QStringLiteral("Delete Document") : QStringLiteral("Delete File")) != ui::vbYes)
        return;
    // Documents are removed by the number after "Doc", pages by the name after 'F'.
    if (doc)
        station_.tree().removeDocument(key.mid(3).toLongLong());
    else
        station_.tree().removePage(key.mid(1));
    // After any delete the root is selected and the list and viewer are emptied, since what they
    // showed may be gone.
    showTree(BatchTree::rootKey());
    ListView1->clear();
    clearViewer();
}

// ---------------------------------------------------------------------------
// Scanning and importing

void frmBatchScan::DisableButtons() {
    // Scan, Import and both closing commands are off while a scan or import runs, so none of them
    // can start during the work.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdScan, cmdImport, cmdClose})
        w->setEnabled(false);
    for (QAction* a : {mnuScan, mnuImport, mnuClose, mnuExit})
        a->setEnabled(false);
}

void frmBatchScan::EnableButtons() {
    for (QWidget* w : std::initializer_list<QWidget*>{cmdScan, cmdImport, cmdClose})
        w->setEnabled(true);
    for (QAction* a : {mnuScan, mnuImport, mnuClose, mnuExit})
        a->setEnabled(true);
}

void frmBatchScan::showSplit(const SplitOutcome& out) {
    // A split that did not run changes nothing on screen.
    if (!out.ran) return;
    // The last content page is selected and shown.
    const QString last = out.addedPages.isEmpty() ? QString() : BatchTree::pageKey(out.addedPages.last());
    // With no pages added, the tree's own last added key is selected instead.
    showTree(last.isEmpty() ? station_.tree().lastAddedKey() : last);
    if (!out.shownPage.isEmpty()) DisplayImage(out.shownPage);
}

void frmBatchScan::SplitImage(const QString& file) {
    DisableButtons();
    // settle turns the station's result into its outcome; the buttons come back on whatever it
    // was.
    showSplit(windowhost::settle(station_.SplitImage(file)));
    // Also after a failure part way: the pages that came in are in the tree
    // and the next scan can go on.
    EnableButtons();
    TreeView1->setEnabled(true);
}

void frmBatchScan::Scan() {
    DisableButtons();
    showSplit(windowhost::settle(station_.Scan(*scan_)));
    EnableButtons();
}

void frmBatchScan::Import() {
    ui::FileDialogRequest req;
    req.title = QStringLiteral("Select Tif files to import");
    req.filter = QStringLiteral("TIF Files (*.tif *.tiff)");
    // Only the session's first import dialog starts in the folder fGetSpecialFolder(5) gives; the
    // flag is then cleared for later dialogs.
    if (s_.handover.FirstFileDialog) {
        req.initialDir = ScanStation::fGetSpecialFolder(5);
        s_.handover.FirstFileDialog = false;
    }
    req.multiSelect = true;
    const QStringList files = ui::prompts().openFiles(req);
    if (files.isEmpty()) return;
    DisableButtons();
    // The chosen files are combined into one file and split into pages like a scan; an empty
    // result means nothing to split.
    const QString joined = windowhost::settle(station_.CombineFiles(files));
    EnableButtons();
    if (!joined.isEmpty()) SplitImage(joined);
}

// ---------------------------------------------------------------------------
// The page view

void frmBatchScan::DisplayImage(const QString& path) {
    // A page of the batch folder is shown, turned and saved through the
    // folder the station holds.
    document_->setImage(station_.fileAt(path));
    // A newly shown file always opens at its first page and is fitted to the viewer.
    document_->setPage(1);
    document_->open();
    ImgEdit1->fitTo(imaging::FitBest);
}

void frmBatchScan::BestFit() {
    if (document_->isOpen()) ImgEdit1->fitTo(imaging::FitBest);
}

void frmBatchScan::ZoomIn() {
    // Zooms up in steps of 25 while below 6500, so from 6490 it reaches 6515 and stops.
    if (document_->isOpen() && ImgEdit1->zoom() < 6500) {
        ImgEdit1->setZoom(ImgEdit1->zoom() + 25);
        ImgEdit1->refresh();
    }
}

void frmBatchScan::ZoomOut() {
    // Zooms down in steps of 25 while above 27; from 40 it goes to 15 and stops there.
    if (document_->isOpen() && ImgEdit1->zoom() > 27) {
        ImgEdit1->setZoom(ImgEdit1->zoom() - 25);
        ImgEdit1->refresh();
    }
}

namespace {
// Turns the shown page by `degrees` clockwise and writes it back into its
// page file, so the closed document carries the turn.
void turnAndSave(imaging::PageDocument& document, int degrees, const char* tag) {
    // With no page open, turning does nothing.
    if (!document.isOpen()) return;
    try {
        document.rotate(degrees);
        // Being saved elsewhere: the turn stays shown, to save with the next.
        windowhost::saveUnlessBusy([&document] { document.save(); });
    } catch (const std::exception& e) {
        // `tag` names the command in the error box.
        ui::showError(QString::fromLatin1(tag), e, ui::ErrorForm::SourceNumberDescription);
    }
}
} // namespace

void frmBatchScan::RotLeft() {
    // 270 degrees clockwise is a quarter turn to the left.
    turnAndSave(*document_, 270, "RotLeft");
}

void frmBatchScan::RotRight() {
    turnAndSave(*document_, 90, "RotRight");
}

void frmBatchScan::Flip() {
    turnAndSave(*document_, 180, "Flip");
}

void frmBatchScan::showCaption() {
    // Shows e.g. "Page: 2 of 5 " from the document's current page and page count.
    setWindowTitle(QStringLiteral("Page: %1 of %2 ").arg(document_->page()).arg(document_->pageCount()));
}

void frmBatchScan::PreviousPage() {
    // Stops at page 1; each step reopens the document at the new page before the title updates.
    if (!document_->isOpen() || document_->page() == 1) return;
    document_->setPage(document_->page() - 1);
    document_->open();
    showCaption();
}

void frmBatchScan::NextPage() {
    // Stops at the last page, so the page never passes pageCount.
    if (!document_->isOpen() || document_->page() == document_->pageCount()) return;
    document_->setPage(document_->page() + 1);
    document_->open();
    showCaption();
}

void frmBatchScan::ButtonClick(const QString& key) {
    // Keys come from the toolbar table; any other key does nothing.
    if (key == QLatin1String("zoomin"))
        ZoomIn();
    else if (key == QLatin1String("zoomout"))
        ZoomOut();
    else if (key == QLatin1String("fit"))
        BestFit();
    else if (key == QLatin1String("RotateLeft"))
        RotLeft();
    else if (key == QLatin1String("RotateRight"))
        RotRight();
    else if (key == QLatin1String("PreviousPage"))
        PreviousPage();
    else if (key == QLatin1String("NextPage"))
        NextPage();
}

void frmBatchScan::ImgEdit1_MouseDown(const QPoint& globalPos) {
    // The page menu's commands are enabled only while a page is open; a null position only sets
    // them.
    const bool shown = document_->isOpen();
    for (QAction* a : {mnuBestFit, mnuRotLeft, mnuRotRight, mnuFlip})
        a->setEnabled(shown);
    if (!globalPos.isNull()) mnuPage->popup(globalPos);
}

// ---------------------------------------------------------------------------
// Closing

void frmBatchScan::closeWindow() {
    // Closing the frame sends the close to this widget too, so closeEvent alone decides whether
    // the window goes.
    outer()->close();
}

void frmBatchScan::Form_Unload() {
    // The frame's geometry and the tree height are stored in twips; the pane width is not stored.
    const QRect r = outer()->geometry();
    s_.settings.BSLeft = QString::number(tw(r.left()));
    s_.settings.BSTop = QString::number(tw(r.top()));
    s_.settings.BSWidth = QString::number(tw(r.width()));
    s_.settings.BSHeight = QString::number(tw(r.height()));
    s_.settings.BSVBar = QString::number(barTop_);
}

void frmBatchScan::closeEvent(QCloseEvent* e) {
    // Once accepted, later closes pass straight through without asking the station again.
    if (unloaded_) return e->accept();
    // Mid-scan the scan is cancelled first; the close asks its question
    // once the scan is over, so nothing the scan uses goes under it. It
    // comes again through the frame, which goes with the window.
    if (ui::WorkerProgress::closeAfterWork(this, [this] { closeWindow(); })) return e->ignore();
    // The station's close outcome decides: Stay keeps the window open, any other outcome saves the
    // layout and lets it close.
    windowhost::settle(station_.CloseBatch());
    const CloseOutcome outcome = station_.closed();
    if (outcome == CloseOutcome::Stay) return e->ignore();
    unloaded_ = true;
    Form_Unload();
    e->accept();
    // Only a batch that was queued or emptied brings up the batch information afterwards.
    if ((outcome == CloseOutcome::Queued || outcome == CloseOutcome::Emptied) && showBatchInfo_)
        showBatchInfo_();
}

} // namespace mirl::batch
