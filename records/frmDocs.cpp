/*
 * A document-information form fills DocumentRows with a folder's field rows. It adds a new
 * document when text field 1 is empty, and otherwise updates the document named there, through the
 * DocumentSave it was given. The save runs inside db::runLocked on the shared connection. On
 * success, afterSave shows the saved document in the workspace and goOn accepts the form, either
 * recording the chosen page source or putting the saved file rows on the view. importChosen takes
 * a recorded source once and starts the matching import.
 */
#include "records/frmDocs.h"

#include "archive/frmCalendar.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/FieldRows.h"
#include "core/fields/Validators.h"
#include "core/pages/DocImport.h"
#include "core/pages/PageInsert.h"
#include "core/records/Cascades.h"
#include "core/records/DocumentWriter.h"
#include "core/store/DocumentFiles.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "records/DocumentHost.h"
#include "records/DocumentRecords.h"
#include "records/DocumentRows.h"
#include "windowhost/Outcomes.h"
#include "windowhost/PageFileWrites.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace mirl::records {

namespace {

// The source name passed to currentError when a caught failure is described.
const QString kFrmDocsSource = QStringLiteral("frmDocs");

// The page sources, and what each one starts after the save.
const QString kEmail = QStringLiteral("Email...");
// Each source other than the blank entry makes goOn record it for importChosen after a successful
// save.
const QString kTifFiles = QStringLiteral("TIF Files...");
const QString kMfd = QStringLiteral("MFD...");
const QString kScanner = QStringLiteral("Scanner...");
const QString kAllFiles = QStringLiteral("All Files...");

MirlError frmDocsFailure() {
    return currentError(kFrmDocsSource, QStringLiteral("Unknown failure"));
}

} // namespace

