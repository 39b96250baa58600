/*
 * Builds SourcePick's main window around a three-column list of data sources and drives it. Load
 * opens the store through sources_ and fills the list. Add and Configure run frmEnterDSN over this
 * window, and that dialog edits the list through addItem, showItem and the public fields. Remove
 * deletes an item, and Save collects every row back into entries for SourceList::SaveDSN.
 * Connection strings stay enciphered in the item data of the first column and are deciphered only
 * when the store is written.
 */
#include "setup/SourcePick/frmDSN.h"

#include "cipher/PassPhrase.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "setup/SourcePick/ConnectionDialog.h"
#include "setup/SourcePick/frmEnterDSN.h"
#include "windowhost/Outcomes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::setup {
namespace {

// Item data role under column 0 that holds an entry's connection string in its enciphered stored
// form; the name, description and image path are the visible column texts.
constexpr int kStoredRole = Qt::UserRole;

} // namespace

frmDSN::frmDSN(DataLinks& links, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
      links_(links) {
    setObjectName(QStringLiteral("frmDSN"));
    setWindowTitle(kSourcePickTitle);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHeaderLabels(
        {QStringLiteral("Data Source"), QStringLiteral("Description"), QStringLiteral("ImagePath")});
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setAllColumnsShowFocus(true);
    // Column widths and the window size are counted in average character widths of the font; with
    // 8-pixel characters the first two columns are 176 and 224 pixels and the window is 768 wide.
    const int ch = fontMetrics().averageCharWidth();
    ListView1->setColumnWidth(0, ch * 22);
    ListView1->setColumnWidth(1, ch * 28);
    ListView1->header()->setStretchLastSection(true);
    // The filter sits on the viewport rather than the tree, so it sees presses on the empty space
    // below the rows; see eventFilter.
    ListView1->viewport()->installEventFilter(this);

    cmdAdd = new QPushButton(QStringLiteral("&Add . . ."), this);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    cmdConfigure = new QPushButton(QStringLiteral("&Configure . . . "), this);
    cmdConfigure->setObjectName(QStringLiteral("cmdConfigure"));
    cmdRemove = new QPushButton(QStringLiteral("&Remove"), this);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    // Only Save gets a handler here, and neither button is made the default.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); }, {},
                                                      {.okCaption = QStringLiteral("&Save"),
                                                       .cancelCaption = QStringLiteral("&Cancel"),
                                                       .defaultButton = ui::OkCancelOptions::Default::None});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    // Configure and Remove start disabled until a load with items or a selection turns them on.
    cmdConfigure->setEnabled(false);
    cmdRemove->setEnabled(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdAdd);
    buttons->addWidget(cmdConfigure);
    buttons->addWidget(cmdRemove);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    resize(ch * 96, fontMetrics().height() * 18);

    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(cmdConfigure, &QPushButton::clicked, this, [this] { cmdConfigureClick(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemoveClick(); });
    // Selection changes, including those made by showItem and clearSelection, re-evaluate
    // Configure and Remove; a double-click on an item configures it.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1Click(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { cmdConfigureClick(); });
}

frmDSN::~frmDSN() = default;

bool frmDSN::eventFilter(QObject* watched, QEvent* event) {
    // A click on empty list space leaves no item selected.
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonPress &&
        !ListView1->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        ListView1->clearSelection();
        // The buttons are updated directly as well, not only through the selection signal.
        ListView1Click();
    }
    // The press is not consumed, so the tree still handles it.
    return QDialog::eventFilter(watched, event);
}

bool frmDSN::Load() {
    setWindowTitle(kSourcePickTitle);
    // A failed open ends the load before the list is touched; the caller treats false as the end
    // of the program.
    if (!windowhost::settle(sources_.Load())) return false;
    // Read failures are settled inside RetrieveDSN and do not fail the load.
    RetrieveDSN();
    return true;
}

void frmDSN::RetrieveDSN() {
    const ui::BusyScope busy;
    const core::Result<QList<core::DSNEntry>> read = sources_.RetrieveDSN();
    windowhost::settle(read.outcome);
    // The loop runs over read.value whether or not the read succeeded; the store hands clear
    // strings, which are enciphered before they go into item data.
    for (const core::DSNEntry& e : read.value)
        addItem(e.DSN, cipher::encipherStored(e.DSNStr), e.DSNDesc, e.ImagePath);
    // After a load the buttons follow whether any item exists, even with none selected; Configure
    // pressed then returns at its null check.
    setItemCommands(ListView1->topLevelItemCount() > 0);
}

