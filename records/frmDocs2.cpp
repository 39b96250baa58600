/*
 * Collects the field values of a document built by the batch importer and saves them through the
 * given DocumentSave. The constructor lays the rows out from the session's document fields and
 * chains the tab order. Update/Save checks the rows, then either goes straight on when row 1
 * already holds a number or adds the document under the shared connection's lock, and `added()`
 * settles the result. `goOn()` refreshes the workspace's buttons and columns, accepts the form and
 * ends the importer once its list is empty. Every close runs through `done()`, which may fetch the
 * image and always ends the busy cursor.
 */
#include "records/frmDocs2.h"

#include "core/Session.h"
#include "core/fields/FieldRows.h"
#include "core/pages/PageDisplay.h"
#include "core/records/DocumentWriter.h"
#include "core/store/ImageStore.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "records/DocumentHost.h"
#include "records/DocumentRecords.h"
#include "records/DocumentRows.h"
#include "records/frmBatchImport.h"
#include "windowhost/Outcomes.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::records {

namespace {

const QString kFrmDocs2Source = QStringLiteral("frmDocs2");

// Builds the error from whatever failure is current, tagged with this form's name; it is only
// called inside catch blocks.
MirlError frmDocs2Failure() {
    return currentError(kFrmDocs2Source, QStringLiteral("Unknown failure"));
}

} // namespace

frmDocs2::frmDocs2(core::Session& s, DocumentHost& host, frmBatchImport& importer, DocumentSave save,
                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      s_(s), host_(host), importer_(importer), save_(std::move(save)) {
    setObjectName(QStringLiteral("frmDocs2"));
    setWindowTitle(QStringLiteral("Document Information:"));
    Frame1 = new DocumentRows(this);
    // Update/Save is the default button, so Enter saves; each button's click runs the matching
    // handler.
    const ui::OkCancel pair = formButtons(
        this, QStringLiteral("&Update/Save"), QStringLiteral("&Cancel"), ui::OkCancelOptions::Default::Ok,
        [this] { cmdUpdateClick(); }, [this] { cmdCloseClick(); });
    cmdUpdate = pair.ok;
    cmdClose = pair.cancel;
    // Column 0 takes all the stretch, so the two buttons sit stacked at the right.
    auto* lower = new QGridLayout;
    lower->setColumnStretch(0, 1);
    lower->addWidget(cmdUpdate, 0, 1);
    lower->addWidget(cmdClose, 1, 1);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Frame1);
    all->addLayout(lower);
    // With a fixed size constraint the dialog takes the size its rows need and cannot be resized.
    all->setSizeConstraint(QLayout::SetFixedSize);

    Frame1->layOut(core::documentFieldRows(s_.link));
    // The chain always holds at least the two buttons, so `first()` below is valid even when no
    // row is laid out.
    QList<QWidget*> chain = Frame1->tabChain();
    chain << cmdUpdate << cmdClose;
    // Each widget follows the one before it, so Tab runs through the rows, then Update/Save, then
    // Cancel.
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
    chain.first()->setFocus();
}

bool frmDocs2::added(core::Result<qint32> r) {
    windowhost::settle(std::move(r.outcome));
    // A value of 0 means nothing was added; the outcome has already been settled, and the busy
    // cursor ends because the form stays open.
    if (r.value == 0) {
        ui::setBusy(false);
        return false;
    }
    host_.showSavedDocument(r.value, true);
    return true;
}

void frmDocs2::cmdUpdateClick() {
    int filled = 0;
    // A false return stops the save; `filled` receives the number of rows that hold a value.
    if (!Frame1->checkRows(QStringLiteral("Please enter a valid date in this format (mm/dd/yyyy)."), filled))
        return;
    if (filled == 0) {
        ui::MsgBox(QStringLiteral("Cannot update.  You must fill out at least one customized field."),
                   ui::vbExclamation | ui::vbOKOnly);
        return;
    }
    // A number in row 1 means the document already exists, so nothing is added and the form simply
    // goes on.
    if (!Frame1->txtFields(1)->text().isEmpty()) return goOn();
    // Added once another station's change of the documents is over: the
    // form shows the wait, which can be left.
    const QString folder = host_.view().folderNumberText();
    // The folder and rows are captured by value, so the locked step writes what was on screen when
    // Save was clicked.
    const QList<RowEntry> rows = Frame1->userEntries();
    db::runLocked(
        s_.link.sharedConn(), DocumentSave::lock(this),
        [this, folder, rows] { return save_.add(folder, rows, ExpiryEntry::none()); },
        [this](core::Result<qint32>&& saved) {
            // The form closes only after a real add; a zero result leaves it open to save again.
            if (added(std::move(saved))) goOn();
        },
        [this](const MirlError& e) {
            // Left by the user: the form stays as it was, to save again.
            if (e.number() != err::DialogCancelled) windowhost::settle(save_.failed(true, e));
            // The busy cursor ends on every failure, a cancelled wait included.
            ui::setBusy(false);
        });
}

void frmDocs2::goOn() {
    try {
        // A failure of these workspace refreshes is shown but does not stop the form from closing.
        host_.view().EnableDocButtons();
        host_.view().RenameColumns();
    } catch (...) {
        ui::MsgBox(numberDescription(frmDocs2Failure(), QStringLiteral(" ")), ui::vbOKOnly);
    }
    // `accept()` ends in the overridden `done()` below, which fetches the image when asked and
    // clears the busy cursor.
    QDialog::accept();
    // The last document of the list ends the import.
    if (importer_.List1->count() == 0) importer_.done(QDialog::Accepted);
}

void frmDocs2::cmdCloseClick() {
    try {
        // Cancel re-reads the workspace record, its columns and its image variables; a failure is
        // shown and the form still closes.
        host_.RefreshRec();
        host_.view().RenameColumns();
        windowhost::settle(core::GetImageVariables(s_, host_.view()));
    } catch (...) {
        ui::MsgBox(numberDescription(frmDocs2Failure(), QStringLiteral(" ")), ui::vbOKOnly);
    }
    // The base `reject()` ends in the overridden `done()`, so the image fetch and busy reset
    // happen here too.
    QDialog::reject();
}

void frmDocs2::reject() {
    // Escape and the close box take the same path as Cancel, so the workspace is refreshed the
    // same way.
    cmdCloseClick();
}

void frmDocs2::done(int result) {
    // The base close runs first; the image is fetched only when the handover asks for it on row
    // change, and the busy cursor ends whatever the result.
    QDialog::done(result);
    if (s_.handover.ShowImageOnRowChange) windowhost::settle(core::GetImage(s_, host_.view()));
    ui::setBusy(false);
}

} // namespace mirl::records
