#pragma once
// What the core procedures drive on the document workspace window: its
// folder and document rows after they have changed the database, and its
// page document, page viewer, thumbnail strip, file pane, scan control and
// command states.
// The workspace implements it; core never sees a window class. Tests use a
// recording fake or a real page viewer.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace mirl::db {
class Recordset;
}

namespace mirl::imaging {
class ImageEdit;
class PageDocument;
class ThumbnailView;
class FileView;
class ScanControl;
} // namespace mirl::imaging

namespace mirl::core {

class CommonDialog;

class WorkspaceView {
public:
    virtual ~WorkspaceView() = default;

    // The folder record: new rows (read by the caller), then a refresh.
    virtual void setFolderRows(db::Recordset rows) = 0;
    // Re-reads the current folder from the folder record (CurrentMainID).
    virtual void RefreshFolders() = 0;
    // Hides the number columns of the document grid.
    virtual void RenameColumns() = 0;
    // Enters or leaves the versions view; the Show Versions row's caption
    // follows.
    virtual void setShowVersions(bool on) = 0;

    // The document grid's rows, with a current row like a recordset: the row
    // count, the 1-based position of the current row (or a value below 1 when
    // it stands before the first row), dropping the current row from the grid
    // (its table rows are already deleted), and moving to the next or previous
    // row from there.
    virtual int docRowCount() = 0;
    virtual int docPosition() = 0;
    virtual void dropCurrentDocRow() = 0;
    virtual void moveDocNext() = 0;
    virtual void moveDocPrevious() = 0;
    // Shows the page of the grid's current document.
    virtual void showCurrentDocPage() = 0;
    // The DocID (column 0) of every grid row, in grid order; the current row
    // stays where it is.
    virtual QList<qint32> docIds() = 0;

    // ---- The page side: display, viewer state, imports and scanning ----
    // The number of the folder shown (Text1(1)), as text.
    virtual QString folderNumberText() = 0;
    // The grid's recordset stands past its last row (or holds none).
    virtual bool docAtEnd() = 0;
    // The current document row: column names and values (0 DocID, 1 MainID,
    // then the document fields), and showing a value already saved.
    virtual QStringList docColumnNames() = 0;
    virtual QVariant docValue(int column) = 0;
    virtual void setDocValue(int column, const QVariant& value) = 0;
    // The file rows of the current document as last queried (adoDocPath).
    virtual db::Recordset& docPathRows() = 0;

    // The page document the page viewer shows, which the window owns.
    virtual imaging::PageDocument& pageDocument() = 0;
    // The imaging controls and the shared Open-file dialog.
    virtual imaging::ImageEdit& ImgEdit1() = 0;
    virtual imaging::ThumbnailView& ImgThumbnail1() = 0;
    virtual imaging::FileView& WebBrowser1() = 0;
    virtual imaging::ScanControl& ImgScan1() = 0;
    virtual CommonDialog& CommonDialog1() = 0;

    // Menus, buttons and frames by name ("mnuPrint", "cmdFirstPage",
    // "fraDocs" ...): enabling and captions.
    virtual void setCommandEnabled(const QString& name, bool on) = 0;
    virtual void setCaption(const QString& name, const QString& caption) = 0;
    // The thumbnail view is on: the Thumb row reads "Normal View".
    virtual bool thumbnailViewOn() = 0;
    // A command of the main window ("mnuPrint2").
    virtual void setMainCommandEnabled(const QString& name, bool on) = 0;

    // The workspace's own operations.
    virtual void EnableDocButtons() = 0;
    virtual void DisableDocButtons() = 0;
    virtual void DisablePage() = 0;
    virtual void DisableViewer2() = 0;
    virtual void LoadData(qint32 searchID) = 0;
    // The folder record is shown read-only: the update button reads "Edit"
    // and opens the rows for editing. Windows that show a folder call it
    // before LoadData.
    virtual void showFolderReadOnly() = 0;
    // Shows another window modally by its name ("frmOutlook") and returns
    // when it closes.
    virtual void showModalWindow(const QString& name) = 0;
};

} // namespace mirl::core
