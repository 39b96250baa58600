/*
 * Browses a DocuShare server beside the local Mirl store and moves documents between them.
 * DSBrowserTV holds the server's collections, ListView1 the documents of the collection last
 * opened, and MirlTV the local folders with their documents. Dropping onto a local folder
 * downloads through Transfers, and dropping onto the list uploads into the selected collection.
 * Server listings run on the browse_ task and arrive later in showRoot or showSubCollections,
 * while transfers run on transfer_. s_.handover.DialogMode records which tree the user last acted
 * on, and Refresh and RemoveChild both read it; geometry, pane sizes and the PDF choice are read
 * at load and show, and written once at close.
 */
#include "docushare/frmDocuShare.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/pages/DocImport.h"
#include "core/settings/AppSettings.h"
#include "core/viewer/WorkspaceView.h"
#include "docushare/ServerKeys.h"
#include "docushare/Transfers.h"
#include "docushare/frmDSCreate.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/StoredGeometry.h"
#include "platform/ui/Twips.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>

#include <algorithm>
#include <utility>

namespace mirl::docushare {

// ---------------------------------------------------------------------------
// Construction and loading

frmDocuShare::frmDocuShare(windowhost::WindowContext& ctx, QWidget* parent)
    : QWidget(parent), s_(ctx.session), main_(ctx.main),
      browse_(new ui::PeerTask(this, QStringLiteral("DSServer"), err::InvalidProcedureCall)),
      transfer_(new ui::PeerTask(this, QStringLiteral("DSServer"), err::InvalidProcedureCall)), browser_(ctx.session),
      transfers_(std::make_unique<Transfers>(static_cast<TransferView&>(*this), ctx.session)) {
    setObjectName(QStringLiteral("frmDocuShare"));
    setWindowTitle(QStringLiteral("DocuShare"));

    // The image list has to exist before Form_Load, because DisplayRoot and RetrieveFolders look
    // icons up in it by name. Panes, status bar and menus are likewise built before connectEvents
    // and Form_Load use them.
    DSBrowserImageList = ui::transferImages(style());
    buildPanes();
    buildStatusBar();
    buildMenus();
    connectEvents();
    Form_Load();
}

// Six widgets go to TransferPanes in this order: the server tree's host, the server tree, a frame,
// the document list, a frame and the local tree.
void frmDocuShare::buildPanes() {
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    DSBrowserTV = new BrowserView(Picture1);
    DSBrowserTV->setObjectName(QStringLiteral("DSBrowserTV"));
    DSBrowserTV->setHeaderHidden(true);
    DSBrowserTV->setDragEnabled(false);
    DSBrowserTV->setAcceptDrops(false);
    Picture2 = new QFrame(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    ListView1 = new BrowserView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Summary"), QStringLiteral("Owner")});
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->header()->setStretchLastSection(true);
    ListView1->setColumnWidth(0, 220);
    ListView1->setColumnWidth(1, 160);
    Picture3 = new QFrame(this);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    MirlTV = new BrowserView(this);
    MirlTV->setObjectName(QStringLiteral("MirlTV"));
    MirlTV->setHeaderHidden(true);
    // The list and the local tree name each other as partner; the server tree gets none.
    ListView1->partner = MirlTV;
    MirlTV->partner = ListView1;
    // Widths are measured on the outer window in twips, so the panes follow the MDI frame when
    // there is one rather than this widget alone.
    panes_ = new ui::TransferPanes({Picture1, DSBrowserTV, Picture2, ListView1, Picture3, MirlTV},
                                   [this] { return twips(outer()->width()); }, this);
}

void frmDocuShare::buildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Panels are numbered from 1 to 5. Panel 1 shows the current collection, panel 3 the transfer
    // percentage, and panels 4 and 5 the date and time.
    for (int i = 1; i <= 5; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    }
    chkPDF = new QCheckBox(QStringLiteral("Upload as PDF"), this);
    chkPDF->setObjectName(QStringLiteral("chkPDF"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMaximumWidth(160);
    StatusBar1->addWidget(panels_[1], 3);
    StatusBar1->addWidget(chkPDF);
    StatusBar1->addWidget(panels_[3], 1);
    StatusBar1->addWidget(ProgressBar1);
    StatusBar1->addPermanentWidget(panels_[4]);
    StatusBar1->addPermanentWidget(panels_[5]);
    StatusBar2 = new QStatusBar(this);
    StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
    StatusBar2->hide();
    ui::showDateAndTime(panels_[4], panels_[5]);
}

void frmDocuShare::connectEvents() {
    DSBrowserTV->onMouseDown = [this](QMouseEvent* e) {
        DSBrowserTV_MouseDown(e->button(), e->position().toPoint());
    };
    MirlTV->onMouseDown = [this](QMouseEvent* e) { MirlTV_MouseDown(e->button(), e->position().toPoint()); };
    // A press in the list remembers the row under the pointer. MirlTV_OLEDragDrop ignores a drop
    // while DragItem is null, so a drop only counts after a press on a row.
    ListView1->onMouseDown = [this](QMouseEvent* e) {
        DragItem = ListView1->itemAt(e->position().toPoint());
    };
    ListView1->onDrop = [this](QTreeWidgetItem*) { ListView1_OLEDragDrop(); };
    MirlTV->onDrop = [this](QTreeWidgetItem* target) { MirlTV_OLEDragDrop(target); };
    connect(DSBrowserTV, &QTreeWidget::itemClicked, this, [this] { DSBrowserTV_NodeClick(); });
    // Create New Collection is usable exactly while a collection is
    // selected: drawn so in the menu bar and kept so for its shortcut.
    connect(DSBrowserTV, &QTreeWidget::currentItemChanged, this, [this] { followServerNode(); });
    connect(DSBrowserTV, &QTreeWidget::itemDoubleClicked, this, [this] { DSBrowserTV_DblClick(); });
    connect(MirlTV, &QTreeWidget::itemDoubleClicked, this, [this] { MirlTV_DblClick(); });
    // Only folder nodes, with keys starting with "F", change icon when expanded or collapsed; the
    // Root node and the "D" document nodes keep theirs.
    const auto swap = [this](QTreeWidgetItem* node, const char* image) {
        if (keyOf(node).startsWith(QLatin1Char('F')))
            node->setIcon(0, DSBrowserImageList.value(QString::fromLatin1(image)));
    };
    connect(MirlTV, &QTreeWidget::itemExpanded, this, [swap](QTreeWidgetItem* n) { swap(n, "Opened2"); });
    connect(MirlTV, &QTreeWidget::itemCollapsed, this, [swap](QTreeWidgetItem* n) { swap(n, "Closed2"); });
    // The status-bar box only flips the menu's check mark, so mnuPDF stays the one value
    // uploadAsPdf and Form_QueryUnload read.
    connect(chkPDF, &QCheckBox::clicked, this, [this] { mnuPDF_Click(); });

    // A drop cut short from outside (the log-out) leaves no bar behind.
    connect(transfer_, &ui::PeerTask::cancelled, this, [this] {
        hideProgress();
        ui::setBusy(false);
    });
}

frmDocuShare::~frmDocuShare() = default;

void frmDocuShare::buildMenus() {
    mnuFile = new QMenu(QStringLiteral("&File"), this);
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    // Each action is also added to this widget, so with WidgetWithChildrenShortcut its shortcut
    // works while focus is anywhere inside the window, not only while the menu is open.
    const auto item = [this](const char* name, const QString& caption, const QKeySequence& keys = {}) {
        QAction* a = mnuFile->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        return a;
    };
    const auto bar = [this](const char* name) {
        QAction* a = mnuFile->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuCreateNew =
        item("mnuCreateNew", QStringLiteral("Create &New Collection"), QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuBar1 = bar("mnuBar1");
    mnuDSLogin = item("mnuDSLogin", QStringLiteral("DocuShare Login..."), QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuBar4 = bar("mnuBar4");
    mnuPDF = item("mnuPDF", QStringLiteral("Upload as PDF"));
    mnuPDF->setCheckable(true);
    mnuBar3 = bar("mnuBar3");
    mnuRefresh = item("mnuRefresh", QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5));
    mnuBar2 = bar("mnuBar2");
    mnuClose = item("mnuClose", QStringLiteral("&Close"), QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(mnuCreateNew, &QAction::triggered, this, &frmDocuShare::mnuCreateNew_Click);
    // The local tree's pop-up offers no collection; closed, the menu follows
    // the server tree again.
    connect(mnuFile, &QMenu::aboutToHide, this, [this] { followServerNode(); });
    // Sets Create New's enabled state before any node exists in the server tree.
    followServerNode();
    connect(mnuDSLogin, &QAction::triggered, this, &frmDocuShare::mnuDSLogin_Click);
    // The check mark flips by itself when the row is chosen.
    connect(mnuRefresh, &QAction::triggered, this, &frmDocuShare::mnuRefresh_Click);
    connect(mnuClose, &QAction::triggered, this, &frmDocuShare::mnuClose_Click);
}

// UploadPDF counts as on only when it reads 1 after trimming; anything else, including nothing
// stored, leaves the box unchecked. The server tree and the local tree are both filled from here.
void frmDocuShare::Form_Load() {
    mnuPDF->setChecked(s_.settings.UploadPDF.trimmed().toInt() == 1);
    browser_.KeyCounter = 1;
    panes_->paneWidth = ui::storedTwips(s_.settings.DSVBar, 4800);
    panes_->hbarTop = ui::storedTwips(s_.settings.DSHBar, 3030);
    DisplayRoot();
    RetrieveFolders();
}

// Inside an MDI frame, geometry and closing apply to the QMdiSubWindow; otherwise they apply to
// this widget itself.
QWidget* frmDocuShare::outer() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
    return this;
}

void frmDocuShare::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The stored geometry is applied on the first show only, so a window hidden and shown again
    // keeps the size and position the user gave it.
    if (placed_) return;
    placed_ = true;
    // The stored position and size of the window, in twips.
    const QRect stored(px(ui::storedTwips(s_.settings.DSLeft, 400)), px(ui::storedTwips(s_.settings.DSTop, 400)),
                       px(ui::storedTwips(s_.settings.DSWidth, 12090)),
                       px(ui::storedTwips(s_.settings.DSHeight, 6730)));
    ui::applyStoredGeometry(*outer(), stored, QSize(px(2000), px(2000)), QSize(px(12090), px(6730)));
    layoutControls();
}

void frmDocuShare::resizeEvent(QResizeEvent* e) {
    // Neither side of the window may go below 2000 twips. Only the short side grows: for example,
    // a window 1500 by 5000 twips becomes 2000 by 5000.
    QWidget::resizeEvent(e);
    QWidget* o = outer();
    if (o->width() < px(2000) || o->height() < px(2000))
        o->resize(std::max(o->width(), px(2000)), std::max(o->height(), px(2000)));
    layoutControls();
}

void frmDocuShare::layoutControls() {
    // The status bar sits at the bottom at its preferred height, and the panes get everything
    // above it.
    const int bottom = height() - StatusBar1->sizeHint().height();
    StatusBar1->setGeometry(0, bottom, width(), height() - bottom);
    panes_->layout(bottom);
}

// ---------------------------------------------------------------------------
// Nodes

QString frmDocuShare::keyOf(const QTreeWidgetItem* node) {
    return ui::nodeKey(node);
}

QTreeWidgetItem* frmDocuShare::findNode(QTreeWidget* tree, const QString& key) {
    return ui::findNode(tree, key);
}

QTreeWidgetItem* frmDocuShare::addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key,
                                       const QString& text, const QString& image,
                                       const QString& selectedImage) {
    // An empty selectedImage gives no separate icon for the selected state.
    return ui::addNode(tree, parent, key, text, DSBrowserImageList.value(image),
                       selectedImage.isEmpty() ? QIcon() : DSBrowserImageList.value(selectedImage));
}

// ---------------------------------------------------------------------------
// Drops and what their transfers show

namespace {

// The folder a node of the local tree stands for: its own for "F<n>", its
// parent's for a document "D<n>"; 0 for the root or no node.
qint32 folderOfNode(QTreeWidgetItem* node) {
    // For example, "F3" gives 3, and "D7" under "F3" gives 3. "Root" and a missing node give 0.
    const QString key = frmDocuShare::keyOf(node);
    if (key.startsWith(QLatin1Char('F'))) return key.mid(1).toInt();
    if (key.startsWith(QLatin1Char('D')) && node->parent())
        return frmDocuShare::keyOf(node->parent()).mid(1).toInt();
    return 0;
}

} // namespace

void frmDocuShare::MirlTV_OLEDragDrop(QTreeWidgetItem* target) {
    // Ignored unless a list row was pressed, a node is under the drop, and no other transfer is
    // running.
    if (!DragItem || !target || transfer_->running()) return;
    const qint32 mainID = folderOfNode(target);
    // A drop on the local root has no folder to receive documents.
    if (mainID == 0) return;
    // The list is read first: the window answers during a transfer.
    QList<QPair<QString, bool>> rows;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListView1->topLevelItem(i);
        // Each row is passed with its key and whether it is selected.
        rows << qMakePair(keyOf(row), row->isSelected());
    }
    ui::setBusy(true);
    tell(transfers_->download(mainID, rows));
}

void frmDocuShare::ListView1_OLEDragDrop() {
    if (transfer_->running()) return;
    const QTreeWidgetItem* selected = DSBrowserTV->currentItem();
    // The server's root takes no documents.
    const QString collection =
        selected && selected->text(0) != QLatin1String("DocuShare") ? keyOf(selected) : QString();
    QString local;
    if (!collection.isEmpty() && LocalHitNode) {
        local = keyOf(LocalHitNode);
        LocalHitNode = nullptr;
    }
    ui::setBusy(true);
    tell(transfers_->upload(collection, local));
}

bool frmDocuShare::uploadAsPdf() const {
    return mnuPDF->isChecked();
}

void frmDocuShare::showProgress(int total) {
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(total);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
}

void frmDocuShare::setProgress(int done, int total) {
    // Panel 3 shows the share done as text, and the bar shows the count.
    panels_[3]->setText(percentText(done, total));
    ProgressBar1->setValue(done);
}

void frmDocuShare::hideProgress() {
    ProgressBar1->hide();
    panels_[3]->clear();
}

void frmDocuShare::downloadEnded() {
    // The local tree is rebuilt, and with it LocalHitNode is reset. DragItem is cleared, so
    // another download needs a new press in the list.
    RetrieveFolders();
    hideProgress();
    DragItem = nullptr;
}

void frmDocuShare::refreshSelected() {
    // Lists the current server node again, through the same path as a double-click.
    DisplaySubCollections(GetDSHandle(keyOf(DSBrowserTV->currentItem())));
}

void frmDocuShare::tell(core::Outcome o) {
    // The outcome is reported first, and the hourglass is cleared only when neither task is still
    // busy.
    windowhost::settle(std::move(o));
    // The drop has ended once nothing more is asked of the server; a
    // listing it asked for keeps the hourglass until it is shown.
    if (!transfer_->running() && !browse_->running()) ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// The server side

void frmDocuShare::DisplayRoot() {
    // A listing still on its way is for what the tree showed before.
    browse_->cancel();
    ui::setBusy(true);
    // Both the server tree and the list are emptied. DragItem is cleared because the rows it could
    // point at are deleted.
    DSBrowserTV->clear();
    ListView1->clear();
    DragItem = nullptr;
    QTreeWidgetItem* root = addNode(DSBrowserTV, nullptr, QString::fromLatin1(kRootKey), QStringLiteral("DocuShare"),
                                    QStringLiteral("DocuShare"));
    ui::sortChildren(root);
    // The collections come back later through showRoot.
    browser_.listRoot(*browse_, [this](core::Result<Listing> got) { showRoot(std::move(got)); });
}

void frmDocuShare::showRoot(core::Result<Listing> got) {
    // The root is looked up again by key because the tree may have been rebuilt since the request.
    // If it is gone, or nothing loaded, only the hourglass is cleared.
    QTreeWidgetItem* root = findNode(DSBrowserTV, QString::fromLatin1(kRootKey));
    windowhost::settle(std::move(got.outcome));
    if (!got.value.loaded || !root) {
        ui::setBusy(false);
        return;
    }
    QTreeWidgetItem* last = root;
    // Each top collection goes under the root. The view scrolls to the last one added, and then
    // the root itself is made current.
    for (const CollectionNode& node : got.value.collections) {
        last = addNode(DSBrowserTV, root, node.key, node.title, QStringLiteral("Closed"), QStringLiteral("Open"));
        ui::sortChildren(last);
    }
    root->setExpanded(true);
    DSBrowserTV->scrollToItem(last);
    DSBrowserTV->setCurrentItem(root);
    panels_[1]->setText(QStringLiteral("Collection: ") + QStringLiteral("DocuShare"));
    ui::setBusy(false);
}

void frmDocuShare::DSBrowserTV_MouseDown(Qt::MouseButton button, const QPoint& pos) {
    // Any button selects the node under the pointer. Only the right button also records the server
    // tree as the tree acted on, so a Refresh from the pop-up reloads it.
    if (QTreeWidgetItem* node = DSBrowserTV->itemAt(pos)) DSBrowserTV->setCurrentItem(node);
    if (button != Qt::RightButton) return;
    followServerNode();
    s_.handover.DialogMode = QStringLiteral("DSBROWSERTV");
    mnuFile->popup(QCursor::pos());
}

void frmDocuShare::followServerNode() {
    // Create New is enabled only while the current node's key contains DSKEYCollection.
    mnuCreateNew->setEnabled(keyOf(DSBrowserTV->currentItem()).contains(QLatin1String("DSKEYCollection")));
}

void frmDocuShare::DSBrowserTV_NodeClick() {
    try {
        if (QTreeWidgetItem* node = DSBrowserTV->currentItem())
            panels_[1]->setText(QStringLiteral("Collection: ") + node->text(0));
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("DTVNClk: ") + numberDescription(e));
    }
}

void frmDocuShare::DSBrowserTV_DblClick() {
    try {
        QTreeWidgetItem* node = DSBrowserTV->currentItem();
        // Double-clicking the root lists nothing. It drops any listing still on its way and
        // empties the document list.
        if (node && keyOf(node) == QLatin1String(kRootKey)) {
            browse_->cancel();
            ListView1->clear();
            DragItem = nullptr;
            panels_[1]->setText(QStringLiteral("Collection: ") + QStringLiteral("DocuShare"));
        } else if (node) {
            panels_[1]->setText(QStringLiteral("Collection: ") + node->text(0));
            // Any other node is listed by its DocuShare handle, which is taken from its key.
            DisplaySubCollections(GetDSHandle(keyOf(node)));
        }
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("DTVDblClk: ") + numberDescription(e));
    }
}

void frmDocuShare::DisplaySubCollections(const QString& handle) {
    // The latest listing asked for is the one shown.
    browse_->cancel();
    // The node selected now gets the children, wherever the tree stands
    // when they come.
    const QString key = keyOf(DSBrowserTV->currentItem());
    ui::setBusy(true);
    browser_.listCollection(*browse_, handle, [this, key](core::Result<Listing> got) {
        ui::setBusy(false);
        showSubCollections(key, std::move(got));
    });
}

void frmDocuShare::showSubCollections(const QString& key, core::Result<Listing> got) {
    windowhost::settle(std::move(got.outcome));
    // A listing that did not load leaves the tree and the list as they were.
    if (!got.value.loaded) return;
    QTreeWidgetItem* selected = key.isEmpty() ? nullptr : findNode(DSBrowserTV, key);
    ListView1->clear();
    DragItem = nullptr;
    if (selected && selected->childCount() > 0) {
        // RemoveChild only deletes in the tree named by DialogMode, so it is set to the server
        // tree first. Otherwise the old children would stay beside the new ones.
        s_.handover.DialogMode = QStringLiteral("DSBROWSERTV");
        RemoveChild(selected);
    }
    // Sub-collections are added only while their node still exists. Documents fill the list either
    // way, each row keyed by its handle.
    for (const CollectionNode& c : got.value.collections)
        if (selected)
            DSBrowserTV->scrollToItem(
                addNode(DSBrowserTV, selected, c.key, c.title, QStringLiteral("Closed"), QStringLiteral("Open")));
    for (const Item& item : got.value.documents) {
        auto* row = new QTreeWidgetItem(ListView1, {item.title, item.summary, item.owner});
        ui::setNodeKey(row, item.handle);
    }
    if (selected) selected->setExpanded(true);
}

void frmDocuShare::mnuCreateNew_Click() {
    // Only a collection can take a new one; the root and documents cannot.
    const std::optional<qint64> number = collectionNumber(keyOf(DSBrowserTV->currentItem()));
    if (!number) return;
    windowhost::WindowContext ctx{s_, main_};
    frmDSCreate dialog(ctx, this);
    // The dialog is told the parent collection's number before it runs modally.
    dialog.CollNum = *number;
    ui::execModal(dialog);
}

void frmDocuShare::mnuDSLogin_Click() {
    main_.ShowModal(QStringLiteral("frmDSLogin"));
}

void frmDocuShare::mnuPDF_Click() {
    mnuPDF->setChecked(!mnuPDF->isChecked());
}

void frmDocuShare::mnuRefresh_Click() {
    // Refresh reloads only the tree named by the last right-click, and the mode is then cleared. A
    // second F5 with no pop-up in between therefore does nothing.
    if (s_.handover.DialogMode == QLatin1String("DSBROWSERTV"))
        DisplayRoot();
    else if (s_.handover.DialogMode == QLatin1String("MIRLTV"))
        RetrieveFolders();
    s_.handover.DialogMode.clear();
}

void frmDocuShare::mnuClose_Click() {
    outer()->close();
}

// ---------------------------------------------------------------------------
// The local side

void frmDocuShare::RetrieveFolders() {
    // The tree is disabled while it is rebuilt. LocalHitNode is cleared because the node it
    // pointed at is deleted.
    MirlTV->setEnabled(false);
    ui::setBusy(true);
    MirlTV->clear();
    LocalHitNode = nullptr;
    QTreeWidgetItem* root =
        addNode(MirlTV, nullptr, QStringLiteral("Root"), QStringLiteral("Mirl"), QStringLiteral("Mirl"));
    root->setExpanded(true);
    QList<QPair<QString, QString>> rows;
    for (const TreeRow& r : windowhost::settle(browser_.localFolders()))
        rows.append({QStringLiteral("F%1").arg(r.number), r.text});
    const QList<QTreeWidgetItem*> nodes = ui::newNodes(rows, DSBrowserImageList.value(QStringLiteral("Closed2")));
    root->addChildren(nodes);
    if (!nodes.isEmpty()) MirlTV->scrollToItem(nodes.last());
    MirlTV->setEnabled(true);
    ui::setBusy(false);
}

// Lists the documents of the current local folder beneath it, keyed "D" plus the document number.
// A folder keyed "F12" is looked up as 12.
void frmDocuShare::DisplayChild() {
    ui::setBusy(true);
    QTreeWidgetItem* folder = MirlTV->currentItem();
    if (!folder) {
        ui::setBusy(false);
        return;
    }
    // Old children go first; this needs DialogMode set to the local tree, which MirlTV_DblClick
    // does. A folder with no documents is left with no children.
    if (folder->childCount() > 0) RemoveChild(folder);
    const QList<TreeRow> rows = windowhost::settle(browser_.folderDocuments(keyOf(folder).mid(1).toInt()));
    if (rows.isEmpty()) {
        ui::setBusy(false);
        return;
    }
    QList<QPair<QString, QString>> keysAndTexts;
    for (const TreeRow& r : rows)
        keysAndTexts.append({QStringLiteral("D%1").arg(r.number), r.text});
    folder->addChildren(ui::newNodes(keysAndTexts, DSBrowserImageList.value(QStringLiteral("Doc2"))));
    ui::sortChildren(folder);
    folder->setExpanded(true);
    // The view scrolls to the last child after sorting.
    MirlTV->scrollToItem(folder->child(folder->childCount() - 1));
    ui::setBusy(false);
}

// Deletes the children of a node but keeps the node, and only when the node belongs to the tree
// named by DialogMode; anything else is left untouched.
void frmDocuShare::RemoveChild(QTreeWidgetItem* node) {
    if (!node) return;
    ui::setBusy(true);
    // Only nodes of the tree the user last acted on are removed.
    QTreeWidget* tree = s_.handover.DialogMode == QLatin1String("MIRLTV") ? static_cast<QTreeWidget*>(MirlTV)
                        : s_.handover.DialogMode == QLatin1String("DSBROWSERTV")
                            ? static_cast<QTreeWidget*>(DSBrowserTV)
                            : nullptr;
    if (tree && node->treeWidget() == tree) {
        // DragItem and LocalHitNode are cleared whenever they lie in that tree, so neither can
        // point at a deleted child.
        if (DragItem && DragItem->treeWidget() == tree) DragItem = nullptr;
        if (LocalHitNode && LocalHitNode->treeWidget() == tree) LocalHitNode = nullptr;
        qDeleteAll(node->takeChildren());
    }
    ui::setBusy(false);
}

void frmDocuShare::MirlTV_MouseDown(Qt::MouseButton button, const QPoint& pos) {
    if (button == Qt::LeftButton) {
        // A left press remembers the local node that an upload takes. A hit also clears DragItem,
        // so a drag inside the local tree is not taken for a download from the list.
        LocalHitNode = MirlTV->itemAt(pos);
        if (LocalHitNode) DragItem = nullptr;
        return;
    }
    if (button == Qt::RightButton) {
        // The pop-up opened here offers no Create New. followServerNode restores it when the menu
        // hides.
        s_.handover.DialogMode = QStringLiteral("MIRLTV");
        mnuCreateNew->setEnabled(false);
        mnuFile->popup(QCursor::pos());
    }
}

void frmDocuShare::MirlTV_DblClick() {
    ui::setBusy(true);
    try {
        QTreeWidgetItem* node = MirlTV->currentItem();
        const QString key = keyOf(node);
        // A double-click on Root, or with no node current, does nothing. "D" nodes open the
        // document, and folder nodes list their documents.
        if (!node || key == QLatin1String("Root")) {
            // nothing more
        } else if (key.startsWith(QLatin1Char('D'))) {
            openDocument(node);
        } else {
            s_.handover.DialogMode = QStringLiteral("MIRLTV");
            DisplayChild();
        }
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("ETVDblClk: ") + numberDescription(e));
    }
    ui::setBusy(false);
}

