/*
 * Shows a fixed-size window with two tabbed lists of field definitions, folder fields and document
 * fields, each row holding a name, a type, a size and a DocuShare property, and edits them through
 * a FieldManager. The constructor fills both lists. The definitions are written back from the
 * lists' rows once after the first show and again when the window closes. Add and Edit open
 * frmAddField modally. Deleting, renaming in place and the write-backs run through db::runLocked,
 * so each waits out another station's change before its worker runs. Every outcome goes through
 * windowhost::settle. The helper classes FieldList and LabelDelegate call back into the window
 * through its dragged_, DropRow, labelEditStarts and labelEditEnds. The handover's DesignerOpen
 * flag is set from the end of construction until unloading or destruction.
 */
#include "designer/frmDesign.h"

#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "designer/Log.h"
#include "designer/frmAddField.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DragRunner.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WorkerProgress.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::designer {

// A list whose rows are reordered by dragging them within the list.
class FieldList : public QTreeWidget {
public:
    // The owner's dragged_ carries the source row from startDrag to dropEvent. The owner outlives
    // the list, because the list is created as a child of one of the owner's frames.
    FieldList(frmDesign& owner, QWidget* parent) : QTreeWidget(parent), owner_(owner) {}

protected:
    // Records the source row before the drag begins, so dropEvent knows which row moves; with no
    // current item the index is -1 and the drop is refused.
    void startDrag(Qt::DropActions actions) override {
        owner_.dragged_ = indexOfTopLevelItem(currentItem());
        ui::startItemDrag(*this, actions);
    }
    // Entering is judged like moving, so a drag from the other list or from outside is refused
    // from the first moment.
    void dragEnterEvent(QDragEnterEvent* event) override { dragMoveEvent(event); }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (ui::dragSource(*event) == this)
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        // Rows of the other list never come in; the move is ours, not the view's.
        if (ui::dragSource(*event) != this || owner_.dragged_ < 0) {
            event->ignore();
            return;
        }
        // A drop below the last row or on empty space gives an invalid index, so -1 is passed as
        // the target.
        const QModelIndex at = indexAt(event->position().toPoint());
        owner_.DropRow(this, owner_.dragged_, at.isValid() ? at.row() : -1);
        // Cleared so that a later drop without a new startDrag is refused by the check above.
        owner_.dragged_ = -1;
        // The drop reports that no action took place, since DropRow has already rebuilt the rows
        // in their new order.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }

private:
    frmDesign& owner_;
};

// Edits a row's label in place; the other columns are not editable.
class LabelDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent, so the delegate is deleted with it.
    LabelDelegate(frmDesign& owner, QTreeWidget* list)
        : QStyledItemDelegate(list), owner_(owner), list_(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // A null editor keeps the type, size and DocuShare columns from being edited, even though
        // every item carries ItemIsEditable.
        if (index.column() != 0) return nullptr;
        // Stores the selected row's name as the old name before the editor opens; labelEditEnds
        // compares against it.
        owner_.labelEditStarts(list_);
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        QString text = line->text();
        // Writes the text only when labelEditEnds allows it; that method may have changed the text
        // first. When a stored rename is started, labelEditEnds writes the row itself and returns
        // false.
        if (owner_.labelEditEnds(list_, index, text)) model->setData(index, text);
    }

private:
    frmDesign& owner_;
    QTreeWidget* list_;
};

