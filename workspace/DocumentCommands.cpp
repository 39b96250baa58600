/*
 * Carries out the workspace's document commands against the view it is given: adding a document or
 * a new version through the document information form, filling that form for an update, and
 * deleting a document or its current version. The commands check the session's rights or deletion
 * permission, mark the workspace busy while they work, and report failures in message boxes
 * instead of throwing. Deletions run under the documents lock, and what follows them (grid reload,
 * disabling buttons once the list is empty) runs in callbacks handed to the lock runner. The host
 * object lets the open form reach the workspace, refresh it and show the document it saved.
 */
#include "workspace/DocumentCommands.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/FieldRows.h"
#include "core/records/Cascades.h"
#include "core/records/DeletionRights.h"
#include "core/records/DocumentDeletion.h"
#include "core/records/DocumentWriter.h"
#include "core/records/FolderRecords.h"
#include "core/settings/Edition.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "records/DocumentRows.h"
#include "records/frmDocs.h"
#include "windowhost/LockedOutcome.h"
#include "windowhost/Outcomes.h"
#include "workspace/AccessDenied.h"
#include "workspace/CommandStates.h"
#include "workspace/CommandSurface.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace mirl::workspace {

namespace {

// Source name carried by every error this file raises or builds.
const QString kDocumentCommandsSource = QStringLiteral("frmMainQV");

// The error being handled, as a MirlError under this file's source; it is called only inside catch
// blocks.
MirlError documentCommandsFailure() {
    return currentError(kDocumentCommandsSource, QStringLiteral("Unknown failure"));
}

// Throws NoCurrentRow, so callers that read the row's values end in a message instead of reading
// no row.
void requireCurrentRow(const DocumentGridModel& docs) {
    if (!docs.hasCurrentRow())
        throw MirlError(db::err::NoCurrentRow, kDocumentCommandsSource, QStringLiteral("No current record."));
}

// The document and folder numbers of the list's current row.
std::pair<qint32, qint32> currentDocAndFolder(const DocumentGridModel& docs) {
    requireCurrentRow(docs);
    // Column 0 holds the document number and column 1 the folder number, the two key columns the
    // grid hides.
    return {docs.value(0).toInt(), docs.value(1).toInt()};
}

// The delete commands' rule: a step the file system refuses (70) is passed
// over and the next one runs; any other failure ends the command after a
// message.
class Steps {
public:
    explicit Steps(std::function<QString(const MirlError&)> message) : message_(std::move(message)) {}
    // Returns true when the step finished or was refused with PermissionDenied, and false after
    // showing the message and clearing busy, so callers write if (!step(...)) return.
    template <typename F> bool operator()(F&& step) {
        try {
            step();
            return true;
        } catch (...) {
            const MirlError e = documentCommandsFailure();
            // A refused step counts as passed, so the command goes on to its next step.
            if (e.number() == err::PermissionDenied) return true;
            ui::MsgBox(message_(e), ui::vbOKOnly);
            ui::setBusy(false);
            return false;
        }
    }

private:
    std::function<QString(const MirlError&)> message_;
};

} // namespace

// ---------------------------------------------------------------------------
// The workspace as the record forms see it

core::WorkspaceView& WorkspaceDocumentHost::view() {
    return v_.workspace();
}

void WorkspaceDocumentHost::RefreshRec() {
    v_.RefreshRec();
}

void WorkspaceDocumentHost::showSavedDocument(qint32 docID, bool newDocument) {
    core::Session& s = v_.session();
    // A new document is listed in the folder view, where the Version menu
    // goes back to after the add anyway.
    if (newDocument && v_.model().showVersions()) v_.model().setShowVersions(false);
    // The saved document becomes the session's current one before the list is reloaded.
    s.handover.CurrentDocID = docID;
    v_.GetAllDocs();
}

// ---------------------------------------------------------------------------
// Adding

bool DocumentCommands::noFolder() {
    // A folder is open when the folder number box has text; with none, the user is warned, Add is
    // focused, busy is cleared and true is returned so the caller can simply return.
    if (!v_.workspace().folderNumberText().isEmpty()) return false;
    ui::MsgBox(QStringLiteral("Please add Main File Information."), ui::vbExclamation | ui::vbOKOnly,
               ui::programTitle() + QStringLiteral(" - Data warning"));
    v_.focusCommand(QStringLiteral("cmdAdd"));
    ui::setBusy(false);
    return true;
}