bool frmDSN::SaveDSN() {
    const ui::BusyScope busy;
    QList<core::DSNEntry> list;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        // Fields go in entry order (name, connection, description, image path); the connection is
        // deciphered from item data, so the store receives the clear string.
        list.append({item->text(0), cipher::decipherStored(storedConnection(item)), item->text(1), item->text(2)});
    }
    // Only Kind::Done counts as saved; any other kind leaves the window open.
    return windowhost::settle(sources_.SaveDSN(list)) == core::Outcome::Kind::Done;
}

QTreeWidgetItem* frmDSN::selectedItem() const {
    const QList<QTreeWidgetItem*> sel = ListView1->selectedItems();
    // With single selection at most one item is selected, so the first is the selection.
    return sel.isEmpty() ? nullptr : sel.first();
}

QStringList frmDSN::names() const {
    QStringList out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        out << ListView1->topLevelItem(i)->text(0);
    return out;
}

QTreeWidgetItem* frmDSN::addItem(const QString& name, const QString& stored, const QString& description,
                                 const QString& imagePath) {
    // Made with ListView1 as parent, the item is appended as the last top-level row, so a load
    // keeps the order the store returns.
    auto* item = new QTreeWidgetItem(ListView1, {name, description, imagePath});
    setStoredConnection(item, stored);
    return item;
}

QString frmDSN::storedConnection(const QTreeWidgetItem* item) {
    return item->data(0, kStoredRole).toString();
}

void frmDSN::setStoredConnection(QTreeWidgetItem* item, const QString& stored) {
    item->setData(0, kStoredRole, stored);
}

void frmDSN::setItemCommands(bool on) {
    cmdRemove->setEnabled(on);
    cmdConfigure->setEnabled(on);
}

void frmDSN::setAllCommands(bool on) {
    for (QPushButton* b : {cmdOK, cmdCancel, cmdAdd, cmdRemove, cmdConfigure})
        b->setEnabled(on);
}

void frmDSN::enableItemCommands() {
    setItemCommands(ListView1->topLevelItemCount() > 0);
}

void frmDSN::showItem(QTreeWidgetItem* item) {
    // A null item leaves the list as it is.
    if (!item) return;
    ListView1->setCurrentItem(item);
    item->setSelected(true);
    ListView1->scrollToItem(item);
}

void frmDSN::ListView1Click() {
    setItemCommands(selectedItem() != nullptr);
}

void frmDSN::cmdAddClick() {
    // frmEnterDSN's OK reads NewDSNMode to choose between composing a new entry and editing the
    // selected one, so it must be set before the dialog opens.
    NewDSNMode = true;
    frmEnterDSN entry(*this, links_);
    ui::execModal(entry);
}

void frmDSN::cmdConfigureClick() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    NewDSNMode = false;
    frmEnterDSN entry(*this, links_);
    entry.txtDSN->setText(item->text(0));
    // The name cannot change in Configure, which is why the entry dialog checks name uniqueness
    // only for Add.
    entry.txtDSN->setEnabled(false);
    entry.txtDesc->setText(item->text(1));
    entry.txtImagePath->setText(item->text(2));
    ui::execModal(entry);
}

void frmDSN::cmdRemoveClick() {
    QTreeWidgetItem* item = selectedItem();
    if (!item) return;
    if (ui::MsgBox(QStringLiteral("Remove ") + item->text(0) + QStringLiteral("? Are you sure?"),
                   ui::vbYesNo | ui::vbCritical) != ui::vbYes)
        return;
    // Deleting the item removes it from the tree; the store is untouched until Save.
    delete item;
    // After a delete nothing is selected, so Configure and Remove go off even when items remain.
    setItemCommands(false);
}

void frmDSN::cmdOKClick() {
    // Every button stays off during the write, so a second Save or a Cancel cannot start
    // meanwhile.
    setAllCommands(false);
    if (SaveDSN()) {
        accept();
        return;
    }
    // The store kept its rows; the window keeps every change for another try.
    setAllCommands(true);
    // setAllCommands(true) turned Configure and Remove on regardless; this sets them back to
    // whether items exist.
    enableItemCommands();
}

} // namespace mirl::setup
