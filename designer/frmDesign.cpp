#include "designer/frmDesign.h"

#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "designer/Failures.h"
#include "designer/Log.h"
#include "designer/frmAddField.h"
#include "platform/db/Connection.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DragRunner.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"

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
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::designer {

namespace {

QString messageDuplicate() {
    return QStringLiteral("Field name already exists in the database.  Please enter a different field name.");
}

} // namespace

// A list whose rows are reordered by dragging them within the list.
class FieldList : public QTreeWidget {
public:
    FieldList(frmDesign& owner, QWidget* parent) : QTreeWidget(parent), owner_(owner) {}

protected:
    void startDrag(Qt::DropActions actions) override {
        owner_.dragged_ = indexOfTopLevelItem(currentItem());
        ui::startItemDrag(*this, actions);
    }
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
        const QModelIndex at = indexAt(event->position().toPoint());
        owner_.DropRow(this, owner_.dragged_, at.isValid() ? at.row() : -1);
        owner_.dragged_ = -1;
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    }

private:
    frmDesign& owner_;
};

// Edits a row's label in place; the other columns are not editable.
class LabelDelegate : public QStyledItemDelegate {
public:
    LabelDelegate(frmDesign& owner, QTreeWidget* list)
        : QStyledItemDelegate(list), owner_(owner), list_(list) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() != 0) return nullptr;
        owner_.labelEditStarts(list_);
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        QString text = line->text();
        if (owner_.labelEditEnds(list_, text)) model->setData(index, text);
    }

private:
    frmDesign& owner_;
    QTreeWidget* list_;
};

frmDesign::frmDesign(core::Session& session, windowhost::MainCommands* commands, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), commands_(commands) {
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
    connect(cmdClose, &QPushButton::clicked, this, [this] { reject(); });

    mnuMyPopup = new QMenu(this);
    mnuMyPopup->setObjectName(QStringLiteral("mnuMyPopup"));
    mnuAdd = mnuMyPopup->addAction(QStringLiteral("&Add"), this, [this] { AddClick(); });
    mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
    mnuDelete = mnuMyPopup->addAction(QStringLiteral("&Delete"), this, [this] { DeleteClick(); });
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    mnuEdit = mnuMyPopup->addAction(QStringLiteral("&Edit"), this, [this] { EditClick(); });
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));

    // Loading.
    ui::setBusy(true);
    SSTab1->setCurrentIndex(0);
    try {
        LoadListView();
        LoadDocFields();
        UpdateDefinitions();
        CheckTab();
    } catch (...) {
        report(numberDescription(currentError()));
    }
    ui::setBusy(false);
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
    int width = 0;
    for (int i = 0; i < 4; ++i) {
        list->setColumnWidth(i, qMax(ui::twipsToPixels(drawn[i]), list->header()->sectionSizeHint(i)));
        width += list->columnWidth(i);
    }
    const int frame = 2 * list->frameWidth();
    list->setMinimumSize(width + frame + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2,
                         list->fontMetrics().height() * 16 + list->header()->sizeHint().height() + frame);
    (new QVBoxLayout(parent))->addWidget(list);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    list->setItemDelegate(new LabelDelegate(*this, list));
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& at) { mnuMyPopup->popup(list->viewport()->mapToGlobal(at)); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); });
    list->installEventFilter(this);
    return list;
}

UserFields frmDesign::fields() {
    return UserFields(s_.link.sharedConn());
}

QTreeWidget* frmDesign::currentList() const {
    return SSTab1->currentIndex() == 1 ? lvwDocs : lvwDesign;
}

Level frmDesign::currentLevel() const {
    return SSTab1->currentIndex() == 1 ? Level::Document : Level::Folder;
}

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
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        // Rows are dropped between rows, never into one.
        item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    }
}

void frmDesign::LoadListView() {
    ui::setBusy(true);
    try {
        const FieldListing l = fields().listFields(Level::Folder);
        if (l.hasColumns) fillList(lvwDesign, l.rows);
    } catch (...) {
        ui::showError(QStringLiteral("LoadListView"), currentError(), ui::ErrorForm::SourceNumberDescription);
    }
    ui::setBusy(false);
}

