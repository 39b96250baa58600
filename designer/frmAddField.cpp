/*
 * Collects one user field's name, type, size, DocuShare property and drop-down values, then has a
 * FieldEditor add or change that field on the level shown by the design window's current tab. The
 * constructor builds the widgets, connects their signals and marks the dialog open in the
 * session's handover until closing or the destructor clears it. nameRule and typeRule keep Save,
 * the size box, the DocuShare choice and the values group enabled to match the entries. SaveClick
 * checks the entries, then saveLocked runs the add or update under a lock through db::runLocked,
 * and saved reacts to the result before the design window's list is reloaded.
 */
#include "designer/frmAddField.h"

#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "designer/FieldRules.h"
#include "designer/frmDesign.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::designer {

namespace {

// Names are typed in upper case, at most 18 characters; a name put into the
// box by code is not held to this, so that the length warning can show.
class NameValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Upper-casing here changes what the box shows, not only what is checked; a keystroke that
    // would pass the length limit makes the state Invalid and is dropped.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return input.size() <= kMaxNameLength ? Acceptable : Invalid;
    }
};

} // namespace

frmAddField::frmAddField(frmDesign& design, windowhost::MainCommands* commands, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      design_(design), s_(design.session()), editor_(design.session()), commands_(commands) {
    setObjectName(QStringLiteral("frmAddField"));
    setWindowTitle(QStringLiteral("Field Name"));

    // Four labelled entries over the drop-down values, Save and Close below
    // on the right; sizes come from the font.
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    // These two must run before the grid below, which places the labels, boxes and Frame2 they
    // create; buildButtons in turn needs Frame1, cmdAdd and cmdRemove.
    buildEntries();
    buildValues();
    auto* entries = new QGridLayout(Frame1);
    entries->addWidget(Label1, 0, 0);
    entries->addWidget(txtFieldName, 0, 1);
    entries->addWidget(Label2[0], 1, 0);
    entries->addWidget(cboType, 1, 1);
    entries->addWidget(Label2[1], 2, 0);
    entries->addWidget(txtSize, 2, 1, Qt::AlignLeft);
    entries->addWidget(Label3, 3, 0);
    entries->addWidget(cboDocuShare, 3, 1);
    entries->addWidget(Frame2, 4, 0, 1, 2);
    entries->setColumnStretch(1, 1);

    buildButtons();
    connectControls();

    // Loading.
    ui::setBusy(true);
    cboType->addItems({QStringLiteral("Text"), QStringLiteral("Date"), QStringLiteral("Integer")});
    // Sorting leaves the order Date, Integer, Text, and index -1 leaves no type chosen, so
    // nameRule keeps Save disabled until one is picked.
    cboType->model()->sort(0);
    cboType->setCurrentIndex(-1);
    cboDocuShare->setEnabled(true);
    cboDocuShare->addItems({QStringLiteral("Title"), QStringLiteral("Summary"), QStringLiteral("Keyword"),
                            QStringLiteral("Description"), QString()});
    cboDocuShare->setCurrentIndex(-1);
    ui::setBusy(false);
    // Cleared again by closing() and by the destructor.
    s_.handover.AddFieldOpen = true;
}

// The name, type, size and DocuShare property entries with their labels.
void frmAddField::buildEntries() {
    const auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), Frame1); };
    Label1 = label("Field Name:");
    Label2[0] = label("Data Type:");
    Label2[1] = label("Size:");
    Label3 = label("DocuShare Property:");

    txtFieldName = new QLineEdit(Frame1);
    txtFieldName->setObjectName(QStringLiteral("txtFieldName"));
    txtFieldName->setValidator(new NameValidator(txtFieldName));
    // Room for the longest name the rule allows.
    txtFieldName->setMinimumWidth(txtFieldName->fontMetrics().averageCharWidth() * (kMaxNameLength + 4));

    cboType = new QComboBox(Frame1);
    cboType->setObjectName(QStringLiteral("cboType"));

    txtSize = new QLineEdit(Frame1);
    txtSize->setObjectName(QStringLiteral("txtSize"));
    txtSize->setMaxLength(3);
    // Up to three digits, so sizes run 0 to 999; the empty match lets the box be cleared.
    txtSize->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), txtSize));
    txtSize->setMaximumWidth(txtSize->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);

    cboDocuShare = new QComboBox(Frame1);
    cboDocuShare->setObjectName(QStringLiteral("cboDocuShare"));
}

