/*
 * Shows a tree of folders and their documents in a window, and opens, deletes and moves them.
 * Under the root node, `loadFolders` adds folders in parts, and a zero-interval timer brings in
 * the parts after the first; a folder's documents are read only when it is double-clicked. Three
 * indices (`root_`, `folders_`, `documents_`) map keys to nodes, and `addNode`, `forget` and the
 * loaders keep them in step with every node added or deleted, so lookups never reach a deleted
 * node. Menus follow the kind of node selected and the user's rights. Opening sets the handover's
 * CurrentMainID for the workspace. Deleting and moving run under database locks, a move one
 * document per step, and `moveEnded` puts the tree right afterwards. Record notices update the
 * tree at once unless it is busy.
 */
#include "records/frmSelect.h"

#include "core/Session.h"
#include "core/pages/DocImport.h"
#include "core/records/DeletionRights.h"
#include "core/records/RecordNotices.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/db/LockedSteps.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DragRunner.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/StoredGeometry.h"
#include "platform/ui/Twips.h"
#include "records/Log.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/LockedOutcome.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mirl::records {

namespace {

// The least width and height of the window in twips; `resizeEvent` enforces it and `showEvent`
// passes it to the stored geometry.
constexpr int kMinimum = 2000; // twips

const QString kWorkspace = QStringLiteral("frmMainQV");
const QString kFolderForm = QStringLiteral("frmFolders");
const QString kMime = QStringLiteral("application/x-mirl-tree-key");

// Stored settings are text: the trimmed number is cut toward zero, so " 6435.7 " gives 6435, while
// empty or unreadable text gives the fallback.
int numberOr(const QString& text, int fallback) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? int(v) : fallback;
}

using ui::pixelsToTwips;
using ui::twipsToPixels;

// Runs one step of a sequence that goes on when a step fails: the steps
// only tidy the tree or start a drag, and a failed one harms nothing.
template <class F> void passOver(F&& step) {
    // Any exception from the step is logged to the records category and swallowed, so the sequence
    // carries on.
    try {
        step();
    } catch (...) {
        qCInfo(lcRecords) << "frmSelect: step passed over:" << windowhost::currentError().description();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and loading

frmSelect::frmSelect(windowhost::WindowContext& ctx, QWidget* parent)
    : QWidget(parent), s_(ctx.session), main_(ctx.main), actions_(ctx.session) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QStringLiteral("Select"));

    QStyle* st = style();
    // The icons are keyed by the names that `addNode` takes as its image argument; a name not
    // listed here gives an empty icon.
    ImageList1 = {{QStringLiteral("Closed"), st->standardIcon(QStyle::SP_DirClosedIcon)},
                  {QStringLiteral("Open"), st->standardIcon(QStyle::SP_DirOpenIcon)},
                  {QStringLiteral("Doc"), st->standardIcon(QStyle::SP_FileIcon)},
                  {QStringLiteral("Folders"), st->standardIcon(QStyle::SP_DriveHDIcon)},
                  {QStringLiteral("ArchDoc"), st->standardIcon(QStyle::SP_FileLinkIcon)}};

    TreeView1 = new SelectTree(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The progress bar stays hidden until a move runs.
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Panels 1 to 4 are used: 1 and 2 stretch at the left, while 3 and 4 show the date and the
    // time.
    for (int i = 1; i <= 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    }
    StatusBar1->addWidget(panels_[1], 1);
    StatusBar1->addWidget(panels_[2], 1);
    StatusBar1->addPermanentWidget(panels_[3]);
    StatusBar1->addPermanentWidget(panels_[4]);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(TreeView1, 1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(StatusBar1);

    // The clock ticks every second and is filled at once, so the panels are never empty before the
    // first tick.
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &frmSelect::updateClock);
    clock_->start();
    updateClock();

    buildMenus();

    // The tree's mouse, drag and key events arrive as callbacks and go to the handlers below.
    TreeView1->onMouseDown = [this](Qt::MouseButton b, const QPoint& p) { TreeView1_MouseDown(b, p); };
    TreeView1->onMouseMove = [this](Qt::MouseButtons b, const QPoint& p) { TreeView1_MouseMove(b, p); };
    TreeView1->onDragOver = [this](const QPoint& p) { TreeView1_DragOver(p); };
    TreeView1->onDrop = [this](const QPoint& p) { TreeView1_DragDrop(p); };
    TreeView1->onKey = [this](int key) { TreeView1_KeyDown(key); };
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1_NodeClick(); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1_DblClick(); });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) {
        // Only folder nodes change their icon on expand and collapse.
        if (kindOfKey(keyOf(n)) != NodeKind::Folder) return;
        // Expanding while a document is selected keeps the picture.
        if (kindOfKey(keyOf(selectedNode())) == NodeKind::Document) return;
        n->setIcon(0, ImageList1.value(QStringLiteral("Open")));
    });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) {
        if (kindOfKey(keyOf(n)) == NodeKind::Folder) n->setIcon(0, ImageList1.value(QStringLiteral("Closed")));
    });
    // `TreeView1_MouseMove` calls `startDrag`, which is set here to the platform drag.
    startDrag = [this](QTreeWidgetItem* n) { dragNode(n); };
    // The folders after the first part, one part per turn of the event loop.
    loader_ = new QTimer(this);
    // With interval 0, the timer fires on each turn of the event loop until the loader stops it,
    // or does nothing once the root has gone or no parts remain.
    loader_->setInterval(0);
    connect(loader_, &QTimer::timeout, this, [this] {
        if (root_ && moreFolders_) loadFolders();
    });
    // What this program changes elsewhere shows here at once.
    const core::RecordNotices& notices = core::RecordNotices::global();
    // Changes of a folder row or of a folder's documents made elsewhere in the program come in
    // through these two handlers.
    connect(&notices, &core::RecordNotices::folderRowChanged, this, &frmSelect::followFolder);
    connect(&notices, &core::RecordNotices::folderDocumentsChanged, this, &frmSelect::followDocuments);

    // `Form_Load` runs last because it needs the icons, the timers and the menu actions created
    // above.
    Form_Load();
}

