// Bringing a folder and its documents into the workspace: the folder row,
// the document grid in the folder view (latest versions) or the versions
// view (one chain), the grid's events, and the document buttons.

#include "workspace/frmMainQV.h"

#include "core/Session.h"
#include "core/pages/PageDisplay.h"
#include "core/pages/WorkingCopies.h"
#include "core/settings/Edition.h"
#include "core/viewer/ViewerState.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"
#include "workspace/CommandStates.h"
#include "workspace/DocumentCommandsView.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/FolderPanel.h"
#include "workspace/FolderPanelView.h"
#include "workspace/Log.h"
#include "workspace/ViewerCommands.h"
#include "workspace/ViewerCommandsView.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

namespace mirl::workspace {

namespace {

// The file pane is navigated to this page to show nothing.
const QString kBlank = QStringLiteral("about:blank");

// Used only inside this file's catch blocks, with frmMainQV as the source.
MirlError folderLoadingFailure() {
    return currentError(QStringLiteral("frmMainQV"), QStringLiteral("Unknown failure"));
}

// A folder number as the folder panel's number box holds it.
qint32 folderNumber(const QString& text) {
    bool ok = false;
    // Surrounding spaces are allowed (" 12 " gives 12). Empty, non-numeric or out-of-range text
    // throws TypeMismatch, which the callers' catch blocks report.
    const qint32 n = text.trimmed().toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, QStringLiteral("frmMainQV"), QStringLiteral("Type mismatch"));
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// The grid

void frmMainQV::syncGridCursor(bool notify) {
    // The view's cursor moves without a row-change signal, so the row-change handler runs only
    // when notify asks for it, and then once.
    docView_->showCurrentRow();
    if (notify) grdDocumentsRowColChange();
}

void frmMainQV::clearPage() {
    // The image is emptied, the page document closed and the file view hidden.
    pageArea_->pageDocument().setImage(QString());
    pageArea_->pageDocument().close();
    pageArea_->filePane().setViewVisible(false);
}

void frmMainQV::RenameColumns() {
    docView_->hideKeyColumns();
}

void frmMainQV::grdDocumentsRowColChange() {
    try {
        // With no current row (empty list, before the first row or past the last) nothing is
        // checked or shown.
        if (!docs_->hasCurrentRow()) return;
        viewerCommands_->CheckForAnnotations();
        // The image is loaded only when the handover asks for it. Annotations are checked either
        // way.
        if (s_.handover.ShowImageOnRowChange) windowhost::settle(core::GetImage(s_, *this));
        viewerCommands_->annotateShownDocument();
    } catch (...) {
        ui::MsgBox(numberDescription(folderLoadingFailure()), ui::vbOKOnly);
    }
}

void frmMainQV::grdDocumentsHeadClick(int column) {
    // A hook that returns true takes the click over.
    if (commandHook && commandHook(QStringLiteral("grdDocumentsHeadClick"))) return;
    // The grid is hidden and disabled while the sorted list is read. It comes back after success
    // or failure alike.
    docView_->grid()->setEnabled(false);
    docView_->grid()->hide();
    try {
        if (!docs_->empty()) {
            // Sorted by the clicked column's heading text, within the folder whose number is in
            // the first number box.
            const QString heading = docs_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            windowhost::settle(model_->readSorted(heading, folderNumber(folderView_->Text1(1)->text())));
            RenameColumns();
            syncGridCursor(true);
        }
    } catch (...) {
        const MirlError e = folderLoadingFailure();
        // Shown as number-source-description.
        ui::MsgBox(QStringLiteral("%1-%2-%3").arg(e.number()).arg(e.source(), e.description()), ui::vbOKOnly);
        ui::setBusy(false);
    }
    docView_->grid()->setEnabled(true);
    docView_->grid()->show();
}

void frmMainQV::grdDocumentsMouseMove(Qt::MouseButtons buttons, const QPoint& globalPos) {
    // Only the right button held alone opens the menu; right and left together do not.
    if (buttons != Qt::RightButton) return;
    QMenu* menu = menuOf(mnuVer);
    // A menu already on screen is not popped up again on each mouse move.
    if (menu->isVisible()) return;
    // The menu's items are set from the list's current state before it shows.
    run(QStringLiteral("EnableVer"), [this] { EnableVer(); });
    menu->popup(globalPos);
}

void frmMainQV::EnableVer() {
    commands::EnableVer(names_, edition(), docs_->empty(), docs_->hasCurrentRow());
}

void frmMainQV::versionsViewShown(bool on) {
    // The caption names the view the item switches to.
    mnuShowVer->setText(on ? QStringLiteral("Show Folder Contents") : QStringLiteral("Show Versions"));
    mnuNewVer->setEnabled(!on);
    mnuDelCur->setEnabled(on);
}

void frmMainQV::mnuShowVerClick() {
    if (!model_->showVersions()) {
        // The versions view shows the current document's chain, so a current row is required. Its
        // DocID (column 0) is handed over before the list is read.
        if (!docs_->hasCurrentRow())
            throw MirlError(db::err::NoCurrentRow, QStringLiteral("frmMainQV"),
                            QStringLiteral("No current record."));
        s_.handover.CurrentDocID = docs_->value(0).toInt();
        // The caption goes with the view before the list is read, so the
        // two never disagree, also when the reading fails.
        model_->setShowVersions(true);
        RefreshFolders();
    } else {
        model_->setShowVersions(false);
        // RefreshFolders reloads the folder, and its GetAllDocs reads the chain or the folder's
        // list according to the view.
        RefreshFolders();
    }
}

void frmMainQV::followDocuments(qint32 mainID) {
    try {
        // The folder shown, and not while its record is entered or edited.
        if (!loaded_ || closed_ || model_->folderMode() != FolderMode::Viewing) return;
        // Only the folder on show follows the change.
        if (model_->folderId() != mainID) return;
        const QString list = model_->documentColumns();
        // Without document columns there is no list to read.
        if (list.isEmpty()) return;
        // Column 0 holds DocID. 0 means no row is current, so the handed-over DocID is passed on
        // instead.
        const qint32 current = docs_->hasCurrentRow() ? docs_->value(0).toInt() : 0;
        windowhost::settle(model_->readShownList(list, mainID, current ? current : s_.handover.CurrentDocID));
        RenameColumns();
        mnuVer->setEnabled(!docs_->empty() && edition() == windowhost::Edition::Full);
        model_->seek(current);
        // For example, if document 17 was current and is still listed, same is true: no row change
        // is signalled and only the image variables are refreshed.
        const bool same = current != 0 && docs_->hasCurrentRow() && docs_->value(0).toInt() == current;
        if (docs_->empty()) {
            clearPage();
        }
        // The document shown stays shown; only the list and its caption
        // change. Another current row is shown as a row change shows it.
        syncGridCursor(!same && !docs_->empty());
        if (same || docs_->empty()) windowhost::settle(core::GetImageVariables(s_, *this));
        EnableDocButtons();
    } catch (...) {
        // A failure here is only logged, so another window's change never raises a message in this
        // one.
        qCWarning(lcWorkspace) << "followDocuments:" << folderLoadingFailure().description();
    }
}

// ---------------------------------------------------------------------------
// Loading

void frmMainQV::showFolderReadOnly() {
    model_->setUpdateAction(UpdateAction::Edit);
}

void frmMainQV::LoadData(qint32 SearchID) {
    ui::setBusy(true);
    try {
        // Each load starts in the folder view, not the versions view.
        model_->setShowVersions(false);
        pageArea_->filePane().setViewVisible(false);
        pageArea_->filePane().navigate(kBlank);
        // The folder, its panel and its documents as one read sees them.
        const db::Connection::ReadTogether reads(s_.link.sharedConn());

        // False when the folder is not found.
        if (model_->loadFolder(s_.handover.CurrentMainID)) {
            panel_->RetrieveMain();
            model_->documentColumns();
            // The folder number comes from the box that RetrieveMain has just filled, so
            // RetrieveMain must run first.
            model_->readFolderDocuments(folderNumber(folderView_->Text1(1)->text()));
            RenameColumns();
            if (docs_->empty()) {
                model_->clearFileRows();
                DisableDocButtons();
                clearPage();
                pageArea_->filePane().navigate(kBlank);
                windowhost::settle(core::GetImageVariables(s_, *this));
            } else if (SearchID > 1 && docs_->count() > 1) {
                model_->seek(SearchID);
            }
            // The row that is now current is shown by the grid's row change.
            syncGridCursor(true);
        } else {
            // With no document field the grid gets the table's own columns.
            model_->readNoDocuments(true);
            RenameColumns();
            // No row change: the list has no documents.
            syncGridCursor(false);
            // The page buttons are off, as no page can be shown.
            for (QPushButton* b : {pageArea_->firstPageButton(), pageArea_->previousPageButton(),
                                   pageArea_->nextPageButton(), pageArea_->lastPageButton()})
                b->setEnabled(false);
            DisableButtons();
            DisableDocButtons();
            // Folder Add is offered only to a user with add rights.
            if (core::permitted(s_.rights, s_.rights.PermAdd)) folderView_->addButton()->setEnabled(true);
            docView_->addButton()->setEnabled(false);
            if (edition() == windowhost::Edition::Full) {
                folderView_->deleteButton()->setEnabled(false);
                docView_->deleteButton()->setEnabled(false);
                model_->setAddMode(false);
            }
        }
        DisableViewer2();
        setFocus();
    } catch (...) {
        ui::MsgBox(QStringLiteral("LdData: ") + sourceNumberDescription(folderLoadingFailure()),
                   ui::vbOKOnly);
    }
    // Busy is cleared after success and failure alike.
    ui::setBusy(false);
}

void frmMainQV::RefreshFolders() {
    try {
        pageArea_->filePane().setViewVisible(false);
        pageArea_->filePane().navigate(kBlank);
        CheckAnnotationBox();
        // The model's folder ID is handed over first, so the reload reads that folder.
        s_.handover.CurrentMainID = model_->folderId();
        // The row change at the end of GetAllDocs then loads the current row's image.
        s_.handover.ShowImageOnRowChange = true;
        if (model_->loadFolder(s_.handover.CurrentMainID)) {
            DisableButtons();
            DisableDocButtons();
            docView_->addButton()->setEnabled(false);
            folderView_->addButton()->setEnabled(false);
            panel_->RetrieveMain();
            // GetAllDocs turns the buttons on again at its end.
            GetAllDocs();
        } else {
            // The folder is gone (deleted here or by another station): no
            // folder is current any more.
            s_.handover.CurrentMainID = 0;
            DisableEverything();
            // Only for a user who may add folders.
            if (edition() == windowhost::Edition::Full && core::permitted(s_.rights, s_.rights.PermAdd)) {
                folderView_->addButton()->setEnabled(true);
                names_.setMainEnabled(QStringLiteral("mnuNew"), true);
            }
        }
        DisableViewer2();
    } catch (...) {
        const MirlError e = folderLoadingFailure();
        // Best effort: the buttons come back as far as they can; the first
        // failure is the one shown.
        try {
            EnableButtons();
            EnableDocButtons();
            if (edition() == windowhost::Edition::Full && core::permitted(s_.rights, s_.rights.PermAdd)) {
                docView_->addButton()->setEnabled(true);
                folderView_->addButton()->setEnabled(true);
                names_.setMainEnabled(QStringLiteral("mnuNew"), true);
            }
        } catch (...) {
            qCWarning(lcWorkspace) << "RefreshFolders: buttons not restored:"
                                   << folderLoadingFailure().description();
        }
        // The error was taken before the restore attempts, so a later failure does not replace it.
        ui::MsgBox(QStringLiteral("RefFldrs: %1 %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
        ui::setBusy(false);
    }
}

void frmMainQV::GetAllDocs() {
    try {
        // Even an empty list is read again: documents may have been added
        // or the versions view left meanwhile.
        docView_->grid()->setEnabled(false);
        docView_->grid()->hide();
        if (model_->documentColumns().isEmpty()) return;
        // The versions view reads one chain, starting from CurrentDocID. The folder view reads the
        // folder's latest versions, by CurrentMainID.
        if (model_->showVersions())
            windowhost::settle(model_->readChainDocuments(s_.handover.CurrentDocID));
        else
            model_->readFolderDocuments(s_.handover.CurrentMainID);
        RenameColumns();
        if (!docs_->empty()) {
            mnuVer->setEnabled(true);
            // The handed-over document is made current again when it is listed.
            model_->seek(s_.handover.CurrentDocID);
        } else {
            mnuVer->setEnabled(false);
            clearPage();
            windowhost::settle(core::GetImageVariables(s_, *this));
        }
        docView_->grid()->setEnabled(true);
        docView_->grid()->show();
        // The grid is shown before the row change, which then shows the current row's page.
        syncGridCursor(true);
    } catch (...) {
        ui::MsgBox(QStringLiteral("GetAllDocs: ") + folderLoadingFailure().description(), ui::vbOKOnly);
        docView_->grid()->setEnabled(true);
        docView_->grid()->show();
    }
    // The buttons come back after a read, whether it worked or failed.
    EnableButtons();
    EnableDocButtons();
}

void frmMainQV::RefreshRec() {
    ui::setBusy(true);
    try {
        CheckAnnotationBox();
        if (model_->documentColumns().isEmpty()) {
            // Busy is cleared here because the return skips the closing call.
            ui::setBusy(false);
            return;
        }
        docView_->grid()->setEnabled(false);
        DisableButtons();
        DisableDocButtons();
        folderView_->addButton()->setEnabled(false);
        docView_->addButton()->setEnabled(false);
        // The folder number comes from the number row; the list is read
        // again even when it was empty, and the row that was current (by
        // its place in the list) is current again.
        QString number = folderView_->Text1(1)->text();
        // A non-empty drop-down choice wins over the text box.
        if (!folderView_->Combo1(1)->currentText().isEmpty()) number = folderView_->Combo1(1)->currentText();
        if (!number.trimmed().isEmpty()) {
            // The row is kept by its place, not by ID. For example, row 4 of 10 stays row 4 when
            // the new list has at least 5 rows; otherwise the row that the reading left current
            // stays.
            const int keep = docs_->currentRow();
            windowhost::settle(model_->readShownList(s_.link.SharedSQL, folderNumber(number),
                                                     docs_->hasCurrentRow() ? docs_->value(0).toInt()
                                                                            : s_.handover.CurrentDocID));
            if (keep >= 0 && keep < docs_->count()) docs_->setCurrentRow(keep);
        }
        RenameColumns();
        docView_->grid()->setEnabled(true);
        syncGridCursor(true);
        EnableButtons();
        EnableDocButtons();
        // Add and the main window's Folder row, for a user who may add.
        const bool add =
            edition() == windowhost::Edition::Full && core::permitted(s_.rights, s_.rights.PermAdd);
        // Add is offered, or taken away, only by edition and rights.
        folderView_->addButton()->setEnabled(add);
        docView_->addButton()->setEnabled(add);
        names_.setMainEnabled(QStringLiteral("mnuNew"), add);
        DisableViewer2();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(folderLoadingFailure()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void frmMainQV::DisableEverything() {
    // Page, thumbnail and folder rows are emptied first; the grid is then left with an empty list
    // and no row change.
    clearPage();
    pageArea_->thumbnailStrip().setImage(QString());
    panel_->ClearMain();
    DisableButtons();
    DisableDocButtons();
    docView_->addButton()->setEnabled(false);
    commands::DisableEverythingMain(names_);
    model_->readNoDocuments(false);
    RenameColumns();
    syncGridCursor(false);
    model_->clearFileRows();
    windowhost::settle(core::GetImageVariables(s_, *this));
}

void frmMainQV::EnableDocButtons() {
    // The last argument is true when no folder row is loaded or the cursor is past it.
    commands::EnableDocButtons(names_, s_, edition(), docs_->count(),
                               !model_->folder().isOpen() || model_->folder().eof());
    DisableViewer2();
}

void frmMainQV::DisableDocButtons() {
    commands::DisableDocButtons(names_, s_.rights, !model_->folder().isOpen() || model_->folder().eof());
    DisableViewer2();
}

// ---------------------------------------------------------------------------
// The grid and folder as other procedures see them

void frmMainQV::setFolderRows(db::Recordset rows) {
    model_->setFolder(std::move(rows));
}

void frmMainQV::setShowVersions(bool on) {
    model_->setShowVersions(on);
}

int frmMainQV::docRowCount() {
    return docs_->count();
}

int frmMainQV::docPosition() {
    return docs_->position();
}

void frmMainQV::dropCurrentDocRow() {
    // The deleted row's place stays current until the next move. The grid follows it without a row
    // change.
    docs_->dropCurrent();
    syncGridCursor(false);
}

void frmMainQV::moveDocNext() {
    // Moves do not show a page; showCurrentDocPage does that.
    docs_->moveNext();
    syncGridCursor(false);
}

void frmMainQV::moveDocPrevious() {
    docs_->movePrevious();
    syncGridCursor(false);
}

void frmMainQV::showCurrentDocPage() {
    syncGridCursor(true);
}

QList<qint32> frmMainQV::docIds() {
    QList<qint32> ids;
    const db::Recordset& rows = docs_->rows();
    if (!rows.isOpen()) return ids;
    for (int i = 0; i < rows.recordCount(); ++i)
        ids << rows.valueAt(i, 0).toInt();
    return ids;
}

QString frmMainQV::folderNumberText() {
    // The raw text of the number box, untrimmed and unchecked.
    return folderView_->Text1(1)->text();
}

bool frmMainQV::docAtEnd() {
    return docs_->atEnd();
}

QStringList frmMainQV::docColumnNames() {
    return docs_->columnNames();
}

QVariant frmMainQV::docValue(int column) {
    return docs_->value(column);
}

void frmMainQV::setDocValue(int column, const QVariant& value) {
    docs_->setValue(column, value);
}

} // namespace mirl::workspace
