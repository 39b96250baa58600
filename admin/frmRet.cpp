/*
 * Edits the retention of folder types: a switch for retention as a whole, a list of types with
 * their period in days and kind, and fields with Add, Edit and Delete. RetentionEditor reads,
 * checks and writes; the dialog mirrors the editor's mode (Browsing, Adding, Editing) in the
 * captions Add/Cancel and Edit/Update. Every write runs through writeLocked under the folder
 * types' lock, and only a Done outcome refreshes the list or closes the dialog. FolType picks a
 * type to select after a listing and is cleared after each such attempt.
 */
#include "admin/frmRet.h"

#include "admin/Module1.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/Outcomes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::admin {
namespace {

const QString kAdd = QStringLiteral("Add");
const QString kCancel = QStringLiteral("Cancel");
const QString kEdit = QStringLiteral("Edit");
const QString kUpdate = QStringLiteral("Update");
// These two captions are also the Type column's text, and lvwRetClick reads a row's kind back by
// comparing against kEventBased.
const QString kEventBased = QStringLiteral("Event-Based");
const QString kTimedBased = QStringLiteral("Timed-Based");

} // namespace

frmRet::frmRet(AdminSession& session, const QString& folType, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FolType(folType), session_(session), editor_(session) {
    setObjectName(QStringLiteral("frmRet"));
    setWindowTitle(QStringLiteral("Retention"));

    buildControls();
    layOut();

    connect(chkEnRet, &QCheckBox::toggled, this, [this] { chkEnRetClick(); });
    connect(lvwRet, &QTreeWidget::itemClicked, this, [this] { lvwRetClick(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAddClick(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEditClick(); });
    connect(cmdDel, &QPushButton::clicked, this, [this] { cmdDelClick(); });

    // Loading.
    RefListview();
}

// The switch, the list of types, the entries of a type, its buttons and
// Accept and Close.
void frmRet::buildControls() {
    chkEnRet = new QCheckBox(QStringLiteral("Enable Retention"), this);
    chkEnRet->setObjectName(QStringLiteral("chkEnRet"));
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    lvwRet = new QTreeWidget(Frame1);
    lvwRet->setObjectName(QStringLiteral("lvwRet"));
    lvwRet->setRootIsDecorated(false);
    lvwRet->setColumnCount(3);
    lvwRet->setHeaderLabels({QStringLiteral("Folder Type"), QStringLiteral("Period (Days)"), QStringLiteral("Type")});
    // Only the first two columns are sized: at least 150 and 100 pixels, or more when the header's
    // hint asks for it; Type keeps its default width.
    for (int c = 0; c < 2; ++c)
        lvwRet->header()->resizeSection(c, qMax(c == 0 ? 150 : 100, lvwRet->header()->sectionSizeHint(c)));
    lvwRet->setMinimumSize(380, 140);
    Label1 = new QLabel(QStringLiteral("Folder Type:"), Frame1);
    txtFolType = new QLineEdit(Frame1);
    txtFolType->setObjectName(QStringLiteral("txtFolType"));
    txtFolType->setMaxLength(25);
    ui::selectAllOnFocus(txtFolType);
    Label2 = new QLabel(QStringLiteral("Enter Retention Period (in Days)"), Frame1);
    txtPeriod = new QLineEdit(Frame1);
    txtPeriod->setObjectName(QStringLiteral("txtPeriod"));
    // With digits only, six characters cap the period at 999999 days.
    txtPeriod->setMaxLength(6);
    // Digits only, typed or pasted.
    txtPeriod->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtPeriod));
    optEvent = new QRadioButton(kEventBased, Frame1);
    optEvent->setObjectName(QStringLiteral("optEvent"));
    optTimed = new QRadioButton(kTimedBased, Frame1);
    optTimed->setObjectName(QStringLiteral("optTimed"));
    // The group makes the two options exclusive, so kind() always sees exactly one of them
    // checked.
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(optEvent);
    kinds->addButton(optTimed);
    optEvent->setChecked(true);
    const auto button = [this](const char* name, const QString& caption, QWidget* parent) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        // Not auto-default, so a button does not become the dialog's Enter target when it takes
        // focus.
        b->setAutoDefault(false);
        return b;
    };
    cmdAdd = button("cmdAdd", kAdd, Frame1);
    cmdEdit = button("cmdEdit", kEdit, Frame1);
    cmdDel = button("cmdDel", QStringLiteral("Delete"), Frame1);
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdAcceptClick(); }, {},
                                                      {.okCaption = QStringLiteral("Accept"),
                                                       .cancelCaption = QStringLiteral("Close"),
                                                       .okName = QStringLiteral("cmdAccept"),
                                                       .cancelName = QStringLiteral("cmdClose"),
                                                       .defaultButton = ui::OkCancelOptions::Default::None,
                                                       .autoDefault = false});
    cmdAccept = okCancel.ok;
    cmdClose = okCancel.cancel;
}