void frmDesign::LoadDocFields() {
    ui::setBusy(true);
    try {
        const FieldListing l = fields().listFields(Level::Document);
        if (l.hasColumns) fillList(lvwDocs, l.rows);
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("LoadDocFields"), e);
    }
    ui::setBusy(false);
}

bool frmDesign::CheckValidChars(QString& name) {
    return designer::CheckValidChars(name);
}

bool frmDesign::CheckFieldLength(QString& name) {
    name = name.trimmed();
    if (name.size() > kMaxNameLength) {
        ui::MsgBox(QStringLiteral("Maximum characters for field name is 18."),
                   ui::vbOKOnly | ui::vbExclamation);
        ui::setBusy(false);
        return false;
    }
    return true;
}

void frmDesign::UpdateDefinitions() {
    ui::setBusy(true);
    try {
        if (s_.link.sharedConn().isOpen()) fields().writeDefinitions(rowsOf(lvwDesign), rowsOf(lvwDocs));
    } catch (...) {
        report(sourceNumberDescription(currentError()));
    }
    ui::setBusy(false);
}

namespace {

// Whether no record holds a value at the level; a failure is shown under
// `tag` and counts as records being there.
bool emptyAt(UserFields fields, Level level, const QString& tag) {
    ui::BusyScope busy;
    try {
        return fields.isEmpty(level);
    } catch (const MirlError& e) {
        ui::showError(tag, e);
    }
    return false;
}

} // namespace

bool frmDesign::DBEmpty() {
    return emptyAt(fields(), Level::Folder, QStringLiteral("DBEmpty"));
}

bool frmDesign::DocEmpty() {
    return emptyAt(fields(), Level::Document, QStringLiteral("DocEmpty"));
}

void frmDesign::CheckTab() {
    SSTab1->setTabEnabled(1, lvwDesign->topLevelItemCount() > 0);
}

void frmDesign::AddClick() {
    OrigDType.clear();
    s_.handover.NewFieldMode = true;
    frmAddField dialog(*this, commands_, this);
    ui::execModal(dialog);
    CheckTab();
}

void frmDesign::EditClick() {
    ui::setBusy(true);
    s_.handover.NewFieldMode = false;
    FieldSize = 0;
    const int tab = SSTab1->currentIndex();
    if (tab != 0 && tab != 1) {
        ui::setBusy(false);
        return;
    }
    QTreeWidget* list = currentList();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty() || selected.first()->text(0).isEmpty()) {
        ui::setBusy(false);
        return;
    }
    const QTreeWidgetItem* row = selected.first();
    s_.handover.OrigFieldName = row->text(0);

    // The dialog loads (filling its own lists) before its controls are set.
    frmAddField dialog(*this, commands_, this);
    try {
        UserFields f = fields();
        dialog.lstValue->addItems(f.dropdownValues(s_.handover.OrigFieldName));
        const core::FieldKindRule& kind = core::fieldKindNamed(row->text(1));
        if (!kind.is(core::FieldKind::Other))
            dialog.cboType->setCurrentIndex(dialog.cboType->findText(QString::fromLatin1(kind.typeWord)));
        // Whole numbers and dates take no drop-down values.
        if (kind.is(core::FieldKind::Integer) || kind.is(core::FieldKind::Date)) dialog.Frame2->setEnabled(false);
        dialog.txtSize->setText(row->text(2));
        if (kind.is(core::FieldKind::Text)) {
            dialog.txtSize->setEnabled(true);
            FieldSize = qint16(row->text(2).toInt());
        } else {
            dialog.txtSize->setEnabled(false);
            FieldSize = 0;
        }
        const QString word = docuShareWord(f.docuShareCode(s_.handover.OrigFieldName));
        if (!word.isEmpty()) dialog.cboDocuShare->setCurrentIndex(dialog.cboDocuShare->findText(word));
        dialog.txtFieldName->setText(row->text(0));
        dialog.txtFieldName->setEnabled(true);
        const bool empty = tab == 0 ? DBEmpty() : DocEmpty();
        dialog.cboType->setEnabled(empty);
        OrigDType = empty ? dialog.cboType->currentText() : QString();
        dialog.cmdClose->setText(QStringLiteral("&Cancel"));
    } catch (...) {
        report(numberDescription(currentError()));
        return;
    }
    ui::setBusy(false);
    ui::execModal(dialog);
    ui::setBusy(false);
}