// The drop-down values: the value typed, its Add, the list and Remove.
void frmAddField::buildValues() {
    Frame2 = new QGroupBox(QStringLiteral("Dropdown Values:"), Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    // Stays disabled until typeRule sees Text chosen.
    Frame2->setEnabled(false);
    txtValue = new QLineEdit(Frame2);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    txtValue->setMaxLength(kMaxValueLength);
    cmdAdd = new QPushButton(QStringLiteral("&Add"), Frame2);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    cmdAdd->setEnabled(false);
    lstValue = new QListWidget(Frame2);
    lstValue->setObjectName(QStringLiteral("lstValue"));
    // With sorting on, entries() hands the values over in sorted order, not in the order they were
    // added.
    lstValue->setSortingEnabled(true);
    // Seven text rows tall plus the frame on both sides.
    lstValue->setFixedHeight(lstValue->fontMetrics().height() * 7 + 2 * lstValue->frameWidth());
    cmdRemove = new QPushButton(QStringLiteral("&Remove"), Frame2);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    cmdRemove->setEnabled(false);
    auto* values = new QGridLayout(Frame2);
    values->addWidget(txtValue, 0, 0);
    values->addWidget(cmdAdd, 0, 1);
    values->addWidget(lstValue, 1, 0);
    values->addWidget(cmdRemove, 1, 1, Qt::AlignTop);
}

// Save and Close, the window's layout and the tab order.
void frmAddField::buildButtons() {
    // The window moves the default between Add and Save.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { SaveClick(); }, {},
                                                      {.okCaption = QStringLiteral("&Save"),
                                                       .cancelCaption = QStringLiteral("&Close"),
                                                       .cancelName = QStringLiteral("cmdClose"),
                                                       .autoDefault = false});
    cmdOK = okCancel.ok;
    // Save starts disabled; nameRule enables it once the entries are enough.
    cmdOK->setEnabled(false);
    cmdClose = okCancel.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(okCancel.row());
    // The window keeps the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Without this, a focused Add or Remove would take Enter; valueChanged decides which of Add
    // and Save is the default.
    for (QPushButton* b : {cmdAdd, cmdRemove})
        b->setAutoDefault(false);

    setTabOrder(txtFieldName, cboType);
    setTabOrder(cboType, txtSize);
    setTabOrder(txtSize, cboDocuShare);
    setTabOrder(cboDocuShare, txtValue);
    setTabOrder(txtValue, cmdAdd);
    setTabOrder(cmdAdd, lstValue);
    setTabOrder(lstValue, cmdRemove);
    setTabOrder(cmdRemove, cmdOK);
    setTabOrder(cmdOK, cmdClose);
}

