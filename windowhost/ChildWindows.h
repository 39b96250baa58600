#pragma once
// The few operations the main window calls on windows that other subsystems
// build. A registered window (WindowRegistry.h) derives from the interface
// of its role besides its Qt class; the main window finds it with
// dynamic_cast and leaves out the call when the window lacks it.

#include <QList>
#include <QtGlobal>

class QMenu;

namespace mirl::windowhost {

// "frmODBCLogon": the log-in dialog, a QDialog shown modally by the main
// window when it loads and after every log-out. exec() returns Accepted once
// a user has logged in and the session start has run, Rejected when the user
// cancelled; the main window then closes, which ends the program.
//
// Its session start drives the main window (WindowContext::main) through
// these operations of MainCommands (MainCommands.h), in this order:
//   ApplyPermissions()      once the user is accepted: every permission-driven
//                           command is set from the session's flags, enabled
//                           or disabled;
//   EnableCommonCommands()  after the dialog has closed (scanner commands,
//                           Tools, toolbar buttons 1 to 3);
//   ShowSearch(), and for an administrator ShowArchive(); then ShowAdmin();
//   ShowWindow("frmSearch") when the session's ReLogin is set.
// The viewer lock-down after each log-in is the main window's own business.
class LoginDialog {
public:
    virtual ~LoginDialog() = default;
    // Empties the password box; called after the dialog's loading and before
    // it is shown again after a log-out.
    virtual void clearPassword() = 0;
};

// "frmMainQV": the document workspace.
class WorkspaceWindow {
public:
    virtual ~WorkspaceWindow() = default;
    // Loads folder CurrentMainID (0: none, ready for a new folder) and
    // positions the grid on document SearchID when it is above 1.
    virtual void LoadData(qint32 SearchID) = 0;
};

// A child window with a menu bar of its own: while it is the active child,
// the main window shows these menus in place of its own.
class MenuBarOwner {
public:
    virtual ~MenuBarOwner() = default;
    // The menus of the bar, left to right; the window owns them.
    virtual QList<QMenu*> menuBarMenus() const = 0;
};

// "frmArchive": the archive window, shown modally by ShowArchive.
class ArchiveWindow {
public:
    virtual ~ArchiveWindow() = default;
    // ShowExpired: list every folder whose expiry date has come when shown.
    virtual void setShowExpired(bool on) = 0;
    // Selects the option "All expired files".
    virtual void selectAllExpired() = 0;
};

// "frmAdmin": the administrative settings panel.
class AdminPanel {
public:
    virtual ~AdminPanel() = default;
    // Ticks or clears "Show at startup.".
    virtual void setShowAtStartup(bool ticked) = 0;
};

} // namespace mirl::windowhost