frmSelect::~frmSelect() = default;

void frmSelect::buildMenus() {
    mnuFile2 = new QMenu(QStringLiteral("&File"), this);
    mnuFile2->setObjectName(QStringLiteral("mnuFile2"));
    mnuClose2 = mnuFile2->addAction(QStringLiteral("&Close"));
    mnuClose2->setObjectName(QStringLiteral("mnuClose2"));

    mnuMyPopup = new QMenu(QStringLiteral("&Edit"), this);
    mnuMyPopup->setObjectName(QStringLiteral("mnuMyPopup"));
    // Each action's object name is the name that `entry()` finds it by.
    const auto item = [](QMenu* m, const char* name, const QString& caption) {
        QAction* a = m->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    const auto sub = [this](const char* name, const QString& caption) {
        auto* m = new QMenu(caption, mnuMyPopup);
        m->setObjectName(QString::fromLatin1(name));
        QAction* a = mnuMyPopup->addMenu(m);
        a->setObjectName(QString::fromLatin1(name));
        return m;
    };
    QMenu* folders = sub("mnuFolders", QStringLiteral("Folders"));
    // `mnuFolders` and `mnuDocs` are the submenus' own actions, so disabling one greys its whole
    // submenu.
    mnuFolders = folders->menuAction();
    mnuAdd = item(folders, "mnuAdd", QStringLiteral("Add Folder..."));
    mnuEdit = item(folders, "mnuEdit", QStringLiteral("View Folder..."));
    mnuDelete = item(folders, "mnuDelete", QStringLiteral("Delete Folder"));
    mnuView = item(folders, "mnuView", QStringLiteral("&View Folder..."));
    // Hidden from the menu but still connected; its handler opens the workspace without unloading
    // it or calling ShowDocs.
    mnuView->setVisible(false);
    mnuBar1 = mnuMyPopup->addSeparator();
    mnuBar1->setObjectName(QStringLiteral("mnuBar1"));
    QMenu* docs = sub("mnuDocs", QStringLiteral("Documents"));
    mnuDocs = docs->menuAction();
    mnuAddDoc = item(docs, "mnuAddDoc", QStringLiteral("Add Document..."));
    mnuEditDoc = item(docs, "mnuEditDoc", QStringLiteral("View Document..."));
    mnuDeleteDoc = item(docs, "mnuDeleteDoc", QStringLiteral("Delete Document"));
    mnuBar2 = mnuMyPopup->addSeparator();
    mnuBar2->setObjectName(QStringLiteral("mnuBar2"));
    mnuRefresh = item(mnuMyPopup, "mnuRefresh", QStringLiteral("&Refresh Select"));
    mnuClose = item(mnuMyPopup, "mnuClose", QStringLiteral("&Close"));

    connect(mnuClose2, &QAction::triggered, this, [this] { outer()->close(); });
    connect(mnuClose, &QAction::triggered, this, [this] { outer()->close(); });
    connect(mnuAdd, &QAction::triggered, this, &frmSelect::mnuAdd_Click);
    // These three entries all open the selected node: a folder node opens the workspace on that
    // folder, and a document node opens it on that document.
    for (QAction* a : {mnuEdit, mnuEditDoc, mnuAddDoc})
        connect(a, &QAction::triggered, this, &frmSelect::mnuOpen_Click);
    connect(mnuView, &QAction::triggered, this, &frmSelect::mnuView_Click);
    connect(mnuDelete, &QAction::triggered, this, &frmSelect::mnuDelete_Click);
    connect(mnuDeleteDoc, &QAction::triggered, this, &frmSelect::mnuDeleteDoc_Click);
    connect(mnuRefresh, &QAction::triggered, this, &frmSelect::mnuRefresh_Click);
}

QAction* frmSelect::entry(const QString& name) const {
    // A linear search over the twelve actions; an unknown name gives nullptr, and `DisableMenus`
    // then skips that change.
    for (QAction* a : {mnuFolders, mnuAdd, mnuEdit, mnuDelete, mnuView, mnuDocs, mnuAddDoc, mnuEditDoc,
                       mnuDeleteDoc, mnuRefresh, mnuClose, mnuClose2})
        if (a->objectName() == name) return a;
    return nullptr;
}

void frmSelect::Form_Load() {
    // After loading, only Folders and Add Folder are enabled; selecting a node sets the rest.
    DisplayFolders();
    mnuFolders->setEnabled(true);
    mnuAdd->setEnabled(true);
    for (QAction* a : {mnuEdit, mnuDelete, mnuView, mnuDocs, mnuAddDoc, mnuEditDoc, mnuDeleteDoc})
        a->setEnabled(false);
}

QWidget* frmSelect::outer() {
    // Inside an MDI area, the sub-window owns the frame, so geometry and closing go to it.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
    return this;
}

void frmSelect::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Only the first show applies the stored geometry; later shows keep the window where it is.
    if (placed_) return;
    placed_ = true;
    // The stored place and size, in twips, kept inside the main window.
    const int least = twipsToPixels(kMinimum);
    // When a setting cannot be read, the defaults are 200, 200, 6435 and 6555 twips; the least
    // size is kMinimum square.
    ui::applyStoredGeometry(*outer(),
                            QRect(twipsToPixels(numberOr(s_.settings.SelLeft, 200)),
                                  twipsToPixels(numberOr(s_.settings.SelTop, 200)),
                                  twipsToPixels(numberOr(s_.settings.SelWidth, 6435)),
                                  twipsToPixels(numberOr(s_.settings.SelHeight, 6555))),
                            QSize(least, least), QSize(twipsToPixels(6435), twipsToPixels(6555)));
}