// The save object is moved in and used for every add, update and later page check.
frmDocs::frmDocs(core::Session& s, DocumentHost& host, DocumentSave save, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      s_(s), host_(host), save_(std::move(save)) {
    setObjectName(QStringLiteral("frmDocs"));
    setWindowTitle(QStringLiteral("Document Information:"));

    Frame1 = new DocumentRows(this);
    chkExpires = new QCheckBox(QStringLiteral("Expiration Date"), Frame1);
    chkExpires->setObjectName(QStringLiteral("chkExpires"));
    lblExpires = new QLabel(Frame1);
    lblExpires->setObjectName(QStringLiteral("lblExpires"));
    lblExpires->setAutoFillBackground(true);
    lblExpires->setBackgroundRole(QPalette::ToolTipBase);
    lblExpires->setForegroundRole(QPalette::WindowText);
    cmdCalendar = new QPushButton(Frame1);
    cmdCalendar->setObjectName(QStringLiteral("cmdCalendar"));
    cmdCalendar->setAutoDefault(false);
    // The calendar button is a square 270 twips wide.
    cmdCalendar->setFixedSize(ui::twipsToPixels(270), ui::twipsToPixels(270));
    cmdCalendar->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    cmdCalendar->setEnabled(false);
    auto* expiry = new QHBoxLayout;
    expiry->addWidget(lblExpires, 1);
    expiry->addWidget(cmdCalendar);
    // The row index kRows places the expiry row below the field rows laid out by DocumentRows.
    Frame1->grid()->addWidget(chkExpires, DocumentRows::kRows, 0);
    Frame1->grid()->addLayout(expiry, DocumentRows::kRows, 1);
    // Part of the form, never shown: the callers set them, the save reads them.
    chkExpires->hide();
    lblExpires->hide();
    cmdCalendar->hide();

    Frame2 = new QGroupBox(QStringLiteral("From:"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Label2 = new QLabel(QStringLiteral("Source:"), Frame2);
    Label2->setObjectName(QStringLiteral("Label2"));
    cboDocSource = new QComboBox(Frame2);
    cboDocSource->setObjectName(QStringLiteral("cboDocSource"));
    cboDocSource->setMinimumWidth(ui::twipsToPixels(2745));
    auto* source = new QHBoxLayout(Frame2);
    source->addWidget(Label2);
    source->addWidget(cboDocSource, 1);

    const ui::OkCancel pair = formButtons(
        this, QStringLiteral("&Update/Save"), QStringLiteral("&Cancel"), ui::OkCancelOptions::Default::Ok,
        [this] { cmdUpdateClick(); }, [this] { cmdCloseClick(); });
    cmdUpdate = pair.ok;
    cmdClose = pair.cancel;

    auto* lower = new QGridLayout;
    lower->setColumnStretch(0, 1);
    lower->addWidget(Frame2, 0, 1, 1, 2);
    lower->addWidget(cmdUpdate, 1, 2);
    lower->addWidget(cmdClose, 2, 2);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Frame1);
    all->addLayout(lower);
    all->setSizeConstraint(QLayout::SetFixedSize);

    // The page sources; e-mail only for those who may use it.
    if (s_.rights.PermAdmin || s_.rights.PermEmail) cboDocSource->addItem(kEmail);
    // The blank " " item is a choice that starts no import: goOn treats it like no source.
    cboDocSource->addItems({kTifFiles, kMfd, kScanner, kAllFiles, QStringLiteral(" ")});
    // No source is chosen until the user picks one, so cmdUpdateClick asks about it.
    cboDocSource->setCurrentIndex(-1);

    connect(chkExpires, &QCheckBox::toggled, this, [this] { chkExpiresClick(); });
    connect(cmdCalendar, &QPushButton::clicked, this, [this] { cmdCalendarClick(); });
}

void frmDocs::prepare(const QList<core::FieldRow>& columns, const QString& folderNumber) {
    Frame1->layOut(columns);
    // Text field 2 holds the folder number, trimmed.
    Frame1->txtFields(2)->setText(folderNumber.trimmed());
    QList<QWidget*> chain = Frame1->tabChain();
    chain << chkExpires << cmdCalendar << cboDocSource << cmdUpdate << cmdClose;
    // Each neighbouring pair is linked in turn; a chain of five widgets takes four setTabOrder
    // calls.
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
    if (!chain.isEmpty()) chain.first()->setFocus();
}

// ---------------------------------------------------------------------------
// Saving

ExpiryEntry frmDocs::expiry() const {
    // The entry carries, in order, whether the checkbox is enabled, whether it is checked, and the
    // label text.
    return {chkExpires->isEnabled(), chkExpires->isChecked(), lblExpires->text()};
}

void frmDocs::afterSave(bool adding, core::Result<qint32> saved) {
    windowhost::settle(std::move(saved.outcome));
    // A value of 0 means nothing was saved, so the workspace is not moved.
    if (saved.value == 0) {
        ui::setBusy(false);
        return;
    }
    // The workspace's list stands on the new document, where the page
    // import finds it.
    host_.showSavedDocument(saved.value, adding && !save_.addsVersion());
}

namespace {

void tellFailure(const MirlError& e) {
    // A row deleted by another user gets its own message; any other failure shows its number and
    // description.
    if (e.number() == db::err::RowDeleted)
        ui::MsgBox(QStringLiteral("This row has been deleted by another user."), ui::vbInformation);
    else
        ui::MsgBox(numberDescription(e, QStringLiteral(" ")), ui::vbOKOnly);
    ui::setBusy(false);
}

} // namespace

void frmDocs::cmdUpdateClick() {
    try {
        int filled = 0;
        // checkRows returning false stops the save; it also counts the filled rows into filled.
        if (!Frame1->checkRows(QStringLiteral("Please enter a valid date in this format (mm/dd/yy)."),
                               filled))
            return;
        if (filled == 0) {
            ui::MsgBox(QStringLiteral("Cannot update.  You must fill out at least one customized field."),
                       ui::vbExclamation | ui::vbOKOnly);
            ui::setBusy(false);
            return;
        }
        // With no source chosen, Yes returns focus to the combo box, while No saves without a
        // source.
        if (cboDocSource->currentIndex() < 0) {
            const int answer = ui::MsgBox(QStringLiteral("Do you want to select a Source?"),
                                          ui::vbQuestion | ui::vbYesNo, QStringLiteral("Source"));
            if (answer == ui::vbYes) {
                cboDocSource->setFocus();
                ui::setBusy(false);
                return;
            }
        }
        // Saved once another station's change of the documents is over:
        // the form shows the wait, which can be left.
        const bool adding = Frame1->txtFields(1)->text().isEmpty();
        // These values are copied into the lambdas because the save and its callbacks may run
        // after this method has returned.
        const QString folder = host_.view().folderNumberText();
        const QString doc = Frame1->txtFields(1)->text();
        const QList<RowEntry> rows = Frame1->userEntries();
        const ExpiryEntry dates = expiry();
        db::runLocked(
            s_.link.sharedConn(), DocumentSave::lock(this),
            [this, adding, folder, doc, rows, dates] {
                // The choice between add and update was fixed when the click was made, not when
                // the lock is granted.
                return adding ? save_.add(folder, rows, dates) : save_.update(folder, doc, rows, dates);
            },
            [this, adding](core::Result<qint32>&& saved) {
                try {
                    // done is read before saved is moved into afterSave, which takes its outcome.
                    const bool done = saved.value != 0;
                    afterSave(adding, std::move(saved));
                    if (done) goOn();
                } catch (...) {
                    tellFailure(frmDocsFailure());
                }
            },
            [this, adding](const MirlError& e) {
                // Left by the user: the form stays as it was, to save again.
                if (e.number() != err::DialogCancelled) windowhost::settle(save_.failed(adding, e));
                ui::setBusy(false);
            });
    } catch (...) {
        // A failure before the locked run started is reported the same way as one inside the
        // success handler.
        tellFailure(frmDocsFailure());
    }
}

void frmDocs::goOn() {
    core::WorkspaceView& view = host_.view();
    view.EnableDocButtons();
    view.RenameColumns();
    // With no source chosen the source is empty; it and the blank item both take the else branch.
    const QString source = cboDocSource->currentIndex() < 0 ? QString() : cboDocSource->currentText();
    if (source == kScanner || source == kTifFiles || source == kAllFiles || source == kMfd ||
        source == kEmail) {
        // The source is kept for importChosen, which starts the import after the form is accepted.
        importFrom_ = source;
        accept();
    } else {
        // The saved document's own file rows: a new one has none, an
        // updated one keeps its file on display and in the commands.
        view.docPathRows() = save_.savedFileRows();
        accept();
    }
}

void frmDocs::importChosen() {
    // std::exchange empties importFrom_, so a second call finds nothing to import.
    const QString source = std::exchange(importFrom_, QString());
    if (source.isEmpty()) return;
    core::WorkspaceView& view = host_.view();
    // A scan or a message may bring no page: judged once its file row is
    // written, which may wait for another station after this form has gone.
    std::function<void()> judged;
    if (source == kScanner || source == kEmail)
        judged = [save = std::make_shared<DocumentSave>(save_), &view] {
            windowhost::settle(save->keepOnlyWithPages(view));
        };
    runImport(source, std::move(judged));
}

void frmDocs::runImport(const QString& source, std::function<void()> judged) {
    core::WorkspaceView& view = host_.view();
    // The workspace shows a wait for the file row: this form is gone by then.
    const auto settled = [&](core::Outcome o, const QString& tag) {
        windowhost::settlePageFiles(s_, parentWidget(), std::move(o), tag, std::move(judged));
    };
    // The MFD source starts StartTifImport but reports under the ImportTifFiles tag.
    if (source == kScanner)
        settled(core::FScanner(s_, view), QStringLiteral("FScanner"));
    else if (source == kTifFiles)
        settled(core::ImportTifFiles(s_, view), QStringLiteral("ImportTifFiles"));
    else if (source == kAllFiles)
        settled(core::ImportFile(s_, view), QStringLiteral("ImportFile"));
    else if (source == kMfd)
        settled(core::StartTifImport(s_, view), QStringLiteral("ImportTifFiles"));
    else if (source == kEmail) {
        // An e-mail import settles no outcome; its page check runs right after ShowEmailImport
        // returns.
        core::ShowEmailImport(s_, view);
        if (judged) judged();
    }
}

// ---------------------------------------------------------------------------
// Cancel, expiry and closing

void frmDocs::cmdCloseClick() {
    // If the refresh fails, the message is shown and the form stays open.
    ui::setBusy(true);
    try {
        host_.RefreshRec();
        host_.view().EnableDocButtons();
        windowhost::settle(core::GetImageVariables(s_, host_.view()));
        ui::setBusy(false);
        QDialog::reject();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(frmDocsFailure()), ui::vbOKOnly);
        ui::setBusy(false);
    }
}

// Escape and the close box go through the same refresh as Cancel.
void frmDocs::reject() {
    cmdCloseClick();
}

void frmDocs::done(int result) {
    // Every way of closing, accept included, clears the busy state.
    ui::setBusy(false);
    QDialog::done(result);
}

void frmDocs::chkExpiresClick() {
    if (chkExpires->isChecked()) {
        cmdCalendar->setEnabled(true);
        lblExpires->setEnabled(true);
    } else {
        // Unchecking clears the date and disables the button; the label keeps its enabled state.
        lblExpires->clear();
        cmdCalendar->setEnabled(false);
    }
}

void frmDocs::cmdCalendarClick() {
    // DialogMode is set before the calendar is built.
    s_.handover.DialogMode = QStringLiteral("DOC");
    archive::frmCalendar cal(s_, lblExpires, nullptr, this);
    const QPoint label = lblExpires->mapTo(this, QPoint(0, 0));
    // The calendar's left edge is the form's x plus the label's x in the form, plus the label
    // width, minus the button width, plus 450 twips; it takes the form's y.
    cal.move(label.x() + x() - cmdCalendar->width() + lblExpires->width() + ui::twipsToPixels(450), y());
    ui::execModal(cal);
}

} // namespace mirl::records