void frmAddField::connectControls() {
    connect(txtFieldName, &QLineEdit::textChanged, this, [this] { nameRule(); });
    connect(cboType, &QComboBox::currentIndexChanged, this, [this] {
        typeRule();
        nameRule();
    });
    connect(txtSize, &QLineEdit::textChanged, this, [this] { nameRule(); });
    connect(txtValue, &QLineEdit::textChanged, this, [this] { valueChanged(); });
    // A pick-only list's text is never typed, so this stays quiet.
    connect(cboDocuShare, &QComboBox::editTextChanged, this, [this] { AutoComplete(); });
    connect(lstValue, &QListWidget::itemSelectionChanged, this,
            [this] { cmdRemove->setEnabled(!lstValue->selectedItems().isEmpty()); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { AddValueClick(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { RemoveValueClick(); });
    // eventFilter uses these for select-on-focus, trimming and rerunning typeRule.
    for (QWidget* w : {static_cast<QWidget*>(txtFieldName), static_cast<QWidget*>(txtSize),
                       static_cast<QWidget*>(cboType)})
        w->installEventFilter(this);
}

// Clears the flag even when closing() never ran.
frmAddField::~frmAddField() {
    s_.handover.AddFieldOpen = false;
}

void frmAddField::warn(const QString& text, const QString& title) {
    ui::MsgBox(text, ui::vbOKOnly | ui::vbExclamation, title);
}

bool frmAddField::chosen(core::FieldKind kind) const {
    return core::fieldKindOfWord(cboType->currentText()).is(kind);
}

// Save and the DocuShare choice are enabled when a type is chosen and the name is not empty, and
// for Text only once a size is typed. For Text it also limits typed values to that size: size 25
// allows 25 characters, size 0 allows 32767. The length warning fires on every change while the
// name stays too long, as when code puts a long name into the box.
void frmAddField::nameRule() {
    const QString name = txtFieldName->text();
    if (name.size() > kMaxNameLength) {
        warn(QStringLiteral("Maximum characters for field name is 18."));
        txtFieldName->selectAll();
        txtFieldName->setFocus();
    }
    bool on = false;
    if (cboType->currentIndex() >= 0 && !name.isEmpty()) {
        if (!chosen(core::FieldKind::Text)) {
            on = true;
        } else if (!txtSize->text().isEmpty()) {
            const int size = txtSize->text().toInt();
            txtValue->setMaxLength(size > 0 ? size : 32767);
            on = true;
        }
    }
    cmdOK->setEnabled(on);
    cboDocuShare->setEnabled(on);
}

// With no type chosen, neither Integer nor Date matches, so the size box stays enabled. A disabled
// size box is painted in the button colour, and the values group opens only for Text.
void frmAddField::typeRule() {
    const bool sized = !chosen(core::FieldKind::Integer) && !chosen(core::FieldKind::Date);
    txtSize->setEnabled(sized);
    QPalette pal = txtSize->palette();
    pal.setColor(QPalette::Base, palette().color(sized ? QPalette::Base : QPalette::Button));
    txtSize->setPalette(pal);
    Frame2->setEnabled(chosen(core::FieldKind::Text));
}

// For Date nothing changes. A non-blank value enables Add and makes it the default button,
// otherwise Save is the default, and the main window's mnuNew command follows the same state when
// commands are given.
void frmAddField::valueChanged() {
    if (chosen(core::FieldKind::Date)) return;
    const bool typed = !txtValue->text().trimmed().isEmpty();
    if (commands_) commands_->setCommandEnabled(QStringLiteral("mnuNew"), typed);
    cmdAdd->setEnabled(typed);
    cmdAdd->setDefault(typed);
    cmdOK->setDefault(!typed);
}

bool frmAddField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == txtFieldName || watched == txtSize)) {
        // The zero-delay timer runs the selection after the focusing click has placed the caret,
        // which would otherwise undo it.
        auto* box = static_cast<QLineEdit*>(watched);
        // After the click that gave the focus has placed the caret.
        QTimer::singleShot(0, box, [box] { box->selectAll(); });
    } else if (event->type() == QEvent::FocusOut && (watched == txtFieldName || watched == txtSize)) {
        auto* box = static_cast<QLineEdit*>(watched);
        const QString trimmed = box->text().trimmed();
        // Only rewrites the box when trimming changed something, which avoids an extra textChanged
        // and nameRule run.
        if (trimmed != box->text()) box->setText(trimmed);
    } else if (event->type() == QEvent::FocusOut && watched == cboType) {
        typeRule();
    }
    // The base handler still receives every event, so nothing is swallowed here.
    return QDialog::eventFilter(watched, event);
}

// Resets the entries for the next field after an add; the values list is cleared by saved, not
// here.
void frmAddField::ClearFields() {
    txtFieldName->clear();
    cboType->setCurrentIndex(-1);
    txtSize->clear();
    txtFieldName->setFocus();
    cboDocuShare->setCurrentIndex(-1);
}

// Trims the caller's string in place, then compares exactly and with case, so "Red" and "RED" both
// count as distinct values.
bool frmAddField::CheckDuplicate(QString& myString) {
    myString = myString.trimmed();
    for (int i = 0; i < lstValue->count(); ++i)
        if (lstValue->item(i)->text() == myString) return true;
    return false;
}

