#pragma once
// The main window's work without its window: the inactivity count, the
// checks before its working windows open, whether the administrative
// settings panel is due, the log-out's history row, and the connection and
// settings released when the program ends. The main window (mdiMain) owns
// one MainSession and settles its outcomes.

#include "core/Outcome.h"

#include <QPoint>
#include <QStringList>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::shell {

class MainSession {
public:
    // The minutes without sideways pointer movement after which the session
    // is logged out.
    static constexpr double kIdleMinutes = 15;

    explicit MainSession(core::Session& s);

    // One tick of the inactivity timer `intervalMs` long, the pointer at
    // `pointer`: only sideways movement counts (keyboard input does not),
    // and a transfer or listing still on its way (`tasksRunning`) is the
    // user's work whatever the pointer does. True once the session has
    // been idle kIdleMinutes; the count goes on until restartIdle().
    bool Timer1Tick(int intervalMs, const QPoint& pointer, int tasksRunning);
    void restartIdle();

    // The command-line switch and the field definitions after the first
    // log-in: "DEFAULT" empties them. Throws MirlError.
    void applyDefaultSwitch(const QStringList& args);
    // Whether no folder field is defined (Add Folder); the list is read into
    // SharedSQL. Throws MirlError.
    bool DbIsEmpty();
    // Whether no field is defined at all (Search); a failure is told.
    core::Result<bool> ColEmpty();
    // Whether the administrative settings panel opens: for an administrator
    // when it shows after every log-in, or when it was asked for.
    bool adminPanelDue() const;
    // The panel shows after every log-in.
    bool showAtStartup() const;

    // The log-out's history row, when both switches ask for it: the
    // inactivity's or the user's own.
    core::Outcome logOutRow(bool inactivity);
    // The connection and both recordsets closed and released; a failure is
    // logged, and the rest goes on.
    void ClrResource();
    // Exit: the connection closed and released, the recordset too.
    void exitConnection();
    // The settings written back; a failure is logged.
    void saveSettings();

private:
    core::Session& s_;
};

// Closes the shared connection when open and releases it.
void CloseConnection(core::Link& link);

} // namespace mirl::shell
