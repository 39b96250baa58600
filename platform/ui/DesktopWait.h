#pragma once
// The window a command shows while it waits on a program of the desktop
// (the print service, the mail program): it names what is waited for, with
// Cancel, and is modal to the work as a scan's progress window is, so the
// other windows take no command meanwhile but their closes, and a window
// closed meanwhile ends the wait first (ModalToWork, RunningUnder). It
// shows only once the wait has lasted a moment, so a quick answer does not
// flash it. Loaded with the windows, it is what desktop::WaitWindows
// reaches (platform/base/DesktopHelper.h).

namespace mirl::ui {

// Its object name, and how long a wait lasts before it shows.
inline constexpr char kDesktopWaitName[] = "DesktopWait";
inline constexpr int kShowDesktopWaitAfterMs = 400;

} // namespace mirl::ui
