/*
 * Implements the transfer window. The portal tree (Treeview1) and its document list (ListView1)
 * face the local tree (SPTV), with panes_ sizing all three. Loading shows the portal root from the
 * log-in's folder and fills the local tree. Portal folders are fetched on browse_, and each new
 * request cancels the one before; local folders are listed at once. Drops on either view start an
 * upload or an import, refused while transfer_ runs. PressedNode remembers the local node last
 * pressed, and listedItems_ mirrors the list row for row.
 */
#include "sharepoint/frmSP.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TransferPanes.h"
#include "sharepoint/Import.h"
#include "sharepoint/LocalTree.h"
#include "sharepoint/PortalBrowser.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/Upload.h"
#include "sharepoint/frmSPCreate.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace mirl::sharepoint {

// ---------------------------------------------------------------------------
// Construction and loading

frmSP::frmSP(QWidget* parent)
    : QDialog(parent), browse_(new ui::PeerTask(this, QString::fromLatin1(kLibraryTitle), portal::Failed)),
      transfer_(new ui::PeerTask(this, QString::fromLatin1(kLibraryTitle), portal::Failed)) {
    setObjectName(QStringLiteral("frmSP"));
    setWindowTitle(QStringLiteral("SharePoint"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    // addNode looks its icons up here by name, such as "Closed", "Open", "Closed2" and "Doc2".
    DSBrowserImageList = ui::transferImages(style());

    area_ = new QWidget(this);
    // Resizes of area_ reach eventFilter, which is the only place the panes are laid out again.
    area_->installEventFilter(this);
    Picture1 = new QWidget(area_);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Treeview1 = new ui::BrowserView(Picture1);
    Treeview1->setObjectName(QStringLiteral("Treeview1"));
    Treeview1->setHeaderHidden(true);
    Treeview1->setDragEnabled(false);
    Treeview1->setAcceptDrops(false);
    Picture2 = new QFrame(area_);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    ListView1 = new ui::BrowserView(area_);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Doc Name"), QStringLiteral("Owner")});
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->header()->setStretchLastSection(true);
    // The drawn widths, or what the captions need at larger fonts.
    ListView1->setColumnWidth(0, std::max(px(3500), ListView1->header()->sectionSizeHint(0)));
    ListView1->setColumnWidth(1, std::max(px(1440), ListView1->header()->sectionSizeHint(1)));
    Picture3 = new QFrame(area_);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    SPTV = new ui::BrowserView(area_);
    SPTV->setObjectName(QStringLiteral("SPTV"));
    SPTV->setHeaderHidden(true);
    ListView1->partner = SPTV;
    SPTV->partner = ListView1;
    // panes_ takes the six widgets in this order, plus the window width converted to twips.
    panes_ = new ui::TransferPanes({Picture1, Treeview1, Picture2, ListView1, Picture3, SPTV},
                                   [this] { return ui::pixelsToTwips(width()); }, this);

    buildMenus();
    buildStatusBar();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(area_, 1);
    layout->addWidget(StatusBar2);
    layout->addWidget(StatusBar1);

    // Pressing the left button in the local tree records PressedNode. A drop on the list starts an
    // upload and a drop on the local tree an import.
    SPTV->onMouseDown = [this](QMouseEvent* e) { SPTV_MouseDown(e->button(), e->position().toPoint()); };
    ListView1->onDrop = [this](QTreeWidgetItem*) { ListView1_OLEDragDrop(); };
    SPTV->onDrop = [this](QTreeWidgetItem* target) { SPTV_OLEDragDrop(target); };
    connect(Treeview1, &QTreeWidget::itemDoubleClicked, this, [this] { Treeview1_DblClick(); });
    connect(SPTV, &QTreeWidget::itemDoubleClicked, this, [this] { SPTV_DblClick(); });

    // Never smaller than 7200 x 5000 twips; drawn 11970 wide, loaded 7000 high.
    setMinimumSize(px(7200), px(5000));
    resize(px(11970), px(7000));
    // A drop cut short from outside (the log-out) leaves no bar behind.
    connect(transfer_, &ui::PeerTask::cancelled, this, [this] {
        ProgressBar1->hide();
        panels_[3]->clear();
    });
    // Form_Load runs last, once every view, the panes and the status bar exist.
    Form_Load();
}

frmSP::~frmSP() = default;

void frmSP::buildMenus() {
    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    const auto item = [this](const char* name, const QString& caption, const QKeySequence& keys) {
        QAction* a = mnuFile->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        return a;
    };
    // Only Close does something; the other rows are shown with their keys.
    mnuCreateNew = item("mnuCreateNew", QStringLiteral("Create &New Folder"), QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuFile->addSeparator();
    mnuDSLogin = item("mnuDSLogin", QStringLiteral("SharePoint Login..."), QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuFile->addSeparator();
    mnuRefresh = item("mnuRefresh", QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5));
    mnuFile->addSeparator();
    // Ctrl+C is bound to Close, not to copying.
    mnuClose = item("mnuClose", QStringLiteral("&Close"), QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(mnuClose, &QAction::triggered, this, &frmSP::mnuClose_Click);
}

void frmSP::buildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    // The widths are in twips, and index 0 is unused so that each index matches its panel number,
    // 1 to 5.
    const int widths[6] = {0, 4000, 2000, 800, 1200, 1200};
    for (int i = 1; i <= 5; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        panels_[i]->setMinimumWidth(px(widths[i]));
    }
    // The progress bar sits inside panel 2 at a fixed place and stays hidden until an import
    // reports progress.
    ProgressBar1 = new QProgressBar(panels_[2]);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(0, 2, px(1815), px(195));
    ProgressBar1->hide();
    // Panel 1 takes the spare width; panels 4 and 5 stay at the right and show the date and the
    // time.
    StatusBar1->addWidget(panels_[1], 1);
    StatusBar1->addWidget(panels_[2]);
    StatusBar1->addWidget(panels_[3]);
    StatusBar1->addPermanentWidget(panels_[4]);
    StatusBar1->addPermanentWidget(panels_[5]);
    StatusBar2 = new QStatusBar(this);
    StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
    StatusBar2->setSizeGripEnabled(false);
    // StatusBar2 is a two-pixel line between the panes and the status bar.
    StatusBar2->setFixedHeight(2);
    ui::showDateAndTime(panels_[4], panels_[5]);
}

void frmSP::Form_Load() {
    DisplayRoot();
    RetrieveFolders();
}

bool frmSP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) panes_->layout(area_->height());
    return QDialog::eventFilter(watched, event);
}

bool frmSP::Picture2_MouseMove(int xTwips) {
    return panes_->moveVertical(xTwips);
}

bool frmSP::Picture3_MouseMove(int yTwips) {
    return panes_->moveHorizontal(yTwips);
}

int frmSP::paneWidth() const {
    return panes_->paneWidth;
}

int frmSP::hbarTop() const {
    return panes_->hbarTop;
}

// ---------------------------------------------------------------------------
// Nodes

QString frmSP::keyOf(const QTreeWidgetItem* node) {
    return ui::nodeKey(node);
}

QTreeWidgetItem* frmSP::findNode(QTreeWidget* tree, const QString& key) {
    return ui::findNode(tree, key);
}

QTreeWidgetItem* frmSP::addNode(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& key,
                                const QString& text, const QString& image, const QString& selectedImage) {
    return ui::addNode(tree, parent, key, text, DSBrowserImageList.value(image),
                       selectedImage.isEmpty() ? QIcon() : DSBrowserImageList.value(selectedImage));
}

void frmSP::forgetNodesUnder(QTreeWidgetItem* node) {
    // The walk starts at PressedNode itself, so it is cleared when it is any descendant of node
    // but kept when it is node. For example, a pressed document under folder F makes p->parent()
    // equal F on the first step, so PressedNode is cleared before F's children are deleted.
    for (QTreeWidgetItem* p = PressedNode; p; p = p->parent())
        if (p->parent() == node) {
            PressedNode = nullptr;
            break;
        }
}

void frmSP::RemoveChild(QTreeWidgetItem* node) {
    if (!node) return;
    ui::setBusy(true);
    // Only the tree double-clicked last loses nodes; the local tree only
    // while one of its folders is being listed again.
    QTreeWidget* tree = nullptr;
    // The names compared are the ones the double-click handlers store, "TreeView1" and "SPTV".
    if (LastTreeName == QLatin1String("TreeView1"))
        tree = Treeview1;
    else if (LastTreeName == QLatin1String("SPTV") && RefreshingLocal)
        tree = SPTV;
    // A node from the other tree is left untouched.
    if (tree && node->treeWidget() == tree) {
        forgetNodesUnder(node);
        qDeleteAll(node->takeChildren());
    }
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// The portal side

void frmSP::listDocuments(const PortalFolder& folder) {
    ListView1->clear();
    // Row i of the list shows listedItems_[i], and each row's key is the item's address.
    listedFolder_ = folder.address;
    listedItems_ = sharepoint::listedItems(folder);
    for (const PortalItem& item : listedItems_) {
        auto* entry = new QTreeWidgetItem(ListView1, {item.title, item.fileName, item.author});
        ui::setNodeKey(entry, item.address);
    }
}

void frmSP::DisplayRoot() {
    Treeview1->clear();
    ListView1->clear();
    listedItems_.clear();
    listedFolder_.clear();
    // settle reports a failure, and without a folder the views stay empty.
    const std::optional<PortalFolder> folder = windowhost::settle(takeLoginFolder(QStringLiteral("DisplayRoot")));
    if (!folder) {
        ui::setBusy(false);
        return;
    }
    // The root node carries kServerKey; double-clicking it fetches the log-in root again.
    QTreeWidgetItem* root = addNode(Treeview1, nullptr, QString::fromLatin1(kServerKey), QStringLiteral("SharePoint"),
                                    QStringLiteral("SharePoint"));
    root->setExpanded(true);
    ui::sortChildren(root);
    QTreeWidgetItem* last = root;
    for (const PortalSubFolder& sub : folder->subFolders) {
        last = addNode(Treeview1, root, sub.address, sub.name, QStringLiteral("Closed"), QStringLiteral("Open"));
        last->setExpanded(true);
    }
    // The view scrolls to the last subfolder, then the root becomes the current node.
    Treeview1->scrollToItem(last);
    Treeview1->setCurrentItem(root);
    listDocuments(*folder);
}

void frmSP::Treeview1_DblClick() {
    // The latest folder asked for is the one shown.
    browse_->cancel();
    QTreeWidgetItem* node = Treeview1->currentItem();
    if (node && keyOf(node) == QLatin1String(kServerKey)) {
        ui::setBusy(true);
        // An empty address asks for the root. Only an outcome of kind Done rebuilds the tree
        // through DisplayRoot.
        openPortalFolder(*browse_, QString(), QStringLiteral("TVWDBL"),
                         [this](core::Result<std::optional<PortalFolder>> got) {
                             ui::setBusy(false);
                             if (windowhost::settle(std::move(got.outcome)) == core::Outcome::Kind::Done)
                                 DisplayRoot();
                         });
    } else if (node) {
        // For any other node its children go at once and DisplaySubs fetches the folder again.
        LastTreeName = QStringLiteral("TreeView1");
        RemoveChild(node);
        DisplaySubs();
    }
}

void frmSP::DisplaySubs() {
    browse_->cancel();
    QTreeWidgetItem* node = Treeview1->currentItem();
    // Without a node or a log-in, the failure is reported through settle and nothing is fetched.
    if (!node || !loggedIn()) {
        ui::setBusy(false);
        windowhost::settle(core::Outcome::failed(QStringLiteral("DispSubs"), notOpen()));
        return;
    }
    if (node->childCount() > 0) RemoveChild(node);
    const QString key = keyOf(node);
    ui::setBusy(true);
    openPortalFolder(*browse_, key, QStringLiteral("DispSubs"),
                     [this, key](core::Result<std::optional<PortalFolder>> got) {
                         ui::setBusy(false);
                         windowhost::settle(std::move(got.outcome));
                         if (got.value) showSubs(key, *got.value);
                     });
}

void frmSP::showSubs(const QString& key, const PortalFolder& folder) {
    // The node may have gone meanwhile (the tree was filled again).
    QTreeWidgetItem* node = findNode(Treeview1, key);
    if (!node) return;
    // Children are cleared again here, since the node may have been filled meanwhile.
    if (node->childCount() > 0) {
        forgetNodesUnder(node);
        qDeleteAll(node->takeChildren());
    }
    ListView1->clear();
    for (const PortalSubFolder& sub : folder.subFolders)
        addNode(Treeview1, node, sub.address, sub.name, QStringLiteral("Closed"), QStringLiteral("Open"))
            ->setExpanded(true);
    node->setExpanded(true);
    listDocuments(folder);
}

QString frmSP::GetSelNode() {
    QTreeWidgetItem* node = Treeview1->currentItem();
    if (!node) {
        windowhost::settle(core::Outcome::failed(QStringLiteral("GetSelNode"), notOpen()));
        return {};
    }
    // selectedFolder turns the current node's key into the folder to use.
    return selectedFolder(keyOf(node));
}

// ---------------------------------------------------------------------------
// The local side

void frmSP::RetrieveFolders() {
    // The local tree is disabled while it is cleared and filled again.
    SPTV->setEnabled(false);
    ui::setBusy(true);
    SPTV->clear();
    PressedNode = nullptr;
    QTreeWidgetItem* root =
        addNode(SPTV, nullptr, QStringLiteral("Root"), QStringLiteral("Mirl"), QStringLiteral("Mirl"));
    root->setExpanded(true);
    QList<QPair<QString, QString>> rows;
    for (const LocalRow& r : windowhost::settle(folderRows()))
        rows.append({folderKey(r.number), r.text});
    const QList<QTreeWidgetItem*> nodes = ui::newNodes(rows, DSBrowserImageList.value(QStringLiteral("Closed2")));
    root->addChildren(nodes);
    if (!nodes.isEmpty()) SPTV->scrollToItem(nodes.last());
    SPTV->setEnabled(true);
    ui::setBusy(false);
}

void frmSP::DisplayChildSPTV() {
    ui::setBusy(true);
    QTreeWidgetItem* folder = SPTV->currentItem();
    if (!folder) {
        windowhost::settle(core::Outcome::failed(QStringLiteral("DisplayChild"), notOpen(),
                                                 core::Outcome::Form::SourceNumberDescription));
        ui::setBusy(false);
        return;
    }
    if (folder->childCount() > 0) RemoveChild(folder);
    // The documents are read for the folder number taken from the node's key. With no rows the
    // folder keeps no children.
    const QList<LocalRow> rows = windowhost::settle(documentRows(keyNumber(keyOf(folder))));
    if (rows.isEmpty()) {
        ui::setBusy(false);
        return;
    }
    QList<QPair<QString, QString>> keysAndTexts;
    for (const LocalRow& r : rows)
        keysAndTexts.append({documentKey(r.number), r.text});
    folder->addChildren(ui::newNodes(keysAndTexts, DSBrowserImageList.value(QStringLiteral("Doc2"))));
    ui::sortChildren(folder);
    folder->setExpanded(true);
    // After sorting, the view scrolls to the folder's last document.
    SPTV->scrollToItem(folder->child(folder->childCount() - 1));
    ui::setBusy(false);
}

void frmSP::SPTV_DblClick() {
    ui::setBusy(true);
    try {
        // Only nodes whose key begins with 'F' are listed again; a double-click on any other node
        // does nothing.
        if (keyOf(SPTV->currentItem()).startsWith(QLatin1Char('F'))) {
            // These two values let RemoveChild clear nodes of the local tree during
            // DisplayChildSPTV; RefreshingLocal is reset afterwards, on error as well.
            RefreshingLocal = true;
            LastTreeName = QStringLiteral("SPTV");
            DisplayChildSPTV();
            RefreshingLocal = false;
        }
    } catch (const MirlError& e) {
        RefreshingLocal = false;
        ui::MsgBox(QStringLiteral("ETVDblClk: ") + numberDescription(e));
    }
    ui::setBusy(false);
}

void frmSP::SPTV_MouseDown(Qt::MouseButton button, const QPoint& pos) {
    if (button != Qt::LeftButton) return;
    // itemAt gives null on empty space, so a press there makes a later drop on the list do
    // nothing.
    PressedNode = SPTV->itemAt(pos);
}

// ---------------------------------------------------------------------------
// Transfers

void frmSP::ListView1_OLEDragDrop() {
    // The node last pressed in the local tree goes, whatever was dragged.
    if (!PressedNode || transfer_->running()) return;
    UploadDrop drop;
    // The upload gets the pressed local key and the key of the selected portal node.
    drop.pressedKey = keyOf(PressedNode);
    drop.selectedKey = keyOf(Treeview1->currentItem());
    drop.askFolderTitle = [this](const QString& parentAddress) -> std::optional<QString> {
        // The dialog comes under the ordinary pointer; the upload after it
        // under the hourglass.
        ui::setBusy(false);
        // The destructor turns the hourglass back on whatever way the lambda returns.
        const struct Busy {
            ~Busy() { ui::setBusy(true); }
        } after;
        frmSPCreate create(this);
        create.Label2->setText(parentAddress);
        create.txtTitle->clear();
        ui::execModal(create);
        // A cancelled dialog gives nullopt, and the upload gets no folder name.
        if (create.SPCreateCancelled) return std::nullopt;
        return create.SPNewName;
    };
    ui::setBusy(true);
    // tell settles the outcome returned at once. The callback then runs on completion: it selects
    // the root when asked to or when nothing is selected, and may read the selected portal folder
    // again.
    tell(sharepoint::ListView1_OLEDragDrop(*this, drop, [this](const UploadOutcome& outcome) {
        if (outcome.selectRoot || !Treeview1->currentItem())
            Treeview1->setCurrentItem(findNode(Treeview1, QString::fromLatin1(kServerKey)));
        ui::setBusy(false);
        if (outcome.showFolderAgain) {
            // The selected portal folder is read again, its documents listed.
            LastTreeName = QStringLiteral("SPTV");
            Treeview1_DblClick();
        }
    }));
}

void frmSP::SPTV_OLEDragDrop(QTreeWidgetItem* target) {
    if (!target || transfer_->running()) return;
    ImportDrop drop;
    drop.targetKey = keyOf(target);
    drop.targetParentKey = keyOf(target->parent());
    // Entry i of the list shows listedItems_[i], from the folder the list
    // shows, whichever node is selected now.
    for (int i = 0; i < ListView1->topLevelItemCount() && i < listedItems_.size(); ++i)
        drop.entries << ImportEntry{listedItems_.at(i), ListView1->topLevelItem(i)->isSelected()};
    // The range is set on every call, so the total may change between reports.
    drop.progress = [this](int value, int total) {
        ProgressBar1->setRange(0, total);
        ProgressBar1->setValue(value);
        ProgressBar1->show();
        panels_[3]->setText(progressText(value, total));
    };
    ui::setBusy(true);
    tell(sharepoint::SPTV_OLEDragDrop(*this, drop, [this](const ImportOutcome& outcome) {
        // The local tree is rebuilt only when the import asks for it; the bar and its text are
        // cleared in every case.
        if (outcome.rebuildLocalTree) RetrieveFolders();
        ProgressBar1->hide();
        panels_[3]->clear();
        ui::setBusy(false);
    }));
}

void frmSP::tell(core::Outcome o) {
    windowhost::settle(std::move(o));
}

// ---------------------------------------------------------------------------
// Closing

void frmSP::mnuClose_Click() {
    reject();
}

void frmSP::Form_QueryUnload() {
    // closed_ makes transfersClosed run only once, however often done is reached.
    if (closed_) return;
    closed_ = true;
    transfersClosed();
}

void frmSP::done(int result) {
    // Nothing the portal still sends is waited for or kept.
    browse_->cancel();
    transfer_->cancel();
    ui::setBusy(false);
    Form_QueryUnload();
    QDialog::done(result);
}

} // namespace mirl::sharepoint