// Writing the completion fires editTextChanged again; m_bEditFromCode makes that second call
// return at once. Typing "Ke" shows "Keyword" with "yword" selected so more typing replaces it. An
// empty text matches the first entry, and only the first matching entry is used.
void frmAddField::AutoComplete() {
    if (m_bEditFromCode) {
        m_bEditFromCode = false;
        return;
    }
    const QString typed = cboDocuShare->currentText();
    for (int i = 0; i < cboDocuShare->count(); ++i) {
        const QString entry = cboDocuShare->itemText(i);
        if (!entry.startsWith(typed, Qt::CaseInsensitive)) continue;
        if (entry.size() > typed.size() && cboDocuShare->lineEdit()) {
            m_bEditFromCode = true;
            QLineEdit* line = cboDocuShare->lineEdit();
            line->setText(typed + entry.mid(typed.size()));
            line->setSelection(int(typed.size()), int(entry.size() - typed.size()));
        }
        return;
    }
}

// A blank size gives 0, and typeWord is empty when no type is chosen.
FieldSpec frmAddField::entries() const {
    FieldSpec f;
    f.name = txtFieldName->text().trimmed().toUpper();
    f.typeWord = cboType->currentIndex() >= 0 ? cboType->currentText() : QString();
    f.size = txtSize->text().trimmed().toInt();
    f.docuShare = docuShareCode(cboDocuShare->currentText());
    for (int i = 0; i < lstValue->count(); ++i)
        f.values << lstValue->item(i)->text();
    return f;
}

bool frmAddField::DBEmpty() {
    return design_.DBEmpty();
}

// The outcome is settled first. Added clears and stays open for the next field, Changed closes
// with accept, TooLong closes only when closeTooLong, and SmallerSize returns the focus to the
// size. For Date the values list is kept.
void frmAddField::saved(const core::Result<FieldEditor::Saved>& saved, bool closeTooLong) {
    windowhost::settle(saved.outcome);
    switch (saved.value) {
    case FieldEditor::Saved::Added:
        if (!chosen(core::FieldKind::Date)) lstValue->clear();
        ClearFields();
        break;
    case FieldEditor::Saved::Changed:
        if (!chosen(core::FieldKind::Date)) lstValue->clear();
        accept();
        break;
    case FieldEditor::Saved::TooLong:
        if (closeTooLong) reject();
        break;
    case FieldEditor::Saved::SmallerSize:
        txtSize->setFocus();
        txtSize->selectAll();
        break;
    case FieldEditor::Saved::No:
        break;
    }
}

void frmAddField::AddNewFolderField() {
    saveLocked(Level::Folder, true);
}

void frmAddField::AddNewDocField() {
    saveLocked(Level::Document, true);
}

void frmAddField::UpdateFolderField() {
    saveLocked(Level::Folder, false);
}

void frmAddField::UpdateDocField() {
    saveLocked(Level::Document, false);
}

// The entries, the level's listed row count, the original name and the design window's field size
// are read before the lock is taken, so the save uses what was there at the click even if the wait
// is long.
void frmAddField::saveLocked(Level level, bool adding) {
    const FieldSpec f = entries();
    const int listed = (level == Level::Folder ? design_.lvwDesign : design_.lvwDocs)->topLevelItemCount();
    const QString oldName = s_.handover.OrigFieldName;
    const int oldSize = design_.FieldSize;
    // A name too long closes the dialog of an edited folder field.
    const bool closeTooLong = level == Level::Folder && !adding;
    // Saved once another station's change of the level is over: the dialog
    // shows the wait, which can be left.
    db::runLocked(
        s_.link.sharedConn(), FieldEditor::saveLock(level, this),
        [this, level, adding, f, listed, oldName, oldSize] {
            const ui::BusyScope busy;
            return adding ? editor_.AddNewField(level, f, listed)
                          : editor_.UpdateField(level, oldName, f, oldSize);
        },
        [this, level, closeTooLong, design = &design_](core::Result<FieldEditor::Saved>&& r) {
            // A change saved closes the dialog.
            saved(std::move(r), closeTooLong);
            // Runs after any result, so the design window's list shows the stored fields.
            if (level == Level::Folder)
                design->LoadListView();
            else
                design->LoadDocFields();
        },
        [this, level, adding](const MirlError& e) {
            // Left by the user: the entries stay as they were, to save again.
            if (e.number() != mirl::err::DialogCancelled)
                saved({FieldEditor::Saved::No, FieldEditor::saveFailed(level, adding, e)}, false);
        });
}

