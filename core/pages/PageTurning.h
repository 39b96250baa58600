#pragma once
// The next-page command of the document workspace's ">" button, which the
// main window offers: unsaved annotation changes are saved or dropped first,
// then the viewer moves one page on (never past the last).

#include "core/Outcome.h"

namespace mirl::core {

class Session;
class WorkspaceView;

// Failures end it ("mnuNextClick: "), since the button that calls it has no
// handler of its own.
Outcome mnuNextClick(Session& s, WorkspaceView& view);

} // namespace mirl::core