void frmDocuShare::openDocument(QTreeWidgetItem* node) {
    // For example, "D42" under "F5" sets CurrentMainID to 5 and shows document 42 in the frmMainQV
    // window, if that window is a WorkspaceView.
    s_.handover.CurrentMainID = keyOf(node->parent()).mid(1).toInt();
    const qint32 docID = keyOf(node).mid(1).toInt();
    QWidget* w = main_.ShowWindow(QStringLiteral("frmMainQV"));
    if (auto* view = dynamic_cast<core::WorkspaceView*>(w)) windowhost::settle(core::ShowDocs(s_, *view, docID));
}

// ---------------------------------------------------------------------------
// Closing

void frmDocuShare::Form_QueryUnload() {
    // closed_ makes sure the settings are written and the log-out is logged once, however many
    // times closing is asked for.
    if (closed_) return;
    closed_ = true;
    const QRect r = outer()->geometry();
    s_.settings.DSLeft = QString::number(twips(r.left()));
    s_.settings.DSTop = QString::number(twips(r.top()));
    s_.settings.DSWidth = QString::number(twips(r.width()));
    s_.settings.DSHeight = QString::number(twips(r.height()));
    s_.settings.DSVBar = QString::number(panes_->paneWidth);
    s_.settings.DSHBar = QString::number(panes_->hbarTop);
    // "1" or "0" is stored, matching the test in Form_Load.
    s_.settings.UploadPDF = mnuPDF->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // The log-out is recorded against the session's DSMainID.
    windowhost::settle(
        core::LogHistory(s_, core::hist::DocuShareLogOut, s_.handover.DSMainID, 0));
}

void frmDocuShare::closeEvent(QCloseEvent* e) {
    // Nothing the server still sends is waited for or kept.
    browse_->cancel();
    transfer_->cancel();
    Form_QueryUnload();
    e->accept();
}

} // namespace mirl::docushare
