#pragma once
// Which rights switch which rows and buttons of the main window: the rows
// each right enables after a log-in, the rows every user gets, the rows a
// log-out switches off and the rows the viewer edition never offers. Rows
// are named as MainCommands names them (a menu row or a toolbar button key);
// the main window applies each list in order.

#include <QList>
#include <QString>

namespace mirl::core {
struct Rights;
}

namespace mirl::shell {

struct CommandSwitch {
    QString name;
    bool on = false;
    bool operator==(const CommandSwitch&) const = default;
};
using CommandSwitches = QList<CommandSwitch>;

// The administrator rows follow the administrator right; each pair of rows
// of one command follows its own right, or the administrator right.
CommandSwitches permissionSwitches(const core::Rights& rights);
// Every permission-driven row off, as after a log-out.
CommandSwitches loggedOutSwitches();
// What every logged-in user gets: the Tools menu, the scanner rows (with the
// Scan right) and the first three toolbar buttons.
CommandSwitches commonSwitches(const core::Rights& rights);
// The rows and buttons the viewer edition has no use for, off.
CommandSwitches viewerSwitches();

} // namespace mirl::shell
