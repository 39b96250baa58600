/*
 * Keeps the workspace's folder row, document list, file rows, page number and folder modes, and
 * reads them through the session's link. It emits a signal after each change so the window can
 * follow. Every document read goes through setDocuments, which brackets the swap with
 * documentsAboutToChange and documentsChanged. documentColumns and readNoDocuments leave the
 * column list in the shared SharedSQL, which the folder and chain reads then use, so the column
 * step must come first. Chain reads return an Outcome whose follow-up reads the list only once the
 * lookup's message is shown.
 */
#include "workspace/WorkspaceModel.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/records/Cascades.h"
#include "core/records/FolderRecords.h"
#include "platform/base/MirlError.h"
#include "platform/db/DbErrors.h"

namespace mirl::workspace {

WorkspaceModel::WorkspaceModel(core::Session& s, QObject* parent) : QObject(parent), s_(s) {}

qint32 WorkspaceModel::folderId() const {
    // A closed recordset, or one positioned at BOF or EOF, gives 0, so an empty folder read
    // reports no folder.
    return folder_.isOpen() && !folder_.bof() && !folder_.eof() ? folder_.value(0).toInt() : 0;
}

void WorkspaceModel::setFolder(db::Recordset row) {
    folder_ = std::move(row);
    emit folderChanged();
}

bool WorkspaceModel::loadFolder(qint32 mainID) {
    // The field list is stored first because the row read takes it from SharedSQL.
    s_.link.SharedSQL = core::GetFolderFieldList(s_.link);
    setFolder(core::readFolderRow(s_.link, mainID, s_.link.SharedSQL));
    return folder_.recordCount() > 0;
}

void WorkspaceModel::movePage(int page) {
    // Pages below 1, and the page already shown, emit nothing.
    if (page < 1 || page == page_) return;
    page_ = page;
    emit pageShownChanged();
}

void WorkspaceModel::setPageDrawn(int pageCount) {
    // An unchanged count emits nothing. A count of 0 makes pageShown report 0 while page_ keeps
    // its number.
    if (pageCount == pageCount_) return;
    pageCount_ = pageCount;
    emit pageShownChanged();
}

void WorkspaceModel::setDocuments(db::Recordset rows) {
    emit documentsAboutToChange();
    docs_.setRows(std::move(rows));
    emit documentsChanged();
}

QString WorkspaceModel::documentColumns() {
    s_.link.SharedSQL = core::GetDocFieldListAliased(s_.link);
    return s_.link.SharedSQL;
}

void WorkspaceModel::readFolderDocuments(qint32 mainID, const QString& by) {
    setDocuments(core::folderDocuments(s_.link.sharedConn(), s_.link.SharedSQL, mainID, by));
}

core::Outcome WorkspaceModel::readChainDocuments(qint32 doc, const QString& by) {
    core::Result<qint32> chain = core::GetVerDocID(s_.link, doc);
    // The chain number is captured before the outcome is moved from, and the list is read in the
    // follow-up.
    return std::move(chain.outcome).thenShown([this, chain = chain.value, by] {
        setDocuments(core::chainDocuments(s_.link.sharedConn(), s_.link.SharedSQL, chain, by));
        return core::Outcome();
    });
}

core::Outcome WorkspaceModel::readSorted(const QString& heading, qint32 mainID) {
    const QString list = documentColumns();
    const QString by = core::documentOrderColumn(s_.link.sharedConn(), heading);
    // Throws NoCurrentRow when the list has no current row. Otherwise it gives column 0, the
    // document number.
    const auto current = [this] {
        if (!docs_.hasCurrentRow())
            throw MirlError(db::err::NoCurrentRow, QStringLiteral("frmMainQV"),
                            QStringLiteral("No current record."));
        return docs_.value(0).toInt();
    };
    if (!list.isEmpty() && showVersions()) return readChainDocuments(current(), by);
    if (!list.isEmpty()) {
        readFolderDocuments(mainID, by);
        return {};
    }
    // Without document fields, current() only checks that a row is current. Column 1 of that row
    // names the folder, and the list is read with an empty column list.
    current();
    setDocuments(core::folderDocuments(s_.link.sharedConn(), QString(), docs_.value(1).toInt(), by));
    return {};
}

void WorkspaceModel::readNoDocuments(bool aliased) {
    s_.link.SharedSQL = aliased ? core::GetDocFieldListAliased(s_.link) : core::GetDocFieldList(s_.link);
    setDocuments(core::noDocuments(s_.link.sharedConn(), s_.link.SharedSQL));
}

void WorkspaceModel::clearFileRows() {
    docPath_ = core::noDocumentFiles(s_.link.sharedConn());
}

core::Outcome WorkspaceModel::readShownList(const QString& list, qint32 mainID, qint32 doc) {
    const auto folderList = [this, list, mainID] {
        setDocuments(core::folderDocuments(s_.link.sharedConn(), list, mainID));
        return core::Outcome();
    };
    if (!showVersions()) return folderList();
    core::Result<qint32> chain = core::GetVerDocID(s_.link, doc);
    return std::move(chain.outcome).thenShown([this, list, chain = chain.value, folderList] {
        setDocuments(core::chainDocuments(s_.link.sharedConn(), list, chain));
        // An empty chain result leaves the versions view and falls back to the folder's documents
        // with the same columns.
        if (!docs_.empty()) return core::Outcome();
        // The chain is gone: the folder's documents again.
        setShowVersions(false);
        return folderList();
    });
}

qint32 WorkspaceModel::currentDocument() const {
    return docs_.hasCurrentRow() ? docs_.value(0).toInt() : 0;
}

void WorkspaceModel::seek(qint32 docID) {
    // A document that is not listed leaves the first row current: the list
    // never stands past its last row, so the page and the captions shown
    // always belong to the list shown.
    docs_.moveFirst();
    // Searches column 0 from the first row. When the document is not found, the cursor goes back
    // to the first row.
    if (!docs_.findForward(0, docID)) docs_.moveFirst();
}

void WorkspaceModel::setFolderMode(FolderMode mode, UpdateAction update) {
    // An unchanged pair emits nothing.
    if (mode == folderMode_ && update == updateAction_) return;
    folderMode_ = mode;
    updateAction_ = update;
    emit folderModeChanged();
}

void WorkspaceModel::setUpdateAction(UpdateAction update) {
    setFolderMode(folderMode_, update);
}

void WorkspaceModel::setAddMode(bool on) {
    // Switching on always sets Save. Switching off changes only Adding, to Editing, keeping the
    // update action; from Viewing or Editing it does nothing.
    if (on)
        setFolderMode(FolderMode::Adding, UpdateAction::Save);
    else if (folderMode_ == FolderMode::Adding)
        setFolderMode(FolderMode::Editing, updateAction_);
}

bool WorkspaceModel::showVersions() const {
    return s_.handover.ShowVersions;
}

void WorkspaceModel::setShowVersions(bool on) {
    // The flag lives in the session's handover, and the signal is emitted even when the value is
    // unchanged.
    s_.handover.ShowVersions = on;
    emit versionsViewChanged(on);
}

} // namespace mirl::workspace
