#pragma once
// Which rights switch which rows and buttons of the main window: the rows
// each right enables after a log-in, the rows every user gets, the rows a
// log-out switches off and the rows the viewer edition never offers. Rows
// are named as MainCommands names them (a menu row or a toolbar button key).

namespace mirl::core {
struct Rights;
}

namespace mirl::shell {

class MainCommands;

// The administrator rows follow the administrator right; each pair of rows
// of one command follows its own right, or the administrator right.
void applyPermissions(MainCommands& main, const core::Rights& rights);
// Every permission-driven row off, as after a log-out.
void disablePermissionCommands(MainCommands& main);
// What every logged-in user gets: the Tools menu, the scanner rows (with the
// Scan right) and the first three toolbar buttons.
void enableCommonCommands(MainCommands& main, const core::Rights& rights);
// The rows and buttons the viewer edition has no use for, off.
void disableViewerCommands(MainCommands& main);

} // namespace mirl::shell