void frmDesign::DeleteClick() {
    QTreeWidget* list = currentList();
    const bool folder = list == lvwDesign;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return;
    QTreeWidgetItem* row = selected.first();
    const QString name = row->text(0);
    if (name.isEmpty()) {
        ui::MsgBox(QStringLiteral("Please select a field to delete."), ui::vbOKOnly | ui::vbExclamation);
        ui::setBusy(false);
        return;
    }
    try {
        if (list->topLevelItemCount() == 1 && !fields().isEmpty(folder ? Level::Folder : Level::Document)) {
            ui::MsgBox(
                folder ? QStringLiteral("Deleting the last folder field is not allowed because there are "
                                        "records in the system. Please delete all existing records and "
                                        "try again.")
                       : QStringLiteral("Deleting the last document field is not allowed because there are "
                                        "records in the system. Please delete all existing records and "
                                        "try again."),
                ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Delete Field"));
            return;
        }
    } catch (...) {
        // Without knowing whether records exist nothing is deleted.
        report(numberDescription(currentError()));
        return;
    }
    const int answer = ui::MsgBox(
        QStringLiteral("Delete ") + name.toUpper() +
            QStringLiteral("?  ALL data associated with this field will be deleted.  "
                           "Are you sure?"),
        ui::vbYesNo | ui::vbCritical | ui::vbDefaultButton2, QStringLiteral("Delete Confirmation"));
    if (answer == ui::vbYes) {
        if (folder)
            for (QPushButton* b : {cmdNew, cmdDelete, cmdEdit})
                b->setEnabled(false);
        try {
            fields().dropField(folder ? Level::Folder : Level::Document, name);
            delete row;
            folder ? LoadListView() : LoadDocFields();
        } catch (...) {
            report(numberDescription(currentError()));
        }
        if (folder)
            for (QPushButton* b : {cmdNew, cmdDelete, cmdEdit})
                b->setEnabled(true);
    }
    DeleteAll();
    CheckTab();
}

void frmDesign::DeleteAll() {
    if (lvwDesign->topLevelItemCount() != 0) return;
    QStringList docFields;
    for (const FieldRow& r : rowsOf(lvwDocs))
        docFields << r.name;
    try {
        const QStringList kept = fields().deleteAll(s_.link.ImageStoragePath, docFields);
        lvwDocs->clear();
        if (!kept.isEmpty())
            report(QStringLiteral("DeleteAll: UserFields - %1 file(s) could not be deleted, the first: %2")
                       .arg(kept.size())
                       .arg(kept.first()));
    } catch (...) {
        const MirlError e = currentError();
        report(QStringLiteral("DeleteAll: ") + e.source() + QStringLiteral(" - ") + e.description());
    }
}

void frmDesign::DropRow(QTreeWidget* list, int dragged, int target) {
    QList<FieldRow> rows = rowsOf(list);
    const int at = moveRow(rows, dragged, target);
    if (at < 0) return;
    fillList(list, rows);
    list->setCurrentItem(list->topLevelItem(at));
}

void frmDesign::labelEditStarts(QTreeWidget* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    s_.handover.OrigFieldName = selected.isEmpty() ? QString() : selected.first()->text(0);
}

bool frmDesign::labelEditEnds(QTreeWidget* list, QString& text) {
    bool cancel = false;
    if (list == lvwDesign)
        UpdateFolderField(cancel, text);
    else
        UpdateDocField(cancel, text);
    return !cancel;
}

namespace {

// The checks both levels make before renaming; false ends the rename.
bool renameAllowed(bool& cancel, QString& newName) {
    newName = newName.trimmed();
    if (isReservedName(newName)) {
        ui::MsgBox(QStringLiteral("RET FOLDER TYPE is a reserve fieldname. Please enter a different name."),
                   ui::vbOKOnly | ui::vbExclamation);
        cancel = true;
        ui::setBusy(false);
        return false;
    }
    if (newName.isEmpty()) {
        cancel = true;
        ui::setBusy(false);
        return false;
    }
    return true;
}

} // namespace

bool frmDesign::newNameFits(bool& cancel, QString& newName) {
    QString upper = newName;
    if (!CheckValidChars(upper) || !CheckFieldLength(newName)) {
        cancel = true;
        ui::setBusy(false);
        return false;
    }
    return true;
}

void frmDesign::UpdateFolderField(bool& cancel, QString& newName) {
    ui::setBusy(true);
    if (!renameAllowed(cancel, newName)) return;
    if (newName.compare(s_.handover.OrigFieldName, Qt::CaseInsensitive) == 0) {
        newName = s_.handover.OrigFieldName;
        ui::setBusy(false);
        return;
    }
    if (!newNameFits(cancel, newName)) return;
    try {
        newName = newName.toUpper();
        fields().renameField(Level::Folder, s_.handover.OrigFieldName, newName);
    } catch (...) {
        const MirlError e = currentError();
        cancel = true;
        if (e.number() == err::FieldExists) {
            ui::MsgBox(messageDuplicate(), ui::vbOKOnly | ui::vbExclamation,
                       QStringLiteral("Field exists..."));
            ui::setBusy(false);
        } else {
            report(QStringLiteral("UpdateFolderField: %1 - %2 - %3")
                       .arg(e.number())
                       .arg(e.source(), e.description()));
        }
        return;
    }
    ui::setBusy(false);
}

void frmDesign::UpdateDocField(bool& cancel, QString& newName) {
    ui::setBusy(true);
    if (!renameAllowed(cancel, newName)) return;
    if (newName == s_.handover.OrigFieldName) {
        ui::setBusy(false);
        return;
    }
    if (!newNameFits(cancel, newName)) return;
    try {
        newName = newName.toUpper();
        fields().renameField(Level::Document, s_.handover.OrigFieldName, newName);
    } catch (...) {
        const MirlError e = currentError();
        cancel = true;
        if (e.number() == err::InvalidFieldName) {
            ui::MsgBox(
                QStringLiteral("Invalid field name.  Make sure that it does not include invalid characters "
                               "or punctuation."),
                ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Invalid field name..."));
            ui::setBusy(false);
        } else if (e.number() == err::FieldExists) {
            ui::MsgBox(messageDuplicate(), ui::vbOKOnly | ui::vbExclamation,
                       QStringLiteral("Field exists..."));
            ui::setBusy(false);
        } else {
            report(numberDescription(e, QStringLiteral(" ")));
        }
        return;
    }
    ui::setBusy(false);
}

bool frmDesign::mayUnload() {
    if (lvwDocs->topLevelItemCount() == 0 && lvwDesign->topLevelItemCount() > 0) {
        ui::MsgBox(QStringLiteral("Document field is required. You must create at least one field."),
                   ui::vbOKOnly | ui::vbInformation, QStringLiteral("Document Field"));
        SSTab1->setCurrentIndex(1);
        return false;
    }
    return true;
}

void frmDesign::unload() {
    UpdateDefinitions();
    unloaded_ = true;
    s_.handover.DesignerOpen = false;
    qCDebug(lcDesigner) << "Field Manager unloaded";
}

void frmDesign::done(int r) {
    if (!unloaded_) {
        if (!mayUnload()) return;
        unload();
    }
    QDialog::done(r);
}

void frmDesign::closeEvent(QCloseEvent* event) {
    if (isVisible()) {
        // Goes through done().
        QDialog::closeEvent(event);
        return;
    }
    // Unloading a window that was loaded and never shown.
    if (!unloaded_) {
        if (!mayUnload()) {
            event->ignore();
            return;
        }
        unload();
    }
    event->accept();
}

void frmDesign::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool frmDesign::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == lvwDesign || watched == lvwDocs) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mirl::designer
