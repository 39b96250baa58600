#pragma once
// Showing the current document's file in the document workspace: a TIFF
// page file in the page viewer from page 1, any other file through the file
// pane (handed to the desktop's program), nothing when there is no file.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {

class Session;
class WorkspaceView;

// A stored file is shown as pages when its extension is "tif" or "tiff" (any
// case); everything else goes to the file pane. The one test of a TIFF name
// for every window that shows, prints or converts a document's file.
bool IsPageFileKind(const QString& imagePath);

// Finds the current document's first file row (left in the workspace's file
// rows), looks for the file in the image store and, for an archived
// document, in the archive, and shows it; a missing file is reported and,
// once the user has closed the box, the viewer emptied. Ends with GetImageVariables and the default
// pointer. Showing a document ends any working copy of the one shown
// before. Failures end it ("GetImage: ").
Outcome GetImage(Session& s, WorkspaceView& view);

} // namespace mirl::core
