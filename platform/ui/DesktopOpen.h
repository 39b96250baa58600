#pragma once
// Opening a file, folder or address in the desktop's program for it, through
// xdg-open, without waiting: the caller learns afterwards whether the desktop
// managed, so that a failure (no program for the file, no desktop) can be
// told to the user. QDesktopServices only says whether xdg-open started.

#include <QUrl>

#include <functional>

namespace mirl::ui {

// Runs xdg-open on `url` (a local file is passed as its path). `done` runs
// on the event loop with true when xdg-open ended without error, false when
// it failed or could not start.
void openOnDesktop(const QUrl& url, std::function<void(bool ok)> done);

} // namespace mirl::ui
