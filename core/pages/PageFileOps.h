#pragma once
// Small file and row helpers shared by the page display, import, insertion
// and working-copy procedures.

#include "core/Outcome.h"

#include <QString>
#include <QtGlobal>

namespace mirl::core {

class Link;
class PlacedFile;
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

// Deletes the file a document's row named before it was re-pointed at
// `placed` (the file just put into the store): through the store folder
// `placed` went into, held since, when the row named that folder; else
// through its folder walked from the store's root, no link followed. A row
// naming a path outside the store deletes nothing, nor does one whose file
// another row still names (in any spelling). A file that cannot be
// deleted (its folder past a link, a save holding it elsewhere, the system
// refusing) is named by a marker for the sweep after the next log-in,
// which removes it once no row names it; where something else stands at
// its name (a link, a folder) that is left as it stands, with no marker.
// Returns "" when nothing is left to tell, else
// a sentence naming the file and why it stays, for the user
// (replacedFileBox). Never throws for the file left.
QString deleteReplacedFile(const Link& link, const QString& replacedRelative, const PlacedFile& placed);
// The box that tells `left` (what deleteReplacedFile returned), or nothing.
Outcome replacedFileBox(const QString& left);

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
