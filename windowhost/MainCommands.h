#pragma once
// The main window as windows of other subsystems reach it, without the main
// window's class: its menu rows and toolbar buttons by name, the windows it
// loads and shows by name, its own commands, and the host of its child
// windows (ChildHost.h). A row's name is a menu row's ("mnuNew", "mnuPrint2")
// or a toolbar button's key ("AddFolder").

#include <QString>

#include <functional>

class QAction;
class QWidget;

namespace mirl::core {
class WorkspaceView;
}

namespace mirl::windowhost {

class ChildHost;

class MainCommands {
public:
    virtual ~MainCommands() = default;

    // ---- Menu rows and toolbar buttons --------------------------------------
    // An unknown name does nothing.
    virtual void setCommandEnabled(const QString& name, bool on) = 0;
    // False for an unknown name.
    virtual bool commandEnabled(const QString& name) const = 0;
    // A menu row by its name; nullptr when the main window has none.
    virtual QAction* command(const QString& name) const = 0;

    // ---- Windows of other subsystems, by name (WindowRegistry.h) -------------
    // The loaded instance, or nullptr.
    virtual QWidget* loadedWindow(const QString& name) = 0;
    // Loads (without showing) the named window; nullptr when not available.
    virtual QWidget* LoadWindow(const QString& name) = 0;
    // Loads it when needed, shows it not modal and gives it the focus.
    virtual QWidget* ShowWindow(const QString& name) = 0;
    // Closes and unloads it; false when it refused to close.
    virtual bool UnloadWindow(const QString& name) = 0;
    // Shows a dialog window modally with the main window as owner, after
    // `prepare`; it is unloaded when it closes. -1 when not available.
    virtual int ShowModal(const QString& name, const std::function<void(QWidget*)>& prepare = {}) = 0;
    // Runs a command another subsystem registered; false when none is.
    virtual bool RunCommand(const QString& name) = 0;

    // ---- The main window's own commands --------------------------------------
    // The toggles of the three working windows, as their menu rows run them.
    virtual void ShowSearch() = 0;
    virtual void SelectDocs() = 0;
    virtual void AddFolder() = 0;
    virtual void ShowAdmin() = 0;
    virtual void ShowArchive() = 0;
    // The DocuShare browser while logged on to DocuShare, else the
    // DocuShare log-on (modal).
    virtual void ShowDocuShare() = 0;
    // The workspace's next-page button: save or drop annotation changes,
    // then one page on.
    virtual void mnuNextClick(core::WorkspaceView& view) = 0;
    // What the log-in's session start drives (ChildWindows.h, LoginDialog).
    virtual void ApplyPermissions() = 0;
    virtual void EnableCommonCommands() = 0;

    // The host of the main window's child windows.
    virtual ChildHost& childHost() = 0;
};

} // namespace mirl::windowhost
