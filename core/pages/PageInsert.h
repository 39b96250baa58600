#pragma once
// Adding pages to the current document: pages of chosen TIFF files inserted
// at the page the viewer shows or appended after the last, and scanning a
// document's file.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {

class Session;
class WorkspaceView;

// "From file..." of "Insert TIF" (mode "Insert") and "Append TIF" ("Append"):
// the chosen files are merged and stamped in a temporary file, then their
// pages enter the file the viewer shows before the page it showed, or after
// its last page. Every failure is reported and the next step goes on; when
// the pages could not be merged nothing else happens. A cancel is reported
// as error 32755.
Outcome InsertAppendPages(Session& s, WorkspaceView& view, const QString& mode);

// "Scanner...": scans into a new "i<unique>.tif" in the folder's image-store
// folder, stamps and shows it, and makes it the document's file (a new file
// row, or the existing row re-pointed with the replaced file deleted). A
// scan result other than 0 and 9254 ends it as "Scanner Error Return #: ";
// 9254 (a run that stopped early) is told and its pages go on. Failures end
// it ("FScanner: ").
Outcome FScanner(Session& s, WorkspaceView& view);

} // namespace mirl::core
