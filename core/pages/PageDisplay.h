#pragma once
// Showing the current document's file in the document workspace: a TIFF
// page file in the page viewer from page 1, any other file through the file
// pane (handed to the desktop's program), nothing when there is no file.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {

class Session;
class WorkspaceView;
struct StoredFileRow;
struct DocumentFile;

// A stored file is shown as pages when its extension is "tif" or "tiff" (any
// case); everything else goes to the file pane. The one test of a TIFF name
// for every window that shows, prints or converts a document's file.
bool IsPageFileKind(const QString& imagePath);

// The box of a document's file that cannot be shown: "Could not locate ...
// - " and the path it was looked for at (a stored path that leaves its tree
// as stored), then, for a file there but refused, why. `store` is the image
// store's root; `pages` whether it would show as pages.
QString CouldNotLocateText(const QString& store, const StoredFileRow& row, const DocumentFile& file,
                           bool pages);

// Finds the current document's first file row (left in the workspace's file
// rows), looks for the file in the image store and, for an archived
// document, in the archive, and shows it; a missing file is reported and,
// once the user has closed the box, the viewer emptied. Ends with GetImageVariables and the default
// pointer. Showing a document ends any working copy of the one shown
// before. Failures end it ("GetImage: ").
Outcome GetImage(Session& s, WorkspaceView& view);

} // namespace mirl::core
