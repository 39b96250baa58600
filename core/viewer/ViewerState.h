#pragma once
// Bringing the document workspace up to date with what its page viewer
// shows: the page count and annotation groups are kept in the session, the
// position captions are written, and the page, view, annotation, output and
// editing commands are enabled by what is shown and by the user's rights.

#include "core/Outcome.h"

namespace mirl::core {

class Session;
class WorkspaceView;

// Sets AnnotGroupCount, ImgPageCount and (when the page has groups)
// AnnotGroupName; enables the workspace's commands; writes "Documents: p of
// n" / "Versions: p of n" and "Page: p of n"; hands the file to the thumbnail
// strip while thumbnail view is on; ends with the workspace's viewer-edition
// lock-down. Failures end it ("GetImageVariables: ").
Outcome GetImageVariables(Session& s, WorkspaceView& view);

} // namespace mirl::core