// The list over the type's entries and buttons in the frame, the switch
// above it, Accept and Close below; nothing but the switch is on at first.
void frmRet::layOut() {
    auto* frame = new QGridLayout(Frame1);
    frame->addWidget(lvwRet, 0, 0, 1, 3);
    frame->addWidget(Label1, 1, 0);
    frame->addWidget(txtFolType, 1, 1, 1, 2);
    frame->addWidget(Label2, 2, 0);
    frame->addWidget(txtPeriod, 2, 1, 1, 2);
    auto* options = new QHBoxLayout;
    options->addWidget(optEvent);
    options->addWidget(optTimed);
    options->addStretch();
    frame->addLayout(options, 3, 0, 1, 3);
    auto* edits = new QHBoxLayout;
    edits->addWidget(cmdAdd);
    edits->addWidget(cmdEdit);
    edits->addWidget(cmdDel);
    edits->addStretch();
    frame->addLayout(edits, 4, 0, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chkEnRet);
    layout->addWidget(Frame1);
    layout->addLayout(ui::OkCancel{cmdAccept, cmdClose}.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Disabling the frame also disables everything in it. The options and Add, Edit and Delete are
    // switched off one by one as well, so they stay off when the frame is turned on later.
    Frame1->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{optEvent, optTimed, cmdAdd, cmdEdit, cmdDel})
        w->setEnabled(false);
    txtFolType->setReadOnly(true);
    txtPeriod->setReadOnly(true);
}

int frmRet::kind() const {
    return optEvent->isChecked() ? retention::kEventBased : retention::kTimedBased;
}

// The editor holds the mode; the dialog only relabels its buttons. After Add is pressed, Add reads
// Cancel and Edit reads Update, and Edit then writes the new type.
void frmRet::setMode(RetentionEditor::Mode mode) {
    editor_.setMode(mode);
    const bool browsing = mode == RetentionEditor::Mode::Browsing;
    cmdAdd->setText(browsing ? kAdd : kCancel);
    cmdEdit->setText(browsing ? kEdit : kUpdate);
}

void frmRet::RefListview() {
    const core::Result<RetentionEditor::Listing> listed = editor_.RefListview();
    // When the listing fails, settle shows why and the list keeps its old rows.
    if (windowhost::settle(listed.outcome) != core::Outcome::Kind::Done) return;
    lvwRet->clear();
    if (listed.value.enabled) {
        // This only ever turns the switch on. The change fires chkEnRetClick through toggled,
        // which also enables the list and Add.
        chkEnRet->setChecked(true);
        Frame1->setEnabled(true);
    }
    for (const retention::FolderType& t : listed.value.types) {
        auto* item = new QTreeWidgetItem(lvwRet);
        item->setText(0, t.FolType);
        item->setText(1, t.RetPeriod);
        // A null EventID counts as timed-based. For example, EventID equal to kEventBased shows
        // "Event-Based", and any other value or null shows "Timed-Based".
        item->setText(2, !t.EventID.isNull() && t.EventID.toInt() == retention::kEventBased ? kEventBased
                                                                                             : kTimedBased);
        // The type's id rides on column 0 and is what UpdateRet and DelFolType send to the editor.
        item->setData(0, Qt::UserRole, t.FolTypeID);
    }
    txtFolType->clear();
    txtPeriod->clear();
    optEvent->setChecked(true);
    DisableCtrls();
    // Runs after the fields are cleared and the controls are off, so a remembered type is filled
    // in again by lvwRetClick.
    HighlightSel();
}

void frmRet::HighlightSel() {
    if (!FolType.isEmpty()) {
        // MatchFixedString compares column 0's whole text without regard to case, and the first
        // match is used.
        const QList<QTreeWidgetItem*> found = lvwRet->findItems(FolType, Qt::MatchFixedString);
        if (!found.isEmpty()) {
            lvwRet->setCurrentItem(found.first());
            lvwRetClick();
        }
    }
    // Cleared whether or not a row matched, so later refreshes leave the selection alone unless
    // Edit stores a name again.
    FolType.clear();
}

void frmRet::lvwRetClick() {
    QTreeWidgetItem* item = lvwRet->currentItem();
    // A current row that is not selected counts as none. Edit and Delete go off, and the fields
    // keep what they hold.
    if (!item || !item->isSelected()) {
        cmdEdit->setEnabled(false);
        cmdDel->setEnabled(false);
        return;
    }
    txtFolType->setText(item->text(0));
    txtPeriod->setText(item->text(1));
    (item->text(2) == kEventBased ? optEvent : optTimed)->setChecked(true);
    cmdEdit->setEnabled(true);
    cmdDel->setEnabled(true);
}

void frmRet::DisableCtrls() {
    txtFolType->setReadOnly(true);
    txtPeriod->setReadOnly(true);
    optEvent->setEnabled(false);
    optTimed->setEnabled(false);
    cmdEdit->setEnabled(false);
    cmdDel->setEnabled(false);
}

void frmRet::ClearCtrls() {
    txtFolType->clear();
    txtPeriod->clear();
    txtFolType->setReadOnly(false);
    txtPeriod->setReadOnly(false);
    txtFolType->setFocus();
}

