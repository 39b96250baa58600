#pragma once
// Bringing a document's file in from outside: one file of any kind copied
// into the image store, or several TIFF files merged into one; the file row
// of the document is written or re-pointed and the replaced file deleted.
// Also the steps the page insertion and the scan share with the imports.
//
// Every procedure works on the folder and document the workspace shows.

#include "core/Outcome.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QObject;

namespace mirl {
class FileAt;
}

namespace mirl::db {
struct CommandLock;
}

namespace mirl::core {

class Session;
class Link;
class WorkspaceView;

// The lock the imports, the scan and the page insertion take before they
// write the document's file row or Bates number, the window under `owner`
// showing the wait; their outcomes say when (Outcome::beforeWrite).
db::CommandLock pageFilesLock(QObject* owner);

// "All Files...": the chosen file is copied into the folder's image-store
// folder as "f<unique>.<first three letters of its extension>", becomes the
// document's file and is shown; TIFF files are Bates stamped first. A
// cancel shows the document again. Failures end it ("Cannot import file").
Outcome ImportFile(Session& s, WorkspaceView& view);

// "TIF Files...": the chosen TIFF files are merged in the order chosen,
// stamped, and stored as "i<unique>.tif" (unique in the image-store folder)
// as the document's file. Every failure ends it; a cancel is not one.
Outcome ImportTifFiles(Session& s, WorkspaceView& view);
// "MFD...": the same import; an error that reaches it ends it as
// "<number> <description>".
Outcome StartTifImport(Session& s, WorkspaceView& view);
Outcome RunTifImport(Session& s, WorkspaceView& view);

// Merges the pages of `files` into a new temporary file and returns its
// path, or "" with the failure ("CombineFiles: "). One file is taken
// whatever its name; of several, only names ending in "tif" or "iff" (any
// case).
Result<QString> CombineFiles(Link& link, const QStringList& files);

// Writes the current document's file row through the workspace's file rows
// (re-read afterwards): a new row, or the row the rows stand on re-pointed.
// DocID is the grid's current row's; ImagePath `path`; ObjectPath null.
void AddDocPathRow(Link& link, WorkspaceView& view, const QString& path);
void UpdateDocPathRow(Link& link, WorkspaceView& view, const QString& path);

// Re-reads the document's file rows and writes `relativePath` into them (a
// new row, or the first one re-pointed). Returns the replaced relative path
// ("" for a new row): its ImagePath, or its ObjectPath when it had none. A
// second file the row named by its ObjectPath is left under a marker for
// the sweep after a log-in.
QString UpdateFileRow(Session& s, WorkspaceView& view, const QString& relativePath);

// Shows `file` in the viewer, runs the Bates stamp on it and shows page 1
// again at the zoom it had; a stamp text goes into the document's BATES
// field. Returns the stamp's result, with its boxes.
Result<QString> StampAndShow(Link& link, WorkspaceView& view, const QString& file);
// The same for the file in its held folder (one placed in the store), which
// is shown and stamped through that folder alone.
Result<QString> StampAndShow(Link& link, WorkspaceView& view, const FileAt& file);
// Writes `text` into the first document field named BATES (any case), saved
// at once; a document table without one is left alone.
void UpdateBatesField(Link& link, WorkspaceView& view, const QString& text);

// "Email...": the e-mail capture window, modally.
void ShowEmailImport(Session& s, WorkspaceView& view);

// Shows folder CurrentMainID in the workspace with document `searchID`
// selected. Failures end it ("ShowDocs: ").
Outcome ShowDocs(Session& s, WorkspaceView& view, qint32 searchID);

} // namespace mirl::core
