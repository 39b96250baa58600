#pragma once
// A command's own work that takes a moment but waits on nothing outside the
// program (a password's hash or its check) runs on a worker thread, so that
// the windows keep painting however busy the machine is. Until it is done
// the windows take no other command but their closes (ModalToWork) and show
// the hourglass; then `then` runs on the window thread with what the work
// threw (none when it finished). `then` does not run when `owner` went or
// was closed meanwhile: the command ends untold, as a window closed during
// a lock wait ends it. No event loop runs inside: the command goes on from
// the window thread's own loop.
//
// The work gets copies of what it needs: it touches no window, no
// connection and nothing else of the window thread.

#include "platform/base/MirlError.h"

#include <functional>
#include <optional>

class QWidget;

namespace mirl::ui {

using AsideEnd = std::function<void(const std::optional<MirlError>& failed)>;

void workAside(QWidget* owner, std::function<void()> work, AsideEnd then);

// Work aside running now, its `then` not yet run.
int asidesRunning();
// Tests: blocks until the work aside of every command has ended and runs
// what follows each, also of work that what follows starts.
void finishAsides();

} // namespace mirl::ui