// The fixed-size window hint together with the SetFixedSize layout keeps the window at the size
// its contents need.
frmDesign::frmDesign(core::Session& session, windowhost::MainCommands* commands, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), manager_(session), commands_(commands) {
    setObjectName(QStringLiteral("frmDesign"));
    setWindowTitle(QStringLiteral("Field Manager"));

    // The two field lists on tabs over a row of four buttons; sizes come
    // from the font.
    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    Frame1 = new QFrame;
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame3 = new QFrame;
    Frame3->setObjectName(QStringLiteral("Frame3"));
    SSTab1->addTab(Frame1, QStringLiteral("Folder Fields"));
    SSTab1->addTab(Frame3, QStringLiteral("Document Fields"));
    lvwDesign = makeList(Frame1, "lvwDesign");
    lvwDocs = makeList(Frame3, "lvwDocs");

    Frame2 = new QFrame(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* row = new QHBoxLayout(Frame2);
    row->setContentsMargins(0, 0, 0, 0);
    // Each entry binds a reference to a button member, so the loop creates the buttons and assigns
    // the members in the order they appear left to right.
    const struct {
        QPushButton*& button;
        const char* name;
        const char* caption;
    } buttons[] = {
        {cmdNew, "cmdNew", "&Add"},
        {cmdEdit, "cmdEdit", "&Edit"},
        {cmdDelete, "cmdDelete", "&Delete"},
        {cmdClose, "cmdClose", "&Close"},
    };
    for (const auto& b : buttons) {
        b.button = new QPushButton(QString::fromLatin1(b.caption), Frame2);
        b.button->setObjectName(QString::fromLatin1(b.name));
        // Without auto-default, a focused button does not take Enter; Enter goes only to cmdNew,
        // which is made the default below.
        b.button->setAutoDefault(false);
        row->addWidget(b.button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    layout->addWidget(Frame2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    cmdNew->setDefault(true);
    connect(cmdNew, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { EditClick(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    // Close goes through reject() and so reaches done(), where the unload check and the final
    // write happen.
    connect(cmdClose, &QPushButton::clicked, this, [this] { reject(); });

    // One popup menu serves both lists; each list opens it at the point it was requested.
    mnuMyPopup = new QMenu(this);
    mnuMyPopup->setObjectName(QStringLiteral("mnuMyPopup"));
    mnuAdd = mnuMyPopup->addAction(QStringLiteral("&Add"), this, [this] { AddClick(); });
    mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
    mnuDelete = mnuMyPopup->addAction(QStringLiteral("&Delete"), this, [this] { DeleteClick(); });
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    mnuEdit = mnuMyPopup->addAction(QStringLiteral("&Edit"), this, [this] { EditClick(); });
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));

    // Loading; the definitions are rewritten once the window shows (or,
    // loaded and never shown, as it is unloaded).
    {
        const ui::BusyScope busy;
        SSTab1->setCurrentIndex(0);
        LoadListView();
        LoadDocFields();
        // Runs after both lists are filled, so the Document Fields tab starts enabled only if
        // folder fields were read.
        CheckTab();
    }
    // Set only after loading has finished. The destructor and unloaded() clear it.
    s_.handover.DesignerOpen = true;
}

frmDesign::~frmDesign() {
    s_.handover.DesignerOpen = false;
}

QTreeWidget* frmDesign::makeList(QWidget* parent, const char* name) {
    auto* list = new FieldList(*this, parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setColumnCount(4);
    list->setHeaderLabels({QStringLiteral("Field Name"), QStringLiteral("Data Type"), QStringLiteral("Size"),
                           QStringLiteral("DocuShare Property")});
    // Each column as wide as the window was drawn with, or as its header
    // needs; the list shows every column and about fifteen rows.
    const int drawn[] = {2080, 1100, 700, 1700};
    // Twips are 1/1440 of an inch, so at 96 dpi the first column's 2080 twips come to about 139
    // pixels; the header's size hint wins when it is wider.
    int width = 0;
    for (int i = 0; i < 4; ++i) {
        list->setColumnWidth(i, qMax(ui::twipsToPixels(drawn[i]), list->header()->sectionSizeHint(i)));
        width += list->columnWidth(i);
    }
    const int frame = 2 * list->frameWidth();
    // The width is all columns plus both frame edges, a vertical scroll bar and 2 pixels. The
    // height is 16 font lines plus the header and frame.
    list->setMinimumSize(width + frame + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                         list->fontMetrics().height() * 16 + list->header()->sizeHint().height() + frame);
    (new QVBoxLayout(parent))->addWidget(list);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    // InternalMove lets rows be dragged and offered within the list; the actual move is done by
    // FieldList::dropEvent.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    // A click on the selected row, or the platform's edit key, starts an in-place rename. A
    // double-click opens the Edit dialog instead.
    list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    list->setItemDelegate(new LabelDelegate(*this, list));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& at) { mnuMyPopup->popup(list->viewport()->mapToGlobal(at)); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); });
    // Lets this window see the list's Delete key presses in eventFilter.
    list->installEventFilter(this);
    return list;
}

// Any tab other than index 1 counts as the folder list.
QTreeWidget* frmDesign::currentList() const {
    return SSTab1->currentIndex() == 1 ? lvwDocs : lvwDesign;
}

// Reads rows back from the displayed text. A size that is not a number becomes 0.
QList<FieldRow> frmDesign::rowsOf(const QTreeWidget* list) {
    QList<FieldRow> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows.append({item->text(0), item->text(1), item->text(2).toInt(), item->text(3)});
    }
    return rows;
}

void frmDesign::fillList(QTreeWidget* list, const QList<FieldRow>& rows) {
    list->clear();
    for (const FieldRow& r : rows) {
        auto* item = new QTreeWidgetItem(list, {r.name, r.typeName, QString::number(r.size), r.docuShare});
        // ItemIsEditable is required for the delegate's editor to be requested at all.
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        // Rows are dropped between rows, never into one.
        item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    }
}

void frmDesign::LoadListView() {
    const ui::BusyScope busy;
    const core::Result<FieldListing> l = manager_.LoadListView();
    // The list is filled only on a Done outcome that has columns; otherwise it keeps what it
    // showed, which is empty at construction.
    if (windowhost::settle(l.outcome) == core::Outcome::Kind::Done && l.value.hasColumns)
        fillList(lvwDesign, l.value.rows);
}

void frmDesign::LoadDocFields() {
    const ui::BusyScope busy;
    const core::Result<FieldListing> l = manager_.LoadDocFields();
    if (windowhost::settle(l.outcome) == core::Outcome::Kind::Done && l.value.hasColumns)
        fillList(lvwDocs, l.value.rows);
}

bool frmDesign::CheckValidChars(QString& name) {
    return designer::CheckValidChars(name);
}

bool frmDesign::CheckFieldLength(QString& name) {
    return windowhost::settle(FieldManager::CheckFieldLength(name)) == core::Outcome::Kind::Done;
}

// loadWaiting_ stays true until the write finishes or is refused; with no refused callback, a
// refusal also calls written. done() checks this flag.
void frmDesign::UpdateDefinitions() {
    loadWaiting_ = true;
    writeDefinitions(s_, rowsOf(lvwDesign), rowsOf(lvwDocs), this, [this] { loadWaiting_ = false; });
}

// The rows are captured by value, so the write does not read the widgets. When the shared
// connection is closed, nothing is written and written runs at once. A cancelled wait gives no
// message, and refused runs in place of written when it is given.
void frmDesign::writeDefinitions(core::Session& s, const QList<FieldRow>& folders,
                                 const QList<FieldRow>& docs, QObject* owner, std::function<void()> written,
                                 std::function<void()> refused) {
    if (!s.link.sharedConn().isOpen()) {
        if (written) written();
        return;
    }
    // Written once another station's change of the definitions is over:
    // the window shows the wait, which can be left.
    db::runLocked(
        s.link.sharedConn(), FieldManager::definitionsLock(owner),
        [&s, folders, docs] {
            const ui::BusyScope busy;
            // Builds its own FieldManager over the session passed in, so the work does not use any
            // window's members.
            return FieldManager(s).UpdateDefinitions(folders, docs);
        },
        [written](core::Outcome&& out) {
            windowhost::settle(std::move(out));
            if (written) written();
        },
        [written, refused](const MirlError& e) {
            if (e.number() != mirl::err::DialogCancelled)
                windowhost::settle(FieldManager::definitionsFailed(e));
            if (refused)
                refused();
            else if (written)
                written();
        });
}

bool frmDesign::DBEmpty() {
    const ui::BusyScope busy;
    return windowhost::settle(manager_.DBEmpty());
}

bool frmDesign::DocEmpty() {
    const ui::BusyScope busy;
    return windowhost::settle(manager_.DocEmpty());
}

// For example, deleting the last folder field disables the Document Fields tab, and adding a first
// one enables it.
void frmDesign::CheckTab() {
    SSTab1->setTabEnabled(1, lvwDesign->topLevelItemCount() > 0);
}

void frmDesign::AddClick() {
    OrigDType.clear();
    // OrigDType is left empty and add mode is set for the dialog before it is constructed.
    s_.handover.NewFieldMode = true;
    frmAddField dialog(*this, commands_, this);
    ui::execModal(dialog);
    // Adding a first folder field can make the Document Fields tab available.
    CheckTab();
}

void frmDesign::EditClick() {
    s_.handover.NewFieldMode = false;
    // Reset so that a field that is not Text reports a size of 0.
    FieldSize = 0;
    const int tab = SSTab1->currentIndex();
    if (tab != 0 && tab != 1) return;
    QTreeWidget* list = currentList();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // A selected row with an empty name is not opened for editing.
    if (selected.isEmpty() || selected.first()->text(0).isEmpty()) return;
    const QTreeWidgetItem* row = selected.first();
    s_.handover.OrigFieldName = row->text(0);

    // The dialog loads (filling its own lists) before its controls are set.
    frmAddField dialog(*this, commands_, this);
    {
        const ui::BusyScope busy;
        const core::Result<std::optional<FieldManager::EditStart>> start =
            manager_.EditClick(tab == 0 ? Level::Folder : Level::Document, s_.handover.OrigFieldName);
        windowhost::settle(start.outcome);
        // With no start data, the dialog is destroyed without being shown.
        if (!start.value) return;
        dialog.lstValue->addItems(start.value->values);
        const core::FieldKindRule& kind = core::fieldKindNamed(row->text(1));
        // A type of kind Other leaves the type combo at the selection its constructor made.
        if (!kind.is(core::FieldKind::Other))
            dialog.cboType->setCurrentIndex(dialog.cboType->findText(QString::fromLatin1(kind.typeWord)));
        // Whole numbers and dates take no drop-down values.
        if (kind.is(core::FieldKind::Integer) || kind.is(core::FieldKind::Date))
            dialog.Frame2->setEnabled(false);
        dialog.txtSize->setText(row->text(2));
        const bool text = kind.is(core::FieldKind::Text);
        dialog.txtSize->setEnabled(text);
        // For example, a Text row showing size "50" sets FieldSize to 50, while an Integer row
        // sets it to 0.
        FieldSize = text ? qint16(row->text(2).toInt()) : qint16(0);
        if (!start.value->docuShareWord.isEmpty())
            dialog.cboDocuShare->setCurrentIndex(dialog.cboDocuShare->findText(start.value->docuShareWord));
        dialog.txtFieldName->setText(row->text(0));
        dialog.txtFieldName->setEnabled(true);
        dialog.cboType->setEnabled(start.value->typeChangeable);
        // OrigDType holds the type as loaded only when the type may be changed; otherwise it is
        // empty.
        OrigDType = start.value->typeChangeable ? dialog.cboType->currentText() : QString();
        dialog.cmdClose->setText(QStringLiteral("&Cancel"));
    }
    ui::execModal(dialog);
    ui::setBusy(false);
}

void frmDesign::DeleteClick() {
    QTreeWidget* list = currentList();
    // The level follows the list on the current tab.
    const bool folder = list == lvwDesign;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    const Level level = folder ? Level::Folder : Level::Document;
    const QString name = selected.first()->text(0);
    // Whether records bar the deletion is read once another station's
    // change of the level is over (the window shows the wait, which can be
    // left); the question follows once the lock went.
    db::runLocked(
        s_.link.sharedConn(), FieldManager::deletionCheckLock(level, this),
        [this, level, name, listed = list->topLevelItemCount()] {
            const ui::BusyScope busy;
            return manager_.askDeletion(level, name, listed);
        },
        [this, level, name](core::Outcome&& asked) {
            // An outcome that asks no question is only settled. A question whose settled answer is
            // Done goes on to dropField.
            if (!asked.asks()) {
                windowhost::settle(std::move(asked));
                return;
            }
            if (windowhost::settle(std::move(asked)) == core::Outcome::Kind::Done) dropField(level, name);
        },
        [](const MirlError& e) {
            if (e.number() != mirl::err::DialogCancelled) windowhost::settle(FieldManager::deletionFailed(e));
        });
}

void frmDesign::dropField(Level level, const QString& name) {
    // The buttons of a folder field go grey only once the user said Yes.
    const auto buttonsOn = [this, level](bool on) {
        if (level == Level::Folder)
            for (QPushButton* b : {cmdNew, cmdDelete, cmdEdit})
                b->setEnabled(on);
    };
    buttonsOn(false);
    // The last folder field shown takes the wipe after it along, under the
    // same lock, so that no other station's change comes between them.
    const bool last = level == Level::Folder && lvwDesign->topLevelItemCount() == 1;
    QStringList docFields;
    for (const FieldRow& r : rowsOf(lvwDocs))
        docFields << r.name;
    // Dropped once another station's change of the level is over.
    struct Dropped {
        core::Outcome dropped;
        core::Result<bool> wiped;
    };
    db::runLocked(
        s_.link.sharedConn(), FieldManager::dropLock(level, last, this),
        [this, level, name, last, docFields] {
            const ui::BusyScope busy;
            Dropped r;
            // Only the last-field path fills r.wiped; otherwise it keeps its default, which the
            // handler below still settles.
            r.dropped = last ? manager_.dropLastFolderField(name, docFields, r.wiped)
                             : manager_.dropField(level, name);
            return r;
        },
        [this, level, name, buttonsOn](Dropped&& r) {
            if (windowhost::settle(std::move(r.dropped)) == core::Outcome::Kind::Done) {
                // The list keeps what it showed when the level has no field left.
                QTreeWidget* list = level == Level::Folder ? lvwDesign : lvwDocs;
                // Removes the row whose name matches exactly, then reloads that level.
                qDeleteAll(list->findItems(name, Qt::MatchExactly, 0));
                level == Level::Folder ? LoadListView() : LoadDocFields();
            }
            buttonsOn(true);
            // A wipe also empties the document list. CheckTab then disables that tab, because the
            // folder list is empty.
            if (r.wiped.value) lvwDocs->clear();
            windowhost::settle(std::move(r.wiped.outcome));
            CheckTab();
        },
        [buttonsOn](const MirlError& e) {
            if (e.number() != mirl::err::DialogCancelled) windowhost::settle(FieldManager::deletionFailed(e));
            buttonsOn(true);
        });
}

void frmDesign::DeleteAll() {
    // Runs only once no folder field is listed, and without a lock.
    if (lvwDesign->topLevelItemCount() != 0) return;
    QStringList docFields;
    for (const FieldRow& r : rowsOf(lvwDocs))
        docFields << r.name;
    const core::Result<bool> wiped = manager_.DeleteAll(docFields);
    if (wiped.value) lvwDocs->clear();
    windowhost::settle(wiped.outcome);
}

void frmDesign::DropRow(QTreeWidget* list, int dragged, int target) {
    QList<FieldRow> rows = rowsOf(list);
    const int at = moveRow(rows, dragged, target);
    // A negative result from moveRow leaves the list untouched; otherwise the rebuilt list selects
    // the row at the returned index.
    if (at < 0) return;
    fillList(list, rows);
    list->setCurrentItem(list->topLevelItem(at));
}

void frmDesign::labelEditStarts(QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // An empty old name is stored when nothing is selected.
    s_.handover.OrigFieldName = selected.isEmpty() ? QString() : selected.first()->text(0);
}

// Returns true when the delegate should store the possibly altered text itself. Returns false when
// the rename was cancelled or is written under a lock.
bool frmDesign::labelEditEnds(QTreeWidget* list, const QModelIndex& at, QString& text) {
    const Level level = list == lvwDesign ? Level::Folder : Level::Document;
    const QString old = s_.handover.OrigFieldName;
    bool write = false;
    const core::Result<FieldManager::Renamed> checked = manager_.checkRename(level, old, text, write);
    windowhost::settle(checked.outcome);
    text = checked.value.name;
    if (!write) return !checked.value.cancel;
    // The row shows the typed name until the rename has ended, once another
    // station's change of the level is over (the window shows the wait,
    // which can be left); the old name comes back when it did not happen.
    const QPersistentModelIndex row(at);
    list->model()->setData(row, text);
    const auto label = [list, row](const QString& name) {
        if (row.isValid()) list->model()->setData(row, name);
    };
    db::runLocked(
        s_.link.sharedConn(), FieldManager::renameLock(level, this),
        [this, level, old, name = text] {
            const ui::BusyScope busy;
            return manager_.renameStored(level, old, name);
        },
        [old, label](core::Result<FieldManager::Renamed>&& renamed) {
            windowhost::settle(std::move(renamed.outcome));
            label(renamed.value.cancel ? old : renamed.value.name);
        },
        [level, old, label](const MirlError& e) {
            if (e.number() != mirl::err::DialogCancelled)
                windowhost::settle(FieldManager::renameFailed(level, e));
            label(old);
        });
    // False keeps the delegate from writing; the row was set above and is corrected by the
    // callbacks.
    return false;
}

// Renames from the handover's old name without a lock and hands back the manager's cancel flag and
// final name through the references.
void frmDesign::renameField(Level level, bool& cancel, QString& newName) {
    const core::Result<FieldManager::Renamed> r = manager_.rename(level, s_.handover.OrigFieldName, newName);
    windowhost::settle(r.outcome);
    cancel = r.value.cancel;
    newName = r.value.name;
}

void frmDesign::UpdateFolderField(bool& cancel, QString& newName) {
    renameField(Level::Folder, cancel, newName);
}

void frmDesign::UpdateDocField(bool& cancel, QString& newName) {
    renameField(Level::Document, cancel, newName);
}

// If the counts of folder and document rows are refused, the Document Fields tab is shown and the
// window stays.
bool frmDesign::mayUnload() {
    if (windowhost::settle(FieldManager::mayUnload(
            lvwDesign->topLevelItemCount(), lvwDocs->topLevelItemCount())) == core::Outcome::Kind::Done)
        return true;
    SSTab1->setCurrentIndex(1);
    return false;
}

void frmDesign::unloaded() {
    // Later calls to done() and closeEvent() see this flag and close without writing again.
    unloaded_ = true;
    s_.handover.DesignerOpen = false;
    qCDebug(lcDesigner) << "Field Manager unloaded";
}

void frmDesign::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show schedules the write.
    if (shown_) return;
    shown_ = true;
    // The loading's rewrite, once the window is on screen, so that a wait
    // for another station shows over it.
    QTimer::singleShot(0, this, [this] {
        if (!unloaded_) UpdateDefinitions();
    });
}

void frmDesign::done(int r) {
    if (unloaded_) {
        QDialog::done(r);
        return;
    }
    // Closed while the loading's rewrite waits: that wait ends, then the close goes on.
    if (loadWaiting_ && ui::WorkerProgress::closeAfterWork(this, [this, r] {
            loadWaiting_ = false;
            done(r);
        }))
        return;
    // closing_ stops a second close from starting another write while one is still waiting.
    if (closing_ || !mayUnload()) return;
    // The definitions are written, and the window goes, once another
    // station's change is over (the window shows the wait); leaving the
    // wait keeps the window open with nothing written.
    closing_ = true;
    writeDefinitions(
        s_, rowsOf(lvwDesign), rowsOf(lvwDocs), this,
        [this, r] {
            closing_ = false;
            unloaded();
            QDialog::done(r);
        },
        [this] { closing_ = false; });
}

void frmDesign::closeEvent(QCloseEvent* event) {
    // Closing a visible window goes through QDialog::closeEvent, which calls reject() and so
    // reaches done().
    if (isVisible()) {
        // Goes through done().
        QDialog::closeEvent(event);
        return;
    }
    // Unloading a window that was loaded and never shown (after log-in):
    // the loading's rewrite and the unloading's are one, from the lists as
    // they were read, over the window that loaded it; a refused unload keeps
    // it loaded.
    if (!unloaded_) {
        // The wait is shown over the parent's top-level window, because this window was never
        // shown.
        QObject* over = parentWidget() ? static_cast<QObject*>(parentWidget()->window()) : nullptr;
        const bool may = mayUnload();
        // Writes even when unloading is refused; no callbacks are needed here.
        writeDefinitions(s_, rowsOf(lvwDesign), rowsOf(lvwDocs), over, {});
        if (!may) {
            event->ignore();
            return;
        }
        unloaded();
    }
    event->accept();
}

void frmDesign::keyPressEvent(QKeyEvent* event) {
    // Delete pressed anywhere that reaches the dialog deletes the selected field of the current
    // tab.
    if (event->key() == Qt::Key_Delete) {
        DeleteClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmDesign::eventFilter(QObject* watched, QEvent* event) {
    // Delete pressed in either list is consumed here, so the list itself never acts on it.
    if (event->type() == QEvent::KeyPress && (watched == lvwDesign || watched == lvwDocs) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mirl::designer
