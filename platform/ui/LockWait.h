#pragma once
// A save that waits for a file's lock (another station or window is saving
// it; up to FileLock::waitLimit()) on the window thread: the busy pointer
// shows, and the program's windows keep drawing themselves, so what closed
// just before (a menu) does not stay on the screen. Nothing the user does
// is taken meanwhile. A wait on another thread is left alone.

namespace mirl::ui {

// Once, after the QApplication exists.
void showLockWaits();

} // namespace mirl::ui