void frmSelect::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    QWidget* o = outer();
    const int least = twipsToPixels(kMinimum);
    // Only a side below the minimum is raised: a 1500 by 3000 twip frame becomes 2000 by 3000.
    if (o->width() < least || o->height() < least)
        o->resize(std::max(o->width(), least), std::max(o->height(), least));
}

void frmSelect::Form_QueryUnload() {
    // `closed_` makes the geometry get saved only once; from then on `busyWithTree` also holds off
    // record notices.
    if (closed_) return;
    closed_ = true;
    const QRect r = outer()->geometry();
    // The geometry is saved as whole twips in text, which `numberOr` reads back in `showEvent`.
    s_.settings.SelLeft = QString::number(pixelsToTwips(r.left()));
    s_.settings.SelTop = QString::number(pixelsToTwips(r.top()));
    s_.settings.SelWidth = QString::number(pixelsToTwips(r.width()));
    s_.settings.SelHeight = QString::number(pixelsToTwips(r.height()));
}

void frmSelect::closeEvent(QCloseEvent* e) {
    Form_QueryUnload();
    e->accept();
}

void frmSelect::updateClock() {
    const QLocale loc = QLocale::system();
    // The system locale's short formats are used for both the date and the time.
    panels_[3]->setText(loc.toString(QDate::currentDate(), QLocale::ShortFormat));
    panels_[4]->setText(loc.toString(QTime::currentTime(), QLocale::ShortFormat));
}

// ---------------------------------------------------------------------------
// Nodes

QString frmSelect::keyOf(const QTreeWidgetItem* node) {
    // A null node gives an empty key, so callers can pass a missing selection or parent straight
    // in.
    return node ? node->data(0, kKeyRole).toString() : QString();
}

QTreeWidgetItem* frmSelect::selectedNode() const {
    const QList<QTreeWidgetItem*> sel = TreeView1->selectedItems();
    return sel.isEmpty() ? nullptr : sel.first();
}

void frmSelect::selectNode(QTreeWidgetItem* node) {
    if (node) {
        // Both the current item and the selection are set, because `selectedNode` reads the
        // selection.
        TreeView1->setCurrentItem(node);
        node->setSelected(true);
    } else {
        TreeView1->clearSelection();
        TreeView1->setCurrentItem(nullptr);
    }
}

QTreeWidgetItem* frmSelect::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                    const QString& image) {
    const NodeKind kind = kindOfKey(key);
    // The kind and number come from the key; indexing the node lets `node(key)` find it again, and
    // a later node with the same number replaces the earlier one in the index.
    auto* n = new SelectNode(kind, numberOfKey(key), text, ImageList1.value(image));
    if (parent)
        parent->addChild(n);
    else
        TreeView1->addTopLevelItem(n);
    if (kind == NodeKind::Root) root_ = n;
    if (kind == NodeKind::Folder) folders_.insert(numberOfKey(key), n);
    if (kind == NodeKind::Document) documents_.insert(numberOfKey(key), n);
    return n;
}

QTreeWidgetItem* frmSelect::node(const QString& key) const {
    switch (kindOfKey(key)) {
    case NodeKind::Root:
        // The root is found only by its exact key.
        return key == kRootKey ? root_ : nullptr;
    case NodeKind::Folder:
        return folders_.value(numberOfKey(key));
    case NodeKind::Document:
        return documents_.value(numberOfKey(key));
    default:
        return nullptr;
    }
}

// Drops a node and its descendants from the key index.
void frmSelect::forget(QTreeWidgetItem* node) {
    // Children are forgotten first, recursively; the caller deletes the node afterwards.
    for (int i = 0; i < node->childCount(); ++i)
        forget(node->child(i));
    const QString key = keyOf(node);
    auto* n = static_cast<SelectNode*>(node);
    // Folders use `folders_`, and every other kind is looked up in `documents_`; a root's entry
    // there is not this node, so nothing is removed for it.
    QHash<qint32, QTreeWidgetItem*>& index = n->kind() == NodeKind::Folder ? folders_ : documents_;
    if (n->kind() == NodeKind::Root) root_ = nullptr;
    // The entry is removed only while it still points at this node, so a newer node under the same
    // number stays indexed.
    if (index.value(n->number()) == node) index.remove(n->number());
    // Clearing the highlight here keeps `setDropHighlight` from ever touching the node after it is
    // deleted.
    if (highlight_ == key) setDropHighlight(nullptr);
}

void frmSelect::setDropHighlight(QTreeWidgetItem* target) {
    // The old target is found again by key, so a node that has been forgotten is never repainted.
    if (QTreeWidgetItem* old = node(highlight_)) {
        old->setData(0, Qt::BackgroundRole, QVariant());
        old->setData(0, Qt::ForegroundRole, QVariant());
    }
    highlight_ = keyOf(target);
    if (target) {
        // The highlight uses the palette's highlight colours and is undone by resetting both roles
        // to their defaults.
        target->setBackground(0, palette().brush(QPalette::Highlight));
        target->setForeground(0, palette().brush(QPalette::HighlightedText));
    }
}