void frmRet::chkEnRetClick() {
    const bool on = chkEnRet->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Frame1, lvwRet, cmdAdd})
        w->setEnabled(on);
}

void frmRet::cmdAddClick() {
    txtFolType->clear();
    txtPeriod->clear();
    // In Browsing, Add starts a new type. In Adding or Editing it acts as Cancel: back to
    // Browsing, and the reload clears the fields.
    if (editor_.mode() == RetentionEditor::Mode::Browsing) {
        setMode(RetentionEditor::Mode::Adding);
        cmdEdit->setEnabled(true);
        cmdDel->setEnabled(false);
        ClearCtrls();
    } else {
        setMode(RetentionEditor::Mode::Browsing);
        RefListview();
    }
}

void frmRet::cmdEditClick() {
    // An empty type name stops Edit and Update alike, whatever the mode.
    if (txtFolType->text().isEmpty()) return;
    if (editor_.mode() == RetentionEditor::Mode::Browsing) {
        // The edited type's name is stored so the refresh after Update selects it again through
        // HighlightSel.
        if (QTreeWidgetItem* item = lvwRet->currentItem()) FolType = item->text(0);
        txtFolType->setReadOnly(false);
        txtPeriod->setReadOnly(false);
        optEvent->setEnabled(true);
        optTimed->setEnabled(true);
        setMode(RetentionEditor::Mode::Editing);
        cmdDel->setEnabled(false);
        return;
    }
    if (editor_.mode() == RetentionEditor::Mode::Adding)
        AddRet();
    else
        UpdateRet();
}

bool frmRet::Validate() {
    // When the editor refuses the period, settle shows why and focus goes to the period for
    // correction.
    if (windowhost::settle(editor_.Validate(txtPeriod->text())) == core::Outcome::Kind::Done) return true;
    txtPeriod->setFocus();
    return false;
}

void frmRet::writeLocked(std::function<core::Outcome()> write, RetentionEditor::Write what,
                         std::function<void()> written) {
    // Written once another station's change of the types is over: the
    // dialog shows the wait, which can be left.
    db::runLocked(
        session_.link.sharedConn(), retention::typesLock(this), std::move(write),
        [written](const core::Outcome& told) {
            // written runs only on Done; any other outcome is shown, and the dialog stays as it
            // was.
            if (windowhost::settle(told) == core::Outcome::Kind::Done) written();
        },
        [this, what](const MirlError& e) {
            // Left by the user: the dialog stays as it was, to write again.
            if (e.number() != err::DialogCancelled) windowhost::settle(editor_.failed(what, e));
        });
}

void frmRet::AddRet() {
    if (!Validate()) return;
    // The name, period and kind are captured when the button is pressed, so a wait for the lock
    // writes what was typed then. The id is 0 here, where UpdateRet passes the row's FolTypeID.
    writeLocked([this, name = txtFolType->text(), period = txtPeriod->text(),
                 k = kind()] { return editor_.update(0, name, period, k); },
                RetentionEditor::Write::Update,
                [this] {
                    RefListview();
                    setMode(RetentionEditor::Mode::Browsing);
                });
}

void frmRet::UpdateRet() {
    if (!Validate()) return;
    QTreeWidgetItem* item = lvwRet->currentItem();
    // Without a current row there is no id to update, and nothing is written.
    if (!item) return;
    writeLocked([this, id = item->data(0, Qt::UserRole).toInt(), name = txtFolType->text(),
                 period = txtPeriod->text(), k = kind()] { return editor_.update(id, name, period, k); },
                RetentionEditor::Write::Update,
                [this] {
                    // Back to Browsing first, so the refresh's captions and disabled controls
                    // apply; Add is then turned back on.
                    setMode(RetentionEditor::Mode::Browsing);
                    cmdEdit->setEnabled(false);
                    cmdDel->setEnabled(false);
                    RefListview();
                    cmdAdd->setEnabled(true);
                });
}

void frmRet::cmdDelClick() {
    // Delete is on while adding only after a type was clicked: the type is
    // deleted, and Update no longer adds.
    if (editor_.mode() == RetentionEditor::Mode::Adding) editor_.setMode(RetentionEditor::Mode::Editing);
    DelFolType();
}

void frmRet::DelFolType() {
    QTreeWidgetItem* item = lvwRet->currentItem();
    // Deletes the current row, named by its id and text; with no current row nothing happens.
    if (!item) return;
    writeLocked([this, id = item->data(0, Qt::UserRole).toInt(),
                 name = item->text(0)] { return editor_.DelFolType(id, name); },
                RetentionEditor::Write::Delete, [this] { RefListview(); });
}

void frmRet::cmdAcceptClick() {
    // Writes the switch's state, and only a Done outcome closes the dialog as Accepted; otherwise
    // it stays open to try again.
    writeLocked([this, on = chkEnRet->isChecked()] { return editor_.Accept(on); },
                RetentionEditor::Write::Accept, [this] { accept(); });
}

} // namespace mirl::admin