// Used when the chain lookup or a version deletion yields 0.
void DocumentCommands::noVersionRow(const QString& title) {
    // A document written without its version row (or whose row is gone):
    // the version commands have no chain to work on.
    ui::MsgBox(QStringLiteral("This document has no version history, so it has no versions to add or delete. "
                              "Update Doc and Delete Doc still work on it."),
               ui::vbExclamation | ui::vbOKOnly, title);
}

void DocumentCommands::folderViewRows() {
    v_.model().setShowVersions(false);
}

void DocumentCommands::lastDocumentGone() {
    // Update and Delete stay enabled while any row is left.
    if (!v_.model().docs().empty()) return;
    v_.commands().setEnabled(QStringLiteral("cmdDeleteRec"), false);
    v_.commands().setEnabled(QStringLiteral("cmdUpdateRec"), false);
}

void DocumentCommands::AddRec() {
    addRecord(records::DocumentSave(v_.session()));
}

void DocumentCommands::addRecord(records::DocumentSave save) {
    core::Session& s = v_.session();
    // Whether the save extends a version chain picks the denial title and, once the form closes,
    // whether folders are reloaded or the grid returns to folder view.
    const bool version = save.addsVersion();
    if (!core::permitted(s.rights, s.rights.PermAdd))
        return AccessDenied(version ? QStringLiteral("New Version") : QStringLiteral("New Document"));
    try {
        v_.CheckAnnotationBox();
        ui::setBusy(true);
        v_.workspace().DisableDocButtons();
        v_.workspace().WebBrowser1().setViewVisible(false);
        v_.workspace().pageDocument().close();
        v_.workspace().ImgEdit1().setViewVisible(false);
        v_.commands().setCaption(QStringLiteral("Frame1"), QString());
        v_.commands().setEnabled(QStringLiteral("cmdAddRec"), false);
        if (noFolder()) return;

        const QList<core::FieldRow> columns = core::documentFieldRows(s.link);
        // Two field rows or fewer leave no document field to fill, so the form is not opened and
        // the catch reports it.
        if (columns.size() <= 2)
            throw MirlError(db::err::CommandError, kDocumentCommandsSource,
                            QStringLiteral("No document field is defined."));
        records::frmDocs form(s, host_, std::move(save), &v_.formWidget());
        // form_ is a QPointer, so it turns null when this stack form is destroyed at the end of
        // the try block; LoadDocFields relies on that.
        form_ = &form;
        form.prepare(columns, v_.workspace().folderNumberText());
        ui::setBusy(false);
        ui::execModal(form);

        if (version)
            v_.workspace().RefreshFolders();
        else
            folderViewRows();
        form.importChosen();
    } catch (...) {
        // Every failure, including a missing folder field list, ends in one message prefixed
        // AddRec; busy is cleared after the catch.
        ui::MsgBox(QStringLiteral("AddRec: ") + numberDescription(documentCommandsFailure()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void DocumentCommands::mnuNewVerClick() {
    core::Session& s = v_.session();
    if (!v_.model().docs().hasCurrentRow()) {
        ui::MsgBox(QStringLiteral("Please a document on the grid."), ui::vbExclamation | ui::vbOKOnly);
        return;
    }
    // Finds the version chain of the selected document; any outcome other than Done from settle
    // ends the command.
    core::Result<qint32> chain = core::GetVerDocID(s.link, v_.model().docs().value(0).toInt());
    if (windowhost::settle(std::move(chain.outcome)) != core::Outcome::Kind::Done) return;
    // A chain number of 0 means the document has no version row.
    if (chain.value == 0) {
        noVersionRow(QStringLiteral("New Version"));
        return;
    }
    // The form's save extends this chain.
    addRecord(records::DocumentSave::newVersionOf(s, chain.value));
}

// ---------------------------------------------------------------------------
// Updating

void DocumentCommands::LoadDocFields() {
    try {
        // Does nothing unless a form opened by AddRec or cmdUpdateRecClick is still alive.
        if (!form_) return;
        const DocumentGridModel& docs = v_.model().docs();
        requireCurrentRow(docs);
        for (int j = 0; j < docs.columnCount(); ++j) {
            const QVariant v = docs.value(j);
            // Null and empty values are skipped, leaving that field of the form blank.
            if (v.isNull() || v.toString().isEmpty()) continue;
            // Form fields are numbered from 1, so grid column j fills field j + 1; the column's
            // field type decides how the value is written.
            form_->Frame1->showValue(j + 1, core::fieldText(v, docs.rows().field(j).type));
        }
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("LoadDocFields: ") + numberDescription(e), ui::vbOKOnly);
        ui::setBusy(false);
    }
}

void DocumentCommands::cmdUpdateRecClick() {
    core::Session& s = v_.session();
    if (!core::permitted(s.rights, s.rights.PermEdit)) return AccessDenied(QStringLiteral("Update Document"));
    try {
        v_.CheckAnnotationBox();
        ui::setBusy(true);
        if (noFolder()) return;
        // An empty list ends the command silently; a list with rows but no current one becomes an
        // error message below.
        if (v_.model().docs().empty()) {
            ui::setBusy(false);
            return;
        }
        requireCurrentRow(v_.model().docs());
        // The rows follow the document list's columns (definition order), as
        // for a new document, so each value lands under its own field.
        const QList<core::FieldRow> columns = core::documentFieldRows(s.link);
        // Row 1 holds the document, so the save updates it.
        records::frmDocs form(s, host_, records::DocumentSave(s), &v_.formWidget());
        form_ = &form;
        form.prepare(columns, v_.workspace().folderNumberText());
        ui::setBusy(false);
        // form_ was set just above, so the fields are filled from the current row.
        LoadDocFields();

        if (v_.expiresBox()->isChecked()) {
            // The folder's own expiry governs its documents.
            form.chkExpires->setEnabled(false);
            form.lblExpires->setEnabled(false);
            form.cmdCalendar->setEnabled(false);
        } else {
            // When no expiry is stored for the document, the expiry controls stay as prepare left
            // them.
            if (const auto expiry = core::documentExpiry(s.link.sharedConn(), v_.model().docs().value(0))) {
                form.chkExpires->setEnabled(true);
                form.chkExpires->setChecked(true);
                form.lblExpires->setText(core::fieldText(*expiry, db::type::Date));
                form.cmdCalendar->setEnabled(true);
            }
        }
        ui::execModal(form);
        form.importChosen();
    } catch (...) {
        // Any failure here gives one message box, and busy is cleared after it.
        ui::MsgBox(numberDescription(documentCommandsFailure(), QStringLiteral(" ")), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Deleting

void DocumentCommands::cmdDeleteRecClick() {
    core::Session& s = v_.session();
    try {
        v_.CheckAnnotationBox();
        // An empty list only disables Delete Doc; nothing is asked.
        if (v_.model().docs().empty()) {
            v_.commands().setEnabled(QStringLiteral("cmdDeleteRec"), false);
            return;
        }
        // Asked before the question; the deletion itself asks again.
        if (windowhost::settle(core::mayDelete(s, core::Deletion::Document, s.handover.CurrentMainID)) ==
            core::Outcome::Kind::Done)
            DelRec();
    } catch (...) {
        ui::MsgBox(numberDescription(documentCommandsFailure()), ui::vbOKOnly);
    }
}

void DocumentCommands::DelRec() {
    core::Session& s = v_.session();
    const int answer = ui::MsgBox(QStringLiteral("Confirm document delete?"), ui::vbYesNo | ui::vbExclamation,
                                  QStringLiteral("Document Delete Confirmation"));
    if (answer != ui::vbYes) return;

    // Messages of this deletion show source, number and description.
    Steps step([](const MirlError& e) { return sourceNumberDescription(e); });
    qint32 docID = 0, mainID = 0;
    // With no current row the message shows and the command ends before any lock is taken.
    if (!step([&] { std::tie(docID, mainID) = currentDocAndFolder(v_.model().docs()); })) return;
    // Deleted once another station's change of the documents is over: the
    // workspace shows the wait, which can be left. A failure of the
    // deletion is told and ends the command.
    auto thrown = std::make_shared<bool>(false);
    windowhost::runLocked(
        s.link.sharedConn(), core::documentsLock(&v_.formWidget()),
        [&s, docID, mainID, view = &v_.workspace()] {
            return core::deleteDocumentAndLog(s, docID, mainID, view);
        },
        [thrown](const MirlError& e) {
            *thrown = true;
            // The failure becomes a failed outcome that carries its message box.
            return core::Outcome::failed(e, {sourceNumberDescription(e), ui::vbOKOnly});
        },
        [this, thrown](core::Outcome::Kind) {
            Steps after([](const MirlError& e) { return sourceNumberDescription(e); });
            // When lastDocumentGone fails, Steps has already shown the message and cleared busy,
            // so the callback just returns.
            if (!*thrown && !after([&] { lastDocumentGone(); })) return;
            ui::setBusy(false);
        });
}

void DocumentCommands::DelCurVer() {
    core::Session& s = v_.session();
    // Asked before the question; the deletion itself asks again.
    if (windowhost::settle(core::mayDelete(s, core::Deletion::Version, s.handover.CurrentMainID)) !=
        core::Outcome::Kind::Done)
        return;
    const int answer = ui::MsgBox(QStringLiteral("Delete current version?"), ui::vbYesNo | ui::vbExclamation,
                                  QStringLiteral("Document Delete Confirmation"));
    if (answer != ui::vbYes) return;

    // Every message of this command begins with DelCurVer.
    const auto message = [](const MirlError& e) {
        return QStringLiteral("DelCurVer: ") + numberDescription(e);
    };
    Steps step(message);
    qint32 docID = 0, mainID = 0;
    if (!step([&] { std::tie(docID, mainID) = currentDocAndFolder(v_.model().docs()); })) return;
    // Deleted once another station's change of the documents is over: the
    // workspace shows the wait, which can be left.
    struct Deleted {
        core::Result<qint32> result;
        std::optional<MirlError> failed;
    };
    db::runLocked(
        s.link.sharedConn(), core::documentsLock(&v_.formWidget()),
        [&s, docID, mainID] {
            try {
                return Deleted{core::deleteVersionAndLog(s, docID, mainID), {}};
            } catch (...) {
                // The catch stays inside the locked step, so the failure is shown by the
                // completion callback below.
                return Deleted{{}, documentCommandsFailure()};
            }
        },
        [this, message](Deleted&& deleted) {
            if (deleted.failed) {
                ui::MsgBox(message(*deleted.failed), ui::vbOKOnly);
                ui::setBusy(false);
                return;
            }
            versionDeleted(std::move(deleted.result));
        },
        [message](const MirlError& e) {
            // A cancelled wait ends quietly while other errors are shown; busy is cleared either
            // way.
            if (e.number() != err::DialogCancelled) ui::MsgBox(message(e), ui::vbOKOnly);
            ui::setBusy(false);
        });
}

void DocumentCommands::versionDeleted(core::Result<qint32> deleted) {
    Steps step([](const MirlError& e) { return QStringLiteral("DelCurVer: ") + numberDescription(e); });
    // An outcome other than Done is handed to settle without touching the grid.
    if (deleted.outcome.kind() != core::Outcome::Kind::Done) {
        ui::setBusy(false);
        windowhost::settle(std::move(deleted.outcome));
        return;
    }
    // A value of 0 means the document had no version row to delete.
    if (deleted.value == 0) {
        ui::setBusy(false);
        noVersionRow(QStringLiteral("Delete Current Version"));
        return;
    }
    if (!step([&] {
            v_.GetAllDocs();
            v_.workspace().RenameColumns();
        }))
        return;
    // When the deleted version was the last one listed, the grid leaves the version view and the
    // folders are reloaded.
    if (!step([&] {
            if (!v_.model().docs().empty()) return;
            v_.model().setShowVersions(false);
            v_.workspace().RefreshFolders();
        }))
        return;
    // The history entry's boxes come once the grid shows what is left.
    if (!step([&] { windowhost::settle(std::move(deleted.outcome)); })) return;
    // Each step clears busy itself when it fails, so busy is cleared here only when all the steps
    // pass.
    if (!step([&] { lastDocumentGone(); })) return;
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// The hidden folder Search

void DocumentCommands::cmdFindClick() {
    ui::setBusy(true);
    try {
        v_.CheckAnnotationBox();
        // The Search window is opened by name through the main commands.
        v_.showWindow(QStringLiteral("frmSearch"));
    } catch (...) {
        const MirlError e = documentCommandsFailure();
        // This message joins number, source and description with dashes.
        ui::MsgBox(QStringLiteral("%1 - %2 - %3").arg(e.number()).arg(e.source(), e.description()),
                   ui::vbOKOnly);
    }
    ui::setBusy(false);
}

} // namespace mirl::workspace
