/*
 * Runs the administration console window: a tree of fixed nodes on the left and a list on the
 * right whose columns, rows, selection mode and menu states follow the selected node. A press on a
 * node sets its columns and calls RefreshList, which asks the Console object for that node's
 * listing and fills the entry model. "View History" instead swaps in the paged history model, and
 * the list helpers read whichever model is set. Menu states come from rows of the console menu
 * tables applied by applyMenuRow, and edits open modal dialogs chosen by the first letter of the
 * selected entry's key. Deletions run under the accounts lock and read the list again once done.
 */
#include "admin/frmManager.h"

#include "admin/ConsoleList.h"
#include "admin/ConsoleMenus.h"
#include "admin/CsvExport.h"
#include "admin/HistoryModel.h"
#include "admin/Module1.h"
#include "admin/Pictures.h"
#include "admin/frmAccessLog.h"
#include "admin/frmAuth.h"
#include "admin/frmGroup.h"
#include "admin/frmRet.h"
#include "admin/frmUser.h"
#include "core/accounts/AccountsLock.h"
#include "core/store/ImageStore.h"
#include "platform/base/Folders.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "windowhost/Outcomes.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QScreen>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace mirl::admin {
namespace {

using ui::px;

// Each tree node keeps its key, such as "Users", at Qt::UserRole and the name of its image at the
// next role, so the key can be read whatever the caption says.
enum NodeRole { NodeKeyRole = Qt::UserRole, NodeImageRole };

// Maps a node key to its list columns, each a caption, a field key and a width in twips. Any other
// key, "" included, gets the empty set, which hides the header in ChangeCols. The sets are built
// once on the first call, so the returned references stay valid.
const QList<ListColumn>& columnSet(const QString& set) {
    static const QList<ListColumn> users{
        {QStringLiteral("User Name"), QStringLiteral("UserName"), 1440},
        {QStringLiteral("Full Name"), QStringLiteral("FullName"), 1500},
        {QStringLiteral("Description"), QStringLiteral("UserDesc"), 2400},
        {QStringLiteral("Created Date"), QStringLiteral("CreateDate"), 2000}};
    static const QList<ListColumn> groupCols{
        {QStringLiteral("Group Name"), QStringLiteral("GrpName"), 1440},
        {QStringLiteral("Description"), QStringLiteral("GrpDesc"), 3700},
        {QStringLiteral("Created Date"), QStringLiteral("CreateDate"), 2150}};
    // These keys are the same ones the "Sort History By" items pass to ViewHist, so a sort from
    // the menu and the columns agree.
    static const QList<ListColumn> history{{QStringLiteral("UserID"), QStringLiteral("UserID"), 1440},
                                           {QStringLiteral("StationID"), QStringLiteral("StationID"), 1440},
                                           {QStringLiteral("Function"), QStringLiteral("Funct"), 1480},
                                           {QStringLiteral("FolderID"), QStringLiteral("MainID"), 800},
                                           {QStringLiteral("DocID"), QStringLiteral("DocID"), 800},
                                           {QStringLiteral("Date"), QStringLiteral("TS"), 2000}};
    static const QList<ListColumn> auth{
        {QStringLiteral("Authentication Mode"), QStringLiteral("AuthMode"), 4600}};
    static const QList<ListColumn> retention{
        {QStringLiteral("Folder Type"), QStringLiteral("FolType"), 2400},
        {QStringLiteral("Period (Days)"), QStringLiteral("DaysLeft"), 2000},
        {QStringLiteral("Type"), QStringLiteral("Event"), 1600}};
    static const QList<ListColumn> none;
    if (set == QLatin1String("Users")) return users;
    if (set == QLatin1String("Groups")) return groupCols;
    if (set == QLatin1String("AccessLog")) return history;
    if (set == QLatin1String("Auth")) return auth;
    if (set == QLatin1String("Ret")) return retention;
    return none;
}

// Adds a menu item with its caption and object name and returns it so it can be enabled, checked
// or connected.
QAction* action(QMenu* menu, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Creates a submenu and hands it back through sub so items can be added to it; the returned action
// is the submenu's own entry in the parent menu, the handle applyMenuRow enables and disables.
QAction* submenu(QMenu* menu, const char* name, const char* caption, QMenu** sub) {
    *sub = menu->addMenu(QString::fromLatin1(caption));
    QAction* a = (*sub)->menuAction();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

frmManager::frmManager(AdminSession& session, QWidget* parent)
    : QMainWindow(parent), s_(session), console_(session) {
    setObjectName(QStringLiteral("frmManager"));
    setWindowTitle(QString::fromLatin1(kAdminTitle));
    // The console is not deleted when closed; closeEvent only settles the console's closing
    // outcome and accepts.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // These flags give a minimize and a close button but no maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    Picture2 = new QSplitter(Qt::Horizontal, this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setHandleWidth(px(90));
    Picture2->setChildrenCollapsible(false);
    Picture1 = new QWidget(Picture2);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    tvw1 = new QTreeWidget(Picture1);
    tvw1->setObjectName(QStringLiteral("tvw1"));
    tvw1->setHeaderHidden(true);
    tvw1->setColumnCount(1);
    // Qt's own context menu is blocked; a right press reaches tvw1MouseDown through the viewport's
    // event filter, which pops the Edit menu itself.
    tvw1->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* pane = new QVBoxLayout(Picture1);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(tvw1);
    // The tree pane keeps at least 200 twips and the list at least 4000.
    Picture1->setMinimumWidth(px(200));
    lvw1 = new ConsoleList(Picture2);
    lvw1->setObjectName(QStringLiteral("lvw1"));
    // 3840 twips: the 4000 named above less the 90-twip splitter handle and a further 70.
    lvw1->setMinimumWidth(px(4000 - 90 - 70));
    // Two models share the list: entries_ holds the node listings and history_ the paged access
    // history. ViewHist swaps in history_, and ChangeCols or RefreshList swap entries_ back.
    entries_ = new EntryModel(lvw1);
    history_ = new HistoryModel(s_, lvw1);
    lvw1->setModel(entries_);
    lvw1->header()->setStretchLastSection(true);
    lvw1->header()->setSectionsClickable(true);
    // The header stays hidden until ChangeCols gives the list a column set.
    lvw1->header()->hide();
    lvw1->setSelectionMode(QAbstractItemView::SingleSelection);
    Picture2->addWidget(Picture1);
    Picture2->addWidget(lvw1);
    Picture2->setStretchFactor(0, 0);
    Picture2->setStretchFactor(1, 1);
    setCentralWidget(Picture2);
    setMinimumSize(px(3400), px(1500));
    // The client area opens at 10665 by 5280 twips, with the menu bar's height added on top.
    resize(px(10665), px(5280) + menuBar()->sizeHint().height());
    // The tree gets 3390 twips and the list the rest: 10665 - 3390 - 90 = 7185, the 90 being the
    // handle.
    Picture2->setSizes({px(3390), px(10665 - 3390 - 90)});
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    buildMenus();

    // Presses and double-clicks on the tree pass through eventFilter first, so the press handler
    // runs even over empty space.
    tvw1->viewport()->installEventFilter(this);
    connect(tvw1, &QTreeWidget::itemDoubleClicked, this, [this] { tvw1DblClick(); });
    lvw1->onPress = [this](Qt::MouseButton b, const QPoint& p) { lvw1MouseDown(b, p); };
    lvw1->onDoubleClick = [this] { lvw1DblClick(); };
    connect(lvw1->header(), &QHeaderView::sectionClicked, this, [this](int c) { lvw1ColumnClick(c); });
    // A history page that fails to read is reported through this signal and shown under the
    // "ViewHist" title.
    connect(history_, &HistoryModel::pageFailed, this,
            [](const MirlError& e) { ui::showError(QStringLiteral("ViewHist"), e); });

    // Loading.
    GetAdminSettings(s_);
    buildTree();
    lvw1->show();
}

frmManager::~frmManager() = default;

void frmManager::buildMenus() {
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuClose = action(mnuFile, "mnuClose", "&Close");
    mnuEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    QMenu* users = nullptr;
    mnuUsers = submenu(mnuEdit, "mnuUsers", "Users", &users);
    mnuNewUser = action(users, "mnuNewUser", "New &User...");
    mnuEditUser = action(users, "mnuEditUser", "Edit User...");
    mnuDelUser = action(users, "mnuDelUser", "Delete User(s)...");
    mnuEdit->addSeparator();
    QMenu* groupsMenu = nullptr;
    mnuGroups = submenu(mnuEdit, "mnuGroups", "Groups", &groupsMenu);
    mnuNewGrp = action(groupsMenu, "mnuNewGrp", "New &Group...");
    mnuEditGrp = action(groupsMenu, "mnuEditGrp", "Edit Group...");
    mnuDelGrp = action(groupsMenu, "mnuDelGrp", "Delete Group...");
    mnuEdit->addSeparator();
    mnuLogging = action(mnuEdit, "mnuLogging", "Access Logging...");
    mnuLogging->setCheckable(true);
    mnuEdit->addSeparator();
    mnuAuth = action(mnuEdit, "mnuAuth", "Authentication Settings...");
    mnuEdit->addSeparator();
    mnuRet = action(mnuEdit, "mnuRet", "Retention Settings...");
    mnuEdit->addSeparator();
    mnuViewHist = action(mnuEdit, "mnuViewHist", "View History");
    QMenu* sort = nullptr;
    mnuSort = submenu(mnuEdit, "mnuSort", "Sort History By", &sort);
    mnuUserID = action(sort, "mnuUserID", "User ID");
    mnuStationID = action(sort, "mnuStationID", "Station ID");
    mnuFunct = action(sort, "mnuFunct", "Function");
    mnuFolID = action(sort, "mnuFolID", "Folder ID");
    mnuDocID = action(sort, "mnuDocID", "Doc ID");
    mnuDate = action(sort, "mnuDate", "Date");
    mnuEdit->addSeparator();
    mnuExpList = action(mnuEdit, "mnuExpList", "Export List...");

    connect(mnuClose, &QAction::triggered, this, [this] { close(); });
    connect(mnuNewUser, &QAction::triggered, this, [this] { mnuNewUserClick(); });
    connect(mnuEditUser, &QAction::triggered, this, [this] { mnuEditUserClick(); });
    connect(mnuDelUser, &QAction::triggered, this, [this] { mnuDelUserClick(); });
    connect(mnuNewGrp, &QAction::triggered, this, [this] { mnuNewGrpClick(); });
    connect(mnuEditGrp, &QAction::triggered, this, [this] { mnuEditGrpClick(); });
    connect(mnuDelGrp, &QAction::triggered, this, [this] { mnuDelGrpClick(); });
    connect(mnuLogging, &QAction::triggered, this, [this] {
        // The check mark follows the stored switch, not the click.
        mnuLogging->setChecked(!mnuLogging->isChecked());
        EditLog();
    });
    connect(mnuAuth, &QAction::triggered, this, [this] { EditAuth(); });
    connect(mnuRet, &QAction::triggered, this, [this] {
        // After the retention dialog the list is read again, so it shows what the dialog stored.
        ShowRet();
        RefreshList(QString());
    });
    // Plain "View History" shows the newest rows first.
    connect(mnuViewHist, &QAction::triggered, this, [this] { ViewHist(QStringLiteral("TS DESC")); });
    // Each sort item passes its history column key; the key is copied into its own lambda, so
    // every item keeps its own.
    const struct {
        QAction* item;
        const char* key;
    } sorts[] = {{mnuUserID, "UserID"}, {mnuStationID, "StationID"}, {mnuFunct, "Funct"},
                 {mnuFolID, "MainID"},  {mnuDocID, "DocID"},         {mnuDate, "TS"}};
    for (const auto& k : sorts) {
        const QString key = QString::fromLatin1(k.key);
        connect(k.item, &QAction::triggered, this, [this, key] { ViewHist(key); });
    }
    connect(mnuExpList, &QAction::triggered, this, [this] { ExportList(); });
}

// The image name is kept beside the icon so nodeImage can give it back; the icon alone does not
// carry its name.
void frmManager::setNodeImage(QTreeWidgetItem* item, const QString& image) {
    item->setData(0, NodeImageRole, image);
    item->setIcon(0, adminIcon(image));
}

// Rebuilds the tree from nothing: the root with the data source name, three fixed children, then
// the access log and retention nodes, whose captions and images come from the console's stored
// switches. With no logging switch known, the node reads "Access Logging Options..." and shows the
// disabled image; with one, the image follows its value. The root ends as the current node.
void frmManager::buildTree() {
    tvw1->clear();
    const auto add = [this](QTreeWidgetItem* parent, const char* key, const QString& text,
                            const char* image) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvw1);
        item->setText(0, text);
        item->setData(0, NodeKeyRole, QString::fromLatin1(key));
        setNodeImage(item, QString::fromLatin1(image));
        return item;
    };
    QTreeWidgetItem* root =
        add(nullptr, "Root", QStringLiteral("DSN: ") + s_.settings.DataSource, "StarYellow");
    add(root, "Auth", QStringLiteral("Authentication"), "Auth");
    add(root, "Users", QStringLiteral("Users"), "User");
    add(root, "Groups", QStringLiteral("Groups"), "Group");
    root->setExpanded(true);
    tvw1->scrollToItem(root);

    const Console::Switches switches = console_.treeSwitches();
    if (!switches.logging)
        add(root, "AccessLog", QStringLiteral("Access Logging Options..."), "FolDisable");
    else
        add(root, "AccessLog", QStringLiteral("Access Logging..."),
            *switches.logging ? "FolEnable" : "FolDisable");
    add(root, "Ret", QStringLiteral("Retention Period..."), switches.retentionOff ? "TimeX" : "Time");
    tvw1->setCurrentItem(root);
}

// Walks every node depth first and returns the first whose key matches, or nullptr.
QTreeWidgetItem* frmManager::node(const QString& key) const {
    QTreeWidgetItemIterator it(tvw1);
    for (; *it; ++it)
        if ((*it)->data(0, NodeKeyRole).toString() == key) return *it;
    return nullptr;
}

QString frmManager::nodeImage(const QString& key) const {
    QTreeWidgetItem* n = node(key);
    return n ? n->data(0, NodeImageRole).toString() : QString();
}

// "" when there is no current node or it is not selected; lvw1MouseDown reads "" as the root.
QString frmManager::selectedNode() const {
    QTreeWidgetItem* n = tvw1->currentItem();
    return n && n->isSelected() ? n->data(0, NodeKeyRole).toString() : QString();
}

// ---------------------------------------------------------------------------
// The list

QModelIndex frmManager::listIndex(int row, int column) const {
    // Goes through whichever model the list shows, so the helpers below read the history as well
    // as the entries.
    return lvw1->model()->index(row, column);
}

int frmManager::listCount() const {
    return lvw1->model()->rowCount();
}

// The key's first letter names the entry's kind ('U', 'G', 'A', 'R' or 'X'), which runEditCommand
// and selectedEntryOf test; for users and groups the tag is read as the record's number.
QString frmManager::listKey(int row) const {
    return listIndex(row).data(KeyRole).toString();
}

QString frmManager::listText(int row) const {
    return listIndex(row).data(Qt::DisplayRole).toString();
}

QVariant frmManager::listTag(int row) const {
    return listIndex(row).data(TagRole);
}

QString frmManager::listCell(int row, int column) const {
    return listIndex(row, column).data(Qt::DisplayRole).toString();
}

QString frmManager::listIcon(int row) const {
    // Only the entry model has icons; with the history shown, or for a row past the last, the
    // answer is "".
    return row < entries_->rowCount() && lvw1->model() == entries_ ? entries_->entry(row).icon : QString();
}

QString frmManager::listToolTip(int row) const {
    return listIndex(row).data(Qt::ToolTipRole).toString();
}

// Columns without header data are left out; the result becomes the export's first row.
QStringList frmManager::listHeaders() const {
    QStringList out;
    QAbstractItemModel* m = lvw1->model();
    for (int c = 0; c < m->columnCount(); ++c) {
        const QVariant h = m->headerData(c, Qt::Horizontal, Qt::DisplayRole);
        if (h.isValid()) out << h.toString();
    }
    return out;
}

bool frmManager::multipleSelection() const {
    return lvw1->selectionMode() == QAbstractItemView::ExtendedSelection;
}

// The current row wins when it is selected; otherwise it is the first row the selection model
// reports, which need not be the lowest; -1 when nothing is selected.
int frmManager::selectedEntry() const {
    const QModelIndex cur = lvw1->currentIndex();
    if (cur.isValid() && lvw1->selectionModel()->isRowSelected(cur.row(), {})) return cur.row();
    const QModelIndexList rows = lvw1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Sorted ascending, whatever order the rows were selected in.
QList<int> frmManager::selectedEntries() const {
    QList<int> out;
    for (const QModelIndex& i : lvw1->selectionModel()->selectedRows())
        out << i.row();
    std::sort(out.begin(), out.end());
    return out;
}

// -1 clears both the selection and the current index; any other row becomes current and the only
// selected row, across all columns.
void frmManager::selectEntry(int row) {
    if (row < 0) {
        lvw1->selectionModel()->clearSelection();
        lvw1->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        return;
    }
    lvw1->selectionModel()->setCurrentIndex(listIndex(row),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void frmManager::setMultiSelect(bool on) {
    lvw1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void frmManager::ChangeIcons() {}

void frmManager::fitColumns() {
    // By the rows a user sees first: the history is read page by page, and
    // measuring it whole would read it whole.
    QHeaderView* h = lvw1->header();
    const QAbstractItemModel* m = lvw1->model();
    QStyleOptionViewItem option;
    option.initFrom(lvw1);
    option.font = lvw1->font();
    // The style option copies the view's font and state, so the delegate measures as it paints,
    // with a 16-pixel icon when the view has no icon size.
    option.decorationSize = lvw1->iconSize().isValid() ? lvw1->iconSize() : QSize(16, 16);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    // At most the first 200 rows are measured.
    const int rows = std::min(m->rowCount(), 200);
    for (int c = 0; c < m->columnCount(); ++c) {
        int needs = h->sectionSizeHint(c);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = m->index(r, c);
            needs = std::max(needs, lvw1->itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
        // A column is only ever widened, to the larger of its header hint and its widest measured
        // cell: a 120-pixel section whose cells need 180 becomes 180, and one whose cells need 90
        // stays 120.
        h->resizeSection(c, std::max(h->sectionSize(c), needs));
    }
}

// Always puts the entry model back, so a press after View History leaves the history. Users lists
// allow several selected rows; Groups, AccessLog and Auth allow one; any other set, "Ret" and ""
// included, keeps the mode it had. Widths are the set's twips turned into pixels.
void frmManager::ChangeCols(const QString& set) {
    if (lvw1->model() != entries_) lvw1->setModel(entries_);
    const QList<ListColumn>& cols = columnSet(set);
    entries_->setColumns(cols);
    lvw1->header()->setVisible(!cols.isEmpty());
    for (int i = 0; i < cols.size(); ++i)
        lvw1->header()->resizeSection(i, px(cols[i].widthTwips));
    if (set == QLatin1String("Users"))
        setMultiSelect(true);
    else if (set == QLatin1String("Groups") || set == QLatin1String("AccessLog") ||
             set == QLatin1String("Auth"))
        setMultiSelect(false);
}

// Does nothing without a selected node. The list is hidden while it is refilled; for the root it
// stays hidden and empty, and its columns are not fitted.
void frmManager::RefreshList(const QString& find) {
    if (!tvw1->currentItem() || !tvw1->currentItem()->isSelected()) return;
    const ui::BusyScope busy;
    lvw1->hide();
    if (lvw1->model() != entries_) lvw1->setModel(entries_);
    entries_->clearEntries();
    ChangeIcons();
    const QString key = selectedNode();
    if (key == QLatin1String("Root")) return;
    // Retention reads its folder types itself, with its own columns; every other node gets one
    // listing from the console.
    if (key == QLatin1String("Ret")) {
        lvw1->show();
        GetFolTypes();
    } else {
        const core::Result<ConsoleListing> listed = console_.RefreshList(key);
        // The outcome goes to settle, and the listing is shown whatever its kind.
        windowhost::settle(listed.outcome);
        lvw1->show();
        // The logging check mark is set from the listing's switch only when the listing carries
        // one.
        if (listed.value.logging) mnuLogging->setChecked(*listed.value.logging);
        if (!listed.value.nodeImage.isEmpty()) setNodeImage(tvw1->currentItem(), listed.value.nodeImage);
        showEntries(listed.value.entries, key);
        // The users list opens scrolled to its last row.
        if (key == QLatin1String("Users") && listCount() > 0) lvw1->scrollTo(listIndex(listCount() - 1));
    }
    fitColumns();
    // Only the first row whose text equals find, ignoring case, is scrolled to and made the
    // selection.
    if (!find.isEmpty()) {
        for (int r = 0; r < listCount(); ++r) {
            if (listText(r).compare(find, Qt::CaseInsensitive) != 0) continue;
            setMultiSelect(false);
            lvw1->scrollTo(listIndex(r));
            selectEntry(r);
            setMultiSelect(true);
            break;
        }
    }
}

void frmManager::showEntries(const QList<ListEntry>& entries, const QString& set) {
    // The access log and the mode keep the columns the press on their node set.
    if (set == QLatin1String("Users") || set == QLatin1String("Groups")) ChangeCols(set);
    for (const ListEntry& e : entries)
        entries_->append(e);
}

// Called from RefreshList for the "Ret" node; the image goes on the node found by the "Ret" key,
// and the entries keep the "Ret" columns set here.
void frmManager::GetFolTypes() {
    entries_->clearEntries();
    ChangeCols(QStringLiteral("Ret"));
    const core::Result<ConsoleListing> listed = console_.GetFolTypes();
    windowhost::settle(listed.outcome);
    if (QTreeWidgetItem* ret = node(QStringLiteral("Ret")); ret && !listed.value.nodeImage.isEmpty())
        setNodeImage(ret, listed.value.nodeImage);
    showEntries(listed.value.entries, QString());
}

// ---------------------------------------------------------------------------
// Menus

void frmManager::applyMenuRow(const console::MenuRow* row) {
    // A null row leaves every item as it is.
    if (!row) return;
    // This order must match the order of the row's items, since each state is applied by its
    // index.
    QAction* const items[console::kItemCount] = {mnuUsers,  mnuNewUser,  mnuEditUser, mnuDelUser, mnuGroups,
                                                 mnuNewGrp, mnuEditGrp,  mnuDelGrp,   mnuLogging, mnuAuth,
                                                 mnuRet,    mnuViewHist, mnuSort,     mnuExpList};
    // Rows and RowsOrKeep depend on whether the list has any row at all, not on a selection;
    // RowsOrKeep only ever enables, so with an empty list the item keeps its state.
    const bool rows = listCount() > 0;
    for (int i = 0; i < console::kItemCount; ++i) {
        switch (row->items[i]) {
        case console::State::On:
            items[i]->setEnabled(true);
            break;
        case console::State::Off:
            items[i]->setEnabled(false);
            break;
        case console::State::Rows:
            items[i]->setEnabled(rows);
            break;
        case console::State::RowsOrKeep:
            if (rows) items[i]->setEnabled(true);
            break;
        case console::State::Keep:
            break;
        }
    }
    // A null caption keeps the text; multiSelect of -1 keeps the mode, 1 allows several rows and
    // any other value allows one.
    if (row->exportCaption) mnuExpList->setText(QString::fromLatin1(row->exportCaption));
    if (row->multiSelect >= 0) setMultiSelect(row->multiSelect == 1);
}

void frmManager::groupCommandsFollowSelection() {
    // They act on a selected group only: left on for another entry, they
    // would do nothing.
    const bool group = selectedEntryOf(QLatin1Char('G')) >= 0;
    mnuEditGrp->setEnabled(group);
    mnuDelGrp->setEnabled(group);
}

void frmManager::EnableMenus() {
    // The tree table is chosen by the selected node's key, "" when none is selected.
    applyMenuRow(console::treeRow(selectedNode()));
}

void frmManager::showContextMenu(const QPoint& viewportPos, QWidget* from) {
    // The Edit menu doubles as the context menu, popped at the press point turned into screen
    // coordinates.
    mnuEdit->popup(from->mapToGlobal(viewportPos));
}

// ---------------------------------------------------------------------------
// Mouse

bool frmManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvw1->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QPoint at = me->position().toPoint();
        const bool onNode = tvw1->itemAt(at) != nullptr;
        // Only a press runs the handler; a double-click reaches tvw1DblClick through
        // itemDoubleClicked, and only over a node.
        if (event->type() == QEvent::MouseButtonPress) tvw1MouseDown(me->button(), at);
        // The tree takes a click on a node as well: it opens and closes
        // nodes, and counts a double-click only on the node it saw pressed.
        // Over empty space it would drop the selection, which stays.
        return !onNode;
    }
    return QMainWindow::eventFilter(watched, event);
}

// A press over a node makes it current and sets its columns: Users, Groups and Auth their own,
// every other node none, which hides the header until RefreshList or ViewHist sets one. A press
// over empty space keeps the current node. The list is read again either way.
void frmManager::tvw1MouseDown(Qt::MouseButton button, const QPoint& pos) {
    try {
        if (QTreeWidgetItem* item = tvw1->itemAt(pos)) {
            tvw1->setCurrentItem(item);
            const QString key = item->data(0, NodeKeyRole).toString();
            if (key == QLatin1String("Users") || key == QLatin1String("Groups") ||
                key == QLatin1String("Auth"))
                ChangeCols(key);
            else
                ChangeCols(QString());
        }
        RefreshList(QString());
        // The context menu opens only when the selected node is one of these five, never for the
        // root; any other press sets the group commands instead.
        if (button == Qt::RightButton) {
            const QString key = selectedNode();
            if (key == QLatin1String("Users") || key == QLatin1String("Groups") ||
                key == QLatin1String("AccessLog") || key == QLatin1String("Ret") ||
                key == QLatin1String("Auth")) {
                EnableMenus();
                showContextMenu(pos, tvw1->viewport());
            }
        } else {
            groupCommandsFollowSelection();
        }
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
        ui::MsgBox(numberDescription(e));
        ui::setBusy(false);
    }
}

void frmManager::tvw1DblClick() {
    const QString key = selectedNode();
    if (key == QLatin1String("AccessLog")) EditLog();
    if (key == QLatin1String("Auth")) EditAuth();
    if (key == QLatin1String("Ret")) {
        // The press before it emptied the list, so no type is selected: the
        // node opens the dialog as "Retention Settings..." does.
        ShowRet();
        RefreshList(QString());
    }
}

void frmManager::lvw1MouseDown(Qt::MouseButton button, const QPoint& pos) {
    const QModelIndex at = lvw1->indexAt(pos);
    // A right or middle press moves the selection to the row under the pointer, or clears it off
    // any row; a left press leaves selecting to the view.
    if (button != Qt::LeftButton) selectEntry(at.isValid() ? at.row() : -1);
    if (button != Qt::RightButton) return groupCommandsFollowSelection();
    // The context menu's states come from the list table for the node, the root when none is
    // selected, and whether an entry is selected.
    applyMenuRow(console::listRow(selectedNode().isEmpty() ? QStringLiteral("Root") : selectedNode(),
                                  selectedEntry() >= 0));
    showContextMenu(pos, lvw1->viewport());
}

void frmManager::lvw1DblClick() {
    if (selectedEntry() >= 0) runEditCommand();
}

// ---------------------------------------------------------------------------
// Commands

int frmManager::selectedEntryOf(QChar kind) const {
    const int row = selectedEntry();
    return row >= 0 && listKey(row).startsWith(kind) ? row : -1;
}

void frmManager::runEditCommand() {
    const int row = selectedEntry();
    if (row < 0) return;
    const QString key = listKey(row);
    // An empty key gives 0 and so no command; a key starting with 'G' opens the group dialog.
    switch (key.isEmpty() ? 0 : key.at(0).unicode()) {
    case 'U':
        EditUser();
        break;
    case 'G':
        EditGrp();
        break;
    case 'A':
        EditLog();
        break;
    case 'R':
        EditRet();
        break;
    case 'X':
        EditAuth();
        break;
    default:
        break;
    }
}

void frmManager::mnuNewUserClick() {
    // NewRecord is set before the dialog is built and reset when open(0) fails, in which case the
    // dialog is never shown.
    s_.NewRecord = true;
    frmUser dlg(s_, this, this);
    if (!dlg.open(0)) {
        s_.NewRecord = false;
        return;
    }
    ui::execModal(dlg);
}

void frmManager::mnuEditUserClick() {
    runEditCommand();
}

void frmManager::PopulateList(frmUser& dlg, int grpID) {
    // The groups for the list come from the dialog's editor opened with 0 and passed through
    // settle; grpID goes to listGroups with them.
    dlg.listGroups(windowhost::settle(dlg.editor().open(0)).groups, grpID);
}

void frmManager::EditUser() {
    const int row = selectedEntry();
    if (row < 0) return;
    // An edit starts as no new record and with no password typed; the row's tag is the account
    // number the dialog opens.
    s_.NewRecord = false;
    s_.rights.PwdTyped = false;
    frmUser dlg(s_, this, this);
    if (dlg.open(listTag(row).toInt())) ui::execModal(dlg);
}

void frmManager::mnuDelUserClick() {
    QList<int> ids;
    // Only user rows in the selection count; with none, no confirmation is asked.
    for (int row : selectedEntries())
        if (listKey(row).startsWith(QLatin1Char('U'))) ids << listTag(row).toInt();
    if (ids.isEmpty()) return;
    // Any answer but Done from the confirmation stops the deletion.
    if (windowhost::settle(Console::confirmDelUser()) != core::Outcome::Kind::Done) return;
    deleteLocked([this, ids] { return console_.DelUser(ids); }, &Console::DelUserFailed);
}

void frmManager::deleteLocked(std::function<core::Outcome()> deletion,
                              core::Outcome (*failed)(const MirlError&)) {
    // Deleted once another station's change of the accounts is over: the
    // console shows the wait, which can be left.
    db::runLocked(
        s_.link.sharedConn(), accounts::accountsLock(this), deletion,
        [this](const core::Outcome& told) {
            // The list is read again only after a Done outcome.
            if (windowhost::settle(told) == core::Outcome::Kind::Done) RefreshList(QString());
        },
        [failed](const MirlError& e) {
            // Leaving the wait ends quietly; any other error goes through the given failure
            // outcome.
            if (e.number() != err::DialogCancelled) windowhost::settle(failed(e));
        });
}

void frmManager::mnuNewGrpClick() {
    try {
        // Building the dialog fills its available list and may throw; errors show under "NewGrp".
        frmGroup dlg(s_, this, this);
        ui::execModal(dlg);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("NewGrp"), e);
    }
}

void frmManager::mnuEditGrpClick() {
    EditGrp();
}

void frmManager::EditGrp() {
    const int row = selectedEntryOf(QLatin1Char('G'));
    if (row < 0) return;
    try {
        frmGroup dlg(s_, this, this);
        // The row's tag is the group number loaded into the dialog.
        dlg.loadGroup(listTag(row).toInt());
        ui::execModal(dlg);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("EUser"), e);
    }
}

void frmManager::mnuDelGrpClick() {
    const int row = selectedEntryOf(QLatin1Char('G'));
    if (row < 0) return;
    // The question names the group by its list text; its number comes from the tag.
    if (windowhost::settle(Console::confirmDelGrp(listText(row))) != core::Outcome::Kind::Done) return;
    const int grpID = listTag(row).toInt();
    deleteLocked([this, grpID] { return console_.DelGrp(grpID); }, &Console::DelGrpFailed);
}

// ---------------------------------------------------------------------------
// Access log, history and export

void frmManager::EditLog() {
    // The console reads the stored switches; any outcome but Done opens no dialog, and the
    // optional values are passed as read.
    const core::Result<std::optional<accesslog::Values>> values = console_.EditLog();
    if (windowhost::settle(values.outcome) != core::Outcome::Kind::Done) return;
    frmAccessLog dlg(s_, this, this);
    dlg.showSwitches(values.value);
    ui::execModal(dlg);
}

void frmManager::ViewHist(const QString& SortBy) {
    // Busy is set and cleared by hand, the clearing after the catch, so a failure still ends it.
    ui::setBusy(true);
    try {
        entries_->clearEntries();
        // The entry model gets the node's columns and loses its rows before the history model
        // takes its place.
        ChangeCols(selectedNode());
        // The history is loaded in SortBy order and only then given to the list.
        history_->load(SortBy);
        lvw1->setModel(history_);
        lvw1->header()->setVisible(true);
        // Widths come from the AccessLog set whatever node is selected.
        const QList<ListColumn>& cols = columnSet(QStringLiteral("AccessLog"));
        for (int i = 0; i < cols.size(); ++i)
            lvw1->header()->resizeSection(i, px(cols[i].widthTwips));
        fitColumns();
        const bool rows = history_->rowCount() > 0;
        // Export shows only when the history has rows; an empty history hides the item.
        mnuExpList->setVisible(rows);
        mnuExpList->setEnabled(rows);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("ViewHist"), e);
    }
    ui::setBusy(false);
}

void frmManager::lvw1ColumnClick(int column) {
    // A sort needs a current node and a selected entry; without them a header click does nothing.
    if (!tvw1->currentItem() || selectedEntry() < 0) return;
    const QString key = selectedNode();
    if (key == QLatin1String("Users") || key == QLatin1String("Groups")) {
        // Users and Groups sort by the column's field key, so column 1 of Users sorts by
        // "FullName"; a column past the set is ignored. The history sorts by HistoryModel's key
        // for the column.
        if (column >= entries_->columns().size()) return;
        const QString sortKey = entries_->columns()[column].key;
        key == QLatin1String("Users") ? SortUsers(sortKey) : SortGrps(sortKey);
    } else if (key == QLatin1String("AccessLog")) {
        if (column < HistoryModel::columnKeys().size()) ViewHist(HistoryModel::columnKeys()[column]);
    }
}

// Like RefreshList for Users: columns reset, rows from the console, fitted, and scrolled to the
// last row; an outcome other than Done leaves the list empty.
void frmManager::SortUsers(const QString& SortBy) {
    const ui::BusyScope busy;
    entries_->clearEntries();
    ChangeCols(QStringLiteral("Users"));
    const core::Result<QList<ListEntry>> sorted = console_.SortUsers(SortBy);
    if (windowhost::settle(sorted.outcome) != core::Outcome::Kind::Done) return;
    showEntries(sorted.value, QString());
    fitColumns();
    if (listCount() > 0) lvw1->scrollTo(listIndex(listCount() - 1));
}

// As SortUsers, without the scrolling.
void frmManager::SortGrps(const QString& SortBy) {
    const ui::BusyScope busy;
    entries_->clearEntries();
    ChangeCols(QStringLiteral("Groups"));
    const core::Result<QList<ListEntry>> sorted = console_.SortGrps(SortBy);
    if (windowhost::settle(sorted.outcome) != core::Outcome::Kind::Done) return;
    showEntries(sorted.value, QString());
    fitColumns();
}

QString frmManager::reportFolder() {
    // Reports go in a "Reports" folder under the program folder.
    return folders::programFolder() + QStringLiteral("/Reports");
}

void frmManager::ExportList() {
    // An empty list exports nothing and shows no dialog.
    if (listCount() == 0) return;
    try {
        QString folder = reportFolder();
        try {
            if (!QFileInfo(folder).isDir()) core::CreateFolderPath(folder);
        } catch (const std::exception&) {
            // A program folder the user may not write to is normal: the
            // documents folder is proposed instead.
        }
        ui::FileDialogRequest req;
        req.title = QStringLiteral("Select a text file...");
        req.filter = QStringLiteral("CSV Comma Delimited (*.csv)");
        req.initialDir = QFileInfo(folder).isDir() ? folder : folders::documentsFolder();
        // The message boxes' title is the menu caption without '&' and "...": "Export List..."
        // gives "Export List".
        const QString title = mnuExpList->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
        QString path;
        for (;;) {
            // An empty path means the dialog was cancelled, and the export ends.
            path = ui::prompts().saveFile(req);
            if (path.isEmpty()) return;
            // The only type offered: a name typed without it gets it, also
            // one with another dot in it ("list.v2"). The dialog asked about
            // the name as typed, not about this file.
            if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) break;
            path += QStringLiteral(".csv");
            if (!QFileInfo::exists(path)) break;
            if (ui::MsgBox(QStringLiteral("%1 already exists.\nDo you want to replace it?")
                               .arg(QDir::toNativeSeparators(path)),
                           ui::vbYesNo | ui::vbExclamation | ui::vbDefaultButton2, title) == ui::vbYes)
                break;
            // No: back to the dialog, at the name typed.
            req.initialDir = QFileInfo(path).absolutePath();
            // completeBaseName drops the added ".csv", so the dialog shows the name as typed:
            // "list.v2.csv" goes back as "list.v2".
            req.fileName = QFileInfo(path).completeBaseName();
        }

        const ui::BusyScope busy;
        CsvFile file(path);
        // The headers go first, then the rows in the list's order.
        file.writeRow(listHeaders());
        if (lvw1->model() == history_) {
            // A long history is read from the database page by page.
            QProgressDialog progress(QStringLiteral("Exporting the history..."), QStringLiteral("Cancel"), 0,
                                     history_->rowCount(), this);
            progress.setWindowModality(Qt::WindowModal);
            progress.setMinimumDuration(500);
            int done = 0;
            history_->forEachRow([&](const QStringList& cells) {
                file.writeRow(cells);
                if (++done % 2000 == 0) progress.setValue(done);
                // Returning false stops the walk once Cancel is pressed.
                return !progress.wasCanceled();
            });
            if (progress.wasCanceled()) {
                // A cancelled export calls cancel on the file and shows no message.
                file.cancel();
                return;
            }
        } else {
            // Any other list is written cell by cell as displayed, in every column.
            const int columns = lvw1->model()->columnCount();
            for (int r = 0; r < listCount(); ++r) {
                QStringList row;
                for (int c = 0; c < columns; ++c)
                    row << listCell(r, c);
                file.writeRow(row);
            }
        }
        // The file is committed before the path is reported.
        file.commit();
        ui::MsgBox(QStringLiteral("The list was exported to %1.").arg(QDir::toNativeSeparators(path)),
                   ui::vbOKOnly | ui::vbInformation, title);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("ExpList"), e);
    }
}

