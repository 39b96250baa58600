#pragma once
// What the workspace shows, without its window: the folder row, the
// documents of the list (the folder's latest versions, or one chain in the
// versions view) with the current one, the current document's file rows, the
// page shown and the folder panel's mode. The window and the command classes
// read and change it here; the window follows its signals.

#include "core/Outcome.h"
#include "platform/db/Recordset.h"
#include "workspace/DocumentGridModel.h"

#include <QObject>
#include <QString>

namespace mirl::core {
class Session;
}

namespace mirl::workspace {

// The folder record: shown read-only, a new row being entered, or the row
// shown being edited. The add button reads "&Add" while viewing, else "Cancel".
enum class FolderMode { Viewing, Adding, Editing };

// What the update button does: open the rows for editing ("Edit") or save
// them ("&Update"). Mostly it follows the mode; the window opens with
// "&Update", and the windows that show a folder read-only set "Edit" alone.
enum class UpdateAction { Edit, Save };

class WorkspaceModel : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceModel(core::Session& s, QObject* parent = nullptr);

    // ---- The folder shown (adoPrimaryRs) ----
    db::Recordset& folder() { return folder_; }
    // Its number; 0 when no folder row is current.
    qint32 folderId() const;
    void setFolder(db::Recordset row);
    // Reads the row of folder `mainID` with the folder fields; false when
    // there is none (the folder is gone).
    bool loadFolder(qint32 mainID);

    // ---- The documents listed (adoDocs) ----
    DocumentGridModel& docs() { return docs_; }
    void setDocuments(db::Recordset rows);
    // The list's columns (core::GetDocFieldListAliased), kept in SharedSQL
    // for the reads below; "" when no document field is defined.
    QString documentColumns();
    // Reads the documents of folder `mainID` in the columns SharedSQL
    // holds, in the order of column `by` ("" for the list's own order).
    void readFolderDocuments(qint32 mainID, const QString& by = {});
    // Reads the versions of `doc`'s chain in those columns, in the order of
    // `by`. A chain that cannot be looked up is told first, and the list is
    // read once that is shown.
    core::Outcome readChainDocuments(qint32 doc, const QString& by = {});
    // Reads the list again in the order of the column headed `heading`: the
    // chain of the current row in the versions view, else the documents of
    // folder `mainID`, or, without document fields, of the current row's
    // folder. Throws MirlError (db::err::NoCurrentRow) when the list has no
    // current row to take them from.
    core::Outcome readSorted(const QString& heading, qint32 mainID);
    // A list of no documents with the columns of the document fields (as
    // the list reads them when `aliased`), kept in SharedSQL.
    void readNoDocuments(bool aliased);
    // Reads the list of the view shown with the columns `list`: the versions
    // of `doc`'s chain, or the documents of folder `mainID` (also when the
    // chain is gone, which leaves the versions view). A chain that cannot be
    // looked up is told first, and the list is read once that is shown.
    core::Outcome readShownList(const QString& list, qint32 mainID, qint32 doc);
    // The current document's number; 0 when no row is current.
    qint32 currentDocument() const;
    // Makes the row of `docID` current (the first row when it is not listed).
    void seek(qint32 docID);

    // ---- The current document's file rows (adoDocPath) ----
    db::Recordset& docPath() { return docPath_; }
    // None, with the columns of the file rows.
    void clearFileRows();

    // ---- The page shown ----
    // Its number lives here and nowhere else. The page document the viewer
    // shows takes this model as its page position (ViewerCommandsView): it
    // reads the page named here, and its own moves (a page kept within its
    // file, the page found again after another station's save) are asked
    // here, as are the page commands', the thumbnail chosen and core's page
    // turning (through the document).
    // The page number, also while nothing is drawn; 1 at first.
    int page() const { return page_; }
    // A move to `page`; a number below 1 names no page and is refused.
    void movePage(int page);
    // The page drawn and the pages of its file; 0 and 0 while none is drawn.
    int pageShown() const { return pageCount_ > 0 ? page_ : 0; }
    int pageCount() const { return pageCount_; }
    // What the viewer drew: a page of a file of `pageCount` pages, or
    // nothing (0).
    void setPageDrawn(int pageCount);

    // ---- Modes ----
    FolderMode folderMode() const { return folderMode_; }
    UpdateAction updateAction() const { return updateAction_; }
    void setFolderMode(FolderMode mode, UpdateAction update);
    void setUpdateAction(UpdateAction update);
    // True while a new folder row is being entered.
    bool addMode() const { return folderMode_ == FolderMode::Adding; }
    // On: a new row is entered (and saved by the update button). Off: the
    // rows entered are no longer a new row; an add in progress becomes an
    // edit of the row shown, its buttons unchanged.
    void setAddMode(bool on);
    // The list shows the versions of one chain (on) or the folder's documents.
    bool showVersions() const;
    void setShowVersions(bool on);

signals:
    void folderChanged();
    // Around every new list of documents.
    void documentsAboutToChange();
    void documentsChanged();
    void versionsViewChanged(bool on);
    // Either part of the folder panel's mode.
    void folderModeChanged();
    // The page number, or what is drawn of it.
    void pageShownChanged();

private:
    core::Session& s_;
    db::Recordset folder_;
    db::Recordset docPath_;
    int page_ = 1;
    int pageCount_ = 0;
    DocumentGridModel docs_;
    FolderMode folderMode_ = FolderMode::Viewing;
    UpdateAction updateAction_ = UpdateAction::Save;
};

} // namespace mirl::workspace