void frmSelect::DisplayFolders() {
    RetrieveData();
}

void frmSelect::RetrieveData() {
    // With the tree disabled, `busyWithTree` holds, so record notices wait until the rebuild ends.
    TreeView1->setEnabled(false);
    ui::setBusy(true);
    // The loader stops before the tree is cleared, so a pending timeout cannot add a part to the
    // cleared tree.
    loader_->stop();
    moreFolders_ = false;
    try {
        setDropHighlight(nullptr);
        TreeView1->clear();
        root_ = nullptr;
        folders_.clear();
        documents_.clear();
        // `lastFolder_` at 0 makes the first part start from the beginning.
        lastFolder_ = 0;
        QTreeWidgetItem* root = addNode(nullptr, kRootKey, QStringLiteral("Folders"), QStringLiteral("Folders"));
        root->setExpanded(true);
    } catch (...) {
        ui::MsgBox(QStringLiteral("RetrieveData: ") + numberDescription(windowhost::currentError()),
                   ui::vbOKOnly);
    }
    // The first part loads at once, and the timer brings in the rest only when the first part came
    // back full.
    if (root_ && loadFolders() && moreFolders_) loader_->start();
    TreeView1->setEnabled(true);
    ui::setBusy(false);
}

bool frmSelect::loadFolders() {
    try {
        // At most kFoldersAtOnce folders after `lastFolder_` are read; the part is indexed and
        // then added to the root in one call.
        const QList<NodeRow> rows = folderNodes(s_.link, lastFolder_, kFoldersAtOnce);
        // Built apart and added at once: one insertion for the whole part.
        QList<QTreeWidgetItem*> part;
        part.reserve(rows.size());
        folders_.reserve(folders_.size() + rows.size());
        const QIcon closed = ImageList1.value(QStringLiteral("Closed"));
        for (const NodeRow& r : rows) {
            auto* n = new SelectNode(NodeKind::Folder, r.number, r.text, closed);
            folders_.insert(r.number, n);
            part.append(n);
        }
        root_->addChildren(part);
        // An empty part leaves `lastFolder_` as it was.
        if (!rows.isEmpty()) lastFolder_ = rows.last().number;
        // A part of exactly kFoldersAtOnce rows means more may follow; a shorter one ends the
        // loading, and when the total is an exact multiple, a final empty read ends it.
        moreFolders_ = rows.size() == kFoldersAtOnce;
        if (!moreFolders_) loader_->stop();
        return true;
    } catch (...) {
        // A failure stops the loading until the next `RetrieveData`; the folders already listed
        // stay.
        moreFolders_ = false;
        loader_->stop();
        ui::MsgBox(QStringLiteral("RetrieveData: ") + numberDescription(windowhost::currentError()),
                   ui::vbOKOnly);
        return false;
    }
}

void frmSelect::loadRemainingFolders() {
    // Every part still to come is read at once; the loop ends on the last part, a missing root or
    // a failure.
    while (moreFolders_ && root_ && loadFolders()) {
    }
}

// Replaces a folder node's document nodes with what the database lists now.
void frmSelect::loadDocuments(QTreeWidgetItem* folder) {
    // The old document nodes are removed and unindexed first, so a reload never duplicates them.
    if (folder->childCount() > 0) RemoveChild(folder);
    // The list is read for the folder's number together with today's date.
    const QList<NodeRow> rows = documentNodes(s_.link, numberOfKey(keyOf(folder)), QDate::currentDate());
    // With no documents, the folder is left childless and its sorted mark stays as it was.
    if (rows.isEmpty()) return;
    const QIcon doc = ImageList1.value(QStringLiteral("Doc"));
    QList<QTreeWidgetItem*> docs;
    for (const NodeRow& r : rows) {
        auto* n = new SelectNode(NodeKind::Document, r.number, r.text, doc);
        documents_.insert(r.number, n);
        docs.append(n);
    }
    folder->addChildren(docs);
    // `kSortedRole` marks a folder whose documents are shown; `refreshFolder` and `moveEnded` act
    // only on such folders.
    folder->setData(0, kSortedRole, true);
    folder->setExpanded(true);
}

void frmSelect::DisplayChild() {
    ui::setBusy(true);
    TreeView1->setEnabled(false);
    try {
        QTreeWidgetItem* folder = selectedNode();
        // Only a selected folder loads documents; any other selection does nothing.
        if (folder && kindOfKey(keyOf(folder)) == NodeKind::Folder) loadDocuments(folder);
    } catch (...) {
        ui::MsgBox(QStringLiteral("DisplayChild: ") + numberDescription(windowhost::currentError()),
                   ui::vbOKOnly);
    }
    TreeView1->setEnabled(true);
    ui::setBusy(false);
}