// ---------------------------------------------------------------------------
// Retention and authentication

void frmManager::ShowRet() {
    try {
        // An empty folder type opens the retention dialog with none chosen; EditRet passes the
        // selected row's text instead.
        frmRet dlg(s_, QString(), this);
        ui::execModal(dlg);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("ShowRet"), e);
    }
}

void frmManager::EditRet() {
    const int row = selectedEntryOf(QLatin1Char('R'));
    if (row < 0) return;
    try {
        frmRet dlg(s_, listText(row), this);
        ui::execModal(dlg);
    } catch (const std::exception& e) {
        // The error goes to settle, joined to the "EditRet:" prefix.
        windowhost::settle(joinedError(QStringLiteral("EditRet:"), e));
    }
}

void frmManager::EditAuth() {
    try {
        frmAuth dlg(s_, this, nullptr);
        ui::execModal(dlg);
    } catch (const std::exception& e) {
        windowhost::settle(joinedError(QStringLiteral("EditAuth:"), e));
    }
}

// ---------------------------------------------------------------------------
// Closing

void frmManager::closeEvent(QCloseEvent* e) {
    // The console's closing outcome is settled and the close is always accepted; the window is
    // then hidden, not deleted.
    windowhost::settle(console_.closing());
    e->accept();
}

} // namespace mirl::admin