// The value is trimmed and written back, so "  Red " is stored as "Red"; an empty value is
// ignored, while a too-long or duplicate one is warned about and keeps the focus.
void frmAddField::AddValueClick() {
    QString value = txtValue->text().trimmed();
    txtValue->setText(value);
    if (value.size() > kMaxValueLength) {
        warn(QStringLiteral("Maximum characters exceeded 50."));
        txtValue->setFocus();
        return;
    }
    if (value.isEmpty()) return;
    if (CheckDuplicate(value)) {
        warn(QStringLiteral("Please enter a unique value for the dropdown."));
        txtValue->selectAll();
        txtValue->setFocus();
        return;
    }
    lstValue->addItem(value);
    txtValue->clear();
    cmdAdd->setEnabled(false);
    txtValue->setFocus();
}

void frmAddField::RemoveValueClick() {
    const QList<QListWidgetItem*> selected = lstValue->selectedItems();
    // With nothing selected the value is empty; it is still passed to RemoveValue.
    const QString value = selected.isEmpty() ? QString() : selected.first()->text();
    // Removed once another station's change of the values is over: the
    // dialog shows the wait, which can be left.
    db::runLocked(
        s_.link.sharedConn(), FieldEditor::valueRemovalLock(this),
        [this, field = txtFieldName->text().trimmed(), value] {
            const ui::BusyScope busy;
            return editor_.RemoveValue(field, value);
        },
        [this](core::Outcome&& removed) {
            // Only a Done outcome removes the item; the selection is read again because it may
            // have changed during the wait.
            if (windowhost::settle(std::move(removed)) != core::Outcome::Kind::Done) return;
            const QList<QListWidgetItem*> shown = lstValue->selectedItems();
            if (!shown.isEmpty()) {
                delete shown.first();
                cmdRemove->setEnabled(false);
            }
        },
        [](const MirlError& e) {
            if (e.number() != mirl::err::DialogCancelled) windowhost::settle(FieldEditor::removeFailed(e));
        });
}

void frmAddField::SaveClick() {
    const ui::BusyScope busy;
    txtFieldName->setText(txtFieldName->text().trimmed());
    // The field is refused unless the name and type are given and an enabled size box holds a
    // size.
    const core::Result<FieldEditor::Refused> checked = FieldEditor::SaveCheck(
        txtFieldName->text(), cboType->currentIndex() >= 0, txtSize->isEnabled(), txtSize->text());
    if (windowhost::settle(checked.outcome) != core::Outcome::Kind::Done) {
        QWidget* const focus[] = {nullptr, txtFieldName, cboType, txtSize};
        // The refused entry's index picks the box to focus: 0 none, 1 the name, 2 the type, 3 the
        // size.
        if (QWidget* w = focus[int(checked.value.entry)]) {
            w->setFocus();
            if (auto* box = qobject_cast<QLineEdit*>(w); box && checked.value.select) box->selectAll();
        }
        return;
    }
    // Tab 0 is folders, tab 1 documents; any other tab saves nothing, and NewFieldMode picks add
    // or update.
    const int tab = design_.SSTab1->currentIndex();
    if (tab == 0)
        s_.handover.NewFieldMode ? AddNewFolderField() : UpdateFolderField();
    else if (tab == 1)
        s_.handover.NewFieldMode ? AddNewDocField() : UpdateDocField();
}

void frmAddField::closing() {
    // closed_ makes the reload and reset run once, though done and closeEvent both call this.
    if (closed_) return;
    closed_ = true;
    design_.LoadListView();
    s_.handover.AddFieldOpen = false;
}

void frmAddField::done(int r) {
    closing();
    QDialog::done(r);
}

void frmAddField::closeEvent(QCloseEvent* event) {
    // A visible dialog goes through QDialog's own handling, which rejects it and so reaches done
    // and closing.
    if (isVisible()) {
        QDialog::closeEvent(event);
        return;
    }
    closing();
    event->accept();
}

} // namespace mirl::designer