void frmSelect::RemoveChild(QTreeWidgetItem* node) {
    if (!node) return;
    ui::setBusy(true);
    try {
        // All children are detached first, then each one is unindexed with its subtree and
        // deleted.
        const QList<QTreeWidgetItem*> children = node->takeChildren();
        for (QTreeWidgetItem* c : children) {
            forget(c);
            delete c;
        }
    } catch (const MirlError& e) {
        ui::MsgBox(sourceNumberDescription(e), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

// Re-reads the documents of a folder node whose documents are shown.
void frmSelect::refreshFolder(const QString& key) {
    QTreeWidgetItem* folder = node(key);
    // A folder whose documents were never shown is not read, so a change elsewhere does not open
    // it.
    if (!folder || !folder->data(0, kSortedRole).toBool()) return;
    loadDocuments(folder);
}

bool frmSelect::busyWithTree() const {
    // The tree counts as busy after closing, during a drag and while it is disabled for loading or
    // moving.
    return closed_ || InDrag || OLEDragStarted || !TreeView1->isEnabled();
}

void frmSelect::followFolder(qint32 mainID) {
    if (busyWithTree() || !root_) return;
    try {
        // The folder is read again by number; no row means it has gone.
        const std::optional<NodeRow> row = folderNode(s_.link, mainID);
        QTreeWidgetItem* existing = folders_.value(mainID);
        if (!row) {
            if (!existing) return;
            // The selection is cleared when it is the gone folder or one of its documents, so no
            // deleted node stays selected; the menus then follow.
            if (selectedNode() == existing || (selectedNode() && selectedNode()->parent() == existing))
                selectNode(nullptr);
            forget(existing);
            delete existing;
            DisableMenus();
            return;
        }
        if (existing) {
            // For a folder already listed, only the caption changes; its document nodes stay.
            existing->setText(0, row->text);
            return;
        }
        // Folders still to be listed come with their part.
        if (moreFolders_ && mainID > lastFolder_) return;
        // The root lists folders by number.
        int at = root_->childCount();
        // For example, with children 3, 7 and 12 and a new number 9, `at` becomes 2 and the node
        // goes before 12; a number above all of them is appended.
        for (int i = 0; i < root_->childCount(); ++i)
            if (static_cast<SelectNode*>(root_->child(i))->number() > mainID) {
                at = i;
                break;
            }
        auto* n =
            new SelectNode(NodeKind::Folder, mainID, row->text, ImageList1.value(QStringLiteral("Closed")));
        folders_.insert(mainID, n);
        root_->insertChild(at, n);
    } catch (...) {
        qWarning("frmSelect: folder %d: %s", mainID, qPrintable(windowhost::currentError().description()));
    }
}

void frmSelect::followDocuments(qint32 mainID) {
    if (busyWithTree()) return;
    try {
        // The key is taken before the refresh, because the reload deletes and rebuilds the
        // document nodes, which would leave a pointer stale.
        const QString selected = keyOf(selectedNode());
        // Only a folder whose documents are shown is read again.
        refreshFolder(folderKey(mainID));
        // The node the user had selected stays selected, if it is still there.
        if (QTreeWidgetItem* again = node(selected); again && again != selectedNode()) selectNode(again);
    } catch (...) {
        qWarning("frmSelect: folder %d: %s", mainID, qPrintable(windowhost::currentError().description()));
    }
}

// ---------------------------------------------------------------------------
// The page viewer and the folder record

// Kept as the tree's public operation; nothing in the program calls it.
void frmSelect::RetrieveFolder(const QString& mainID) {
    // The busy cursor covers the open and the reload of the form.
    const ui::BusyScope busy;
    // Any loaded folder form is unloaded first so it reads the folder again; when that unload
    // returns false, nothing is shown.
    if (windowhost::settle(actions_.openFolderRecord(mainID.trimmed().toInt())) &&
        main_.UnloadWindow(kFolderForm))
        main_.ShowWindow(kFolderForm);
}

// ---------------------------------------------------------------------------
// Opening in the workspace

bool frmSelect::unloadWorkspace() {
    // With no workspace loaded, there is nothing to unload, which counts as success.
    if (!main_.loadedWindow(kWorkspace)) return true;
    return main_.UnloadWindow(kWorkspace);
}

// The workspace on folder CurrentMainID with document `docID` current
// (0: the first), its folder record read-only.
void frmSelect::showInWorkspace(qint32 docID) {
    QWidget* w = main_.ShowWindow(kWorkspace);
    // ShowDocs runs only when the window shown is a WorkspaceView, and its outcome is settled.
    if (auto* view = dynamic_cast<core::WorkspaceView*>(w)) windowhost::settle(core::ShowDocs(s_, *view, docID));
}

void frmSelect::openSelected() {
    QTreeWidgetItem* n = selectedNode();
    const QString key = keyOf(n);
    switch (kindOfKey(key)) {
    case NodeKind::Folder:
        // A refused unload leaves the handover and the workspace as they were.
        if (!unloadWorkspace()) return;
        // The workspace reads CurrentMainID from the handover; 0 passed to ShowDocs means the
        // first document.
        s_.handover.CurrentMainID = numberOfKey(key);
        showInWorkspace(0);
        break;
    case NodeKind::Document:
        if (!unloadWorkspace()) return;
        // The document's own folder, never the number of the document.
        s_.handover.CurrentMainID = numberOfKey(keyOf(n->parent()));
        showInWorkspace(numberOfKey(key));
        break;
    default:
        break;
    }
}

void frmSelect::mnuOpen_Click() {
    try {
        openSelected();
    } catch (...) {
        qWarning("frmSelect: open: %s", qPrintable(windowhost::currentError().description()));
    }
    // The busy cursor ends even after a failure, which is only logged.
    ui::setBusy(false);
}

void frmSelect::mnuAdd_Click() {
    try {
        // CurrentMainID 0 and `LoadData(0)` open the workspace on no folder.
        s_.handover.CurrentMainID = 0;
        QWidget* w = main_.ShowWindow(kWorkspace);
        if (auto* view = dynamic_cast<core::WorkspaceView*>(w)) view->LoadData(0);
    } catch (...) {
        ui::showError(QStringLiteral("Add Folder"), windowhost::currentError());
    }
}

void frmSelect::mnuView_Click() {
    // Unlike `openSelected`, this does not unload the workspace first and does not call ShowDocs.
    s_.handover.CurrentMainID = numberOfKey(keyOf(selectedNode()));
    main_.ShowWindow(kWorkspace);
}

void frmSelect::mnuRefresh_Click() {
    // Refresh rebuilds the whole tree, so any folder whose documents were shown is closed again.
    DisplayFolders();
}

// ---------------------------------------------------------------------------
// Tree events

void frmSelect::TreeView1_DblClick() {
    QTreeWidgetItem* n = selectedNode();
    // With nothing selected, a double-click does nothing.
    if (!n) return;
    ui::setBusy(true);
    try {
        const QString key = keyOf(n);
        switch (kindOfKey(key)) {
        case NodeKind::Document:
            if (unloadWorkspace()) {
                s_.handover.CurrentMainID = numberOfKey(keyOf(n->parent()));
                showInWorkspace(numberOfKey(key));
            }
            break;
        case NodeKind::Folder:
            // Double-clicking a folder reads its documents again.
            DisplayChild();
            break;
        default:
            break;
        }
    } catch (...) {
        ui::MsgBox(QStringLiteral("TVW1_DBL:  - ") + numberDescription(windowhost::currentError()),
                   ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void frmSelect::TreeView1_KeyDown(int key) {
    // Return and Enter act as a double-click on the selection.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return TreeView1_DblClick();
    if (key != Qt::Key_Delete) return;
    // Without the right to delete (never in the viewer edition) the key does
    // nothing, as the greyed Delete entries of the menu.
    if (!core::deletionRight(s_.rights, core::Deletion::Folder)) return;
    switch (kindOfKey(keyOf(selectedNode()))) {
    case NodeKind::Folder:
        mnuDelete_Click();
        break;
    case NodeKind::Document:
        mnuDeleteDoc_Click();
        break;
    default:
        break;
    }
}

void frmSelect::TreeView1_MouseDown(Qt::MouseButton button, const QPoint& pos) {
    try {
        QTreeWidgetItem* hit = TreeView1->itemAt(pos);
        // `PressedNode` keeps the pressed node's key; `UpdateTV`, `SaveNodes` and `DeleteNodes`
        // take it as the dragged node.
        PressedNode = keyOf(hit);
        setDropHighlight(hit);
        selectNode(hit);
        DisableMenus();
        if (button == Qt::LeftButton) {
            // Only a node with children arms the drag; `dragNode` copies the arming into
            // `OLEDragStarted`.
            if (hit && hit->childCount() > 0) OLEDragArmed = true;
            if (!hit) setDropHighlight(nullptr);
        } else if (button == Qt::RightButton) {
            // The right-click first selects the node and sets the menus, so the popup fits it.
            mnuMyPopup->popup(TreeView1->viewport()->mapToGlobal(pos));
        }
    } catch (...) {
        ui::MsgBox(QStringLiteral("TVW1_MDown: ") + numberDescription(windowhost::currentError()),
                   ui::vbOKOnly);
    }
}

bool frmSelect::TreeView1_MouseMove(Qt::MouseButtons buttons, const QPoint&) {
    QTreeWidgetItem* sel = selectedNode();
    // Only a plain left button held over a selection starts a drag; the return value tells whether
    // the move was taken.
    if (!sel || buttons != Qt::MouseButtons(Qt::LeftButton)) return false;
    // `InDrag` is set before the drag starts, so `DragOver` highlights targets and record notices
    // wait.
    InDrag = true;
    passOver([&] {
        if (startDrag) startDrag(sel);
    });
    return true;
}

// The platform's drag: the node's key travels as the dragged data, so other
// programs may take it; only a drop on this tree moves documents.
void frmSelect::dragNode(QTreeWidgetItem* n) {
    auto* drag = new QDrag(TreeView1);
    auto* data = new QMimeData;
    // The key travels both under the tree's own type and as plain text.
    data->setData(kMime, keyOf(n).toUtf8());
    data->setText(keyOf(n));
    drag->setMimeData(data);
    const QRect r = TreeView1->visualItemRect(n);
    // The drag picture is the node's row taken from the viewport; a node with no visible row gets
    // none.
    if (r.isValid()) drag->setPixmap(TreeView1->viewport()->grab(r));
    OLEDragStarted = OLEDragArmed;
    ui::execDrag(*drag, Qt::MoveAction);
}

void frmSelect::TreeView1_DragOver(const QPoint& pos) {
    // Only a drag begun in this tree moves the highlight.
    if (!InDrag) return;
    setDropHighlight(TreeView1->itemAt(pos));
}

void frmSelect::TreeView1_DragDrop(const QPoint& pos) {
    UpdateTV(pos);
}

void frmSelect::TreeView1_NodeClick() {
    try {
        // A tree holding only an empty root ignores the click.
        if (TreeView1->topLevelItemCount() == 1 && TreeView1->topLevelItem(0)->childCount() == 0) return;
        setDropHighlight(selectedNode());
    } catch (...) {
        ui::MsgBox(QStringLiteral("TVWNClk: ") + numberDescription(windowhost::currentError()), ui::vbOKOnly);
    }
}

// ---------------------------------------------------------------------------
// Menu states

void frmSelect::DisableMenus() {
    // The kind of node selected and the rights, outside the viewer edition, give the list of entry
    // changes, which are applied by name.
    const QList<MenuChange> changes = records::DisableMenus(kindOfKey(keyOf(selectedNode())), rightsOf(s_.rights, false));
    for (const MenuChange& c : changes)
        if (QAction* a = entry(c.entry)) a->setEnabled(c.enabled);
    DisableViewer3();
}

void frmSelect::DisableViewer3() {
    if (!windowhost::isViewer()) return;
    // Each entry is disabled through `passOver`, so one failure does not stop the others.
    for (QAction* a : {mnuAdd, mnuDelete, mnuRefresh, mnuAddDoc, mnuDeleteDoc})
        passOver([a] { a->setEnabled(false); });
}

// ---------------------------------------------------------------------------
// Deleting

void frmSelect::mnuDelete_Click() {
    QTreeWidgetItem* n = selectedNode();
    // Only a folder node is deleted from here.
    if (kindOfKey(keyOf(n)) != NodeKind::Folder) return;
    const ui::BusyScope busy;
    // The folder is deleted only when the question ends Done.
    if (windowhost::settle(actions_.askDeleteFolder(numberOfKey(keyOf(n)), n->text(0))) ==
        core::Outcome::Kind::Done)
        DeleteFolder();
}

void frmSelect::mnuDeleteDoc_Click() {
    QTreeWidgetItem* n = selectedNode();
    const QString key = keyOf(n);
    if (kindOfKey(key) != NodeKind::Document) {
        // Without a document selected, CurrentDocID is set to 0 and nothing is asked.
        s_.handover.CurrentDocID = 0;
        return;
    }
    const ui::BusyScope busy;
    // The question gets the parent folder's number, the document's number and its caption.
    if (windowhost::settle(actions_.askDeleteDocument(numberOfKey(keyOf(n->parent())), numberOfKey(key),
                                                      n->text(0))) == core::Outcome::Kind::Done)
        DeleteDoc();
}

// Each deletion goes once another station's change of what it deletes is
// over: the window shows the wait, which can be left.
void frmSelect::DeleteFolder() {
    // The deletion runs under the folder deletion lock and failures go through
    // `deleteFolderFailed`; when it ends Done, the whole tree is rebuilt.
    windowhost::runLocked(
        s_.link.sharedConn(), SelectActions::folderDeletionLock(this),
        [this] {
            const ui::BusyScope busy;
            return actions_.DeleteFolder();
        },
        &SelectActions::deleteFolderFailed,
        [this](core::Outcome::Kind kind) {
            if (kind == core::Outcome::Kind::Done) DisplayFolders();
        });
}

void frmSelect::DeleteDoc() {
    windowhost::runLocked(
        s_.link.sharedConn(), SelectActions::documentDeletionLock(this),
        [this] {
            const ui::BusyScope busy;
            return actions_.DeleteDoc();
        },
        &SelectActions::deleteDocFailed,
        [this](core::Outcome::Kind kind) {
            // Only a deletion that ended Done updates the tree.
            if (kind == core::Outcome::Kind::Done) documentDeleted();
        });
}

void frmSelect::documentDeleted() {
    // The node is found through the handover's CurrentDocID, not through the selection.
    QTreeWidgetItem* n = node(documentKey(s_.handover.CurrentDocID));
    // The parent's key is taken before the node is deleted, so its folder can still be read again
    // afterwards.
    const QString folder = n && n->parent() ? keyOf(n->parent()) : QString();
    if (n) {
        forget(n);
        delete n;
    }
    // The version that is now the latest takes the deleted one's place.
    refreshFolder(folder);
}

// ---------------------------------------------------------------------------
// Moving documents between folders

void frmSelect::UpdateTV(const QPoint& pos) {
    try {
        // A drop without a live highlighted node ends the drag and does nothing.
        if (highlight_.isEmpty() || !node(highlight_)) {
            setDropHighlight(nullptr);
            InDrag = false;
            return;
        }
        QTreeWidgetItem* target = TreeView1->itemAt(pos);
        setDropHighlight(target);
        QTreeWidgetItem* dragged = node(PressedNode);
        const auto ref = [](QTreeWidgetItem* n) {
            return n ? NodeRef{keyOf(n), keyOf(n->parent()), n->childCount()} : NodeRef{};
        };
        // `dropTarget` judges the dragged and target nodes by key, parent key and child count; 0
        // means there is no move.
        if (dropTarget(ref(dragged), ref(target)) == 0) return;
        if (windowhost::settle(actions_.confirmMove(windowhost::isViewer())) == core::Outcome::Kind::Done) {
            // `RestoreNodes` later reads the drop target through `DropNode`.
            DropNode = keyOf(target);
            TreeView1->setEnabled(false);
            // A dragged folder moves all of its documents, and a dragged document moves only
            // itself.
            SaveNodes(dragged->childCount());
            // The saved nodes leave the tree before the move; `RestoreNodes` adds each one to the
            // target as its step runs.
            DeleteNodes();
            InDrag = false;
            // The tree comes back once the move has ended.
            return RestoreNodes();
        }
    } catch (...) {
        ui::MsgBox(QStringLiteral("UTV:") + numberDescription(windowhost::currentError()), ui::vbOKOnly);
    }
    // Reached after a refused confirmation, a drop that moves nothing, or a failure.
    TreeView1->setEnabled(true);
    ui::setBusy(false);
}

void frmSelect::SaveNodes(int count) {
    ui::setBusy(true);
    try {
        SavedNodes.clear();
        QTreeWidgetItem* dragged = node(PressedNode);
        if (kindOfKey(PressedNode) == NodeKind::Folder) {
            // The count is held to the folder's real child count.
            for (int i = 0; i < count && i < dragged->childCount(); ++i)
                SavedNodes.append({keyOf(dragged->child(i)), dragged->child(i)->text(0)});
        } else if (dragged) {
            // The saved captions let the nodes be rebuilt without reading them again.
            SavedNodes.append({PressedNode, dragged->text(0)});
        }
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("SNodes: ") + numberDescription(e), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void frmSelect::DeleteNodes() {
    ui::setBusy(true);
    try {
        QTreeWidgetItem* dragged = node(PressedNode);
        // The source folder is the dragged folder itself, or the dragged document's parent.
        SourceMainID = kindOfKey(PressedNode) == NodeKind::Folder ? numberOfKey(PressedNode)
                                                                   : numberOfKey(keyOf(dragged->parent()));
        // Each node is found again by key and deleted only if it is still there.
        for (const SavedNode& saved : SavedNodes)
            if (QTreeWidgetItem* n = node(saved.key)) {
                forget(n);
                delete n;
            }
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("DelNodes: ") + numberDescription(e), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void frmSelect::RestoreNodes() {
    TreeView1->setEnabled(false);
    QTreeWidgetItem* dropped = node(DropNode);
    QTreeWidgetItem* folder =
        kindOfKey(DropNode) == NodeKind::Folder ? dropped : (dropped ? dropped->parent() : nullptr);
    const QString folderKeyText = keyOf(folder);
    // With no folder to drop into, the move ends with nothing moved.
    if (!folder) return moveEnded(folderKeyText, 0, {});
    const qint32 target = numberOfKey(folderKeyText);
    // The target folder must be made ready with a Done outcome; otherwise the move ends cancelled,
    // with nothing moved.
    if (windowhost::settle(actions_.makeTargetFolder(target)) != core::Outcome::Kind::Done)
        return moveEnded(folderKeyText, 0, core::Outcome::cancelled());
    // The bar runs from 0 to the number of saved documents.
    ProgressBar1->setRange(0, int(SavedNodes.size()));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // `moveDocument` fills `movedLeft_`, and `SelectActions::moveEnded` reads it.
    movedLeft_.clear();
    moveStopped_ = {};
    // Each document moves once another station's change of the documents
    // is over: the window shows the wait, which can be left; those moved
    // before stay moved.
    db::runLockedSteps(
        s_.link.sharedConn(), SelectActions::moveLock(this), int(SavedNodes.size()),
        [this, folderKeyText, target](int i) {
            const ui::BusyScope busy;
            // The node goes into the target before the database move; if the folder node has gone,
            // only the database move runs.
            if (QTreeWidgetItem* folder = node(folderKeyText)) {
                QTreeWidgetItem* n =
                    addNode(folder, SavedNodes[i].key, SavedNodes[i].caption, QStringLiteral("Doc"));
                folder->setExpanded(true);
                TreeView1->scrollToItem(n);
            }
            moveStopped_ = actions_.moveDocument(numberOfKey(SavedNodes[i].key), target, movedLeft_);
            // A move that is not Done returns false, which stops the steps.
            if (!moveStopped_.isDone()) return false;
            ProgressBar1->setValue(i + 1);
            panels_[2]->setText(progressText(i + 1, int(SavedNodes.size())));
            // Paint between documents; the tree is disabled meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        },
        [this, folderKeyText](int done) {
            // The step that failed has not moved; what it may have left
            // undone is read back.
            const bool failed = !moveStopped_.isDone();
            // A failed step is not counted: when `done` is 3 and the third step failed, `moved` is
            // 2, and nodes from index 2 on leave the target.
            moveEnded(folderKeyText, failed ? done - 1 : done, std::move(moveStopped_), failed);
        },
        [this, folderKeyText](const MirlError& e, int done) {
            // After an error or a cancelled wait, `done` counts the documents moved as it stands.
            moveEnded(folderKeyText, done,
                      e.number() == mirl::err::DialogCancelled ? core::Outcome::cancelled()
                                                               : SelectActions::moveFailed(e));
        });
}

void frmSelect::moveEnded(const QString& folderKeyText, int moved, core::Outcome last, bool readBack) {
    // The move counts as whole only when the last outcome is Done.
    const bool whole = last.isDone();
    windowhost::settle(SelectActions::moveEnded(movedLeft_, std::move(last)));
    movedLeft_.clear();
    const auto sorted = [](QTreeWidgetItem* folder) {
        if (folder && folder->data(0, kSortedRole).toBool()) folder->sortChildren(0, Qt::AscendingOrder);
    };
    if (whole) {
        // The target is sorted only when its documents are shown.
        sorted(node(folderKeyText));
    } else {
        // The document that stopped the move and those after it stayed
        // where they were.
        for (int i = moved; i < SavedNodes.size(); ++i)
            if (QTreeWidgetItem* n = node(SavedNodes[i].key)) {
                // These nodes were added to the target in their step before the move was tried.
                forget(n);
                delete n;
            }
        // Both folders are read again, each one through `passOver`, so a failure in one still lets
        // the other be read.
        if (readBack) {
            passOver([&] { refreshFolder(folderKey(SourceMainID)); });
            passOver([&] { refreshFolder(folderKeyText); });
        } else if (QTreeWidgetItem* source = node(folderKey(SourceMainID))) {
            // Nothing of them changed: they come back without a read, which
            // would wait for the station that may still hold the database.
            for (int i = moved; i < SavedNodes.size(); ++i)
                addNode(source, SavedNodes[i].key, SavedNodes[i].caption, QStringLiteral("Doc"));
            // The source is sorted only when its documents are shown.
            sorted(source);
        }
    }
    // Every ending re-enables the tree, hides the bar, clears the status panel, drops the
    // highlight and ends the busy cursor.
    TreeView1->setEnabled(true);
    ProgressBar1->hide();
    panels_[2]->clear();
    setDropHighlight(nullptr);
    ui::setBusy(false);
}

} // namespace mirl::records
