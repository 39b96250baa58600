#pragma once
// Small file and row helpers shared by the page display, import, insertion
// and working-copy procedures.

#include <QString>
#include <QtGlobal>

namespace mirl::core {

class Link;
class WorkspaceView;

namespace pagefiles {

// The folder number the workspace shows (its Text1(1)), as a 32-bit whole
// number; throws MirlError 13 when the text is not one.
qint32 currentFolderNumber(WorkspaceView& v);
// The DocID of the grid's current row; throws MirlError when there is none.
qint32 currentDocID(WorkspaceView& v);

// Where new temporary page files go: SystemTempPath, else the private
// temporary folder.
QString tempFolder(const Link& link);

// Deletes the file a document's row named before it was re-pointed, when it
// exists, lies inside the image store (links and ".." resolved) and is not
// `keep`. Throws MirlError
// (70 when the system refuses) when the delete fails.
void deleteReplacedFile(const Link& link, const QString& replacedRelative, const QString& keep);

// Same file on disk (or the same path when either is missing).
bool samePath(const QString& a, const QString& b);

// An archived document keeps its pages and marks as they were archived:
// what a change of them is refused with.
QString archivedPagesText();
// Whether `file` is an archived copy: it lies below a recorded archive root
// of the session's database. False without a database.
bool isArchivedCopy(Link& link, const QString& file);

} // namespace pagefiles
} // namespace mirl::core
