#pragma once
// The windows and commands that the main window opens but other subsystems
// build, by name. The main window never names their classes: a subsystem
// registers a factory under the window's name ("frmSearch", "frmMainQV",
// "frmODBCLogon", ...) and the main window's commands create, show and
// unload what the factory makes. A command whose window is not registered
// does nothing and says so in the log.
//
// How a subsystem plugs in: add "<folder>/RegisterWindows.h" declaring
//     namespace mirl::<folder> { void registerWindows(windowhost::WindowRegistry&); }
// and define it in the folder's library; the programs call it at start for
// every window subsystem that has that header (apps/RegisterAll.cpp).
//
// What the main window expects of the windows:
// - Constructing a window is its loading; the factory must not show it.
//   The main window adds a window that is not a QDialog to its MDI area, or
//   shows a QDialog as a dialog of its own.
// - Unloading is closing: the main window closes the window (closeEvent may
//   refuse, as the field designer does) and deletes it. Closing code goes in
//   closeEvent, or in done() for a dialog shown modally.
// - One instance per name while it is loaded; the main window reuses it.
// - A child window keeps its position through frameOf(window) (ChildHost.h).
// - Special operations the main window calls are small interfaces a window
//   also derives from (ChildWindows.h).
// - A window reaches the main window only through WindowContext::main
//   (MainCommands.h) and its child host (ChildHost.h), never through the
//   main window's class.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace mirl::core {
class Session;
}

namespace mirl::windowhost {

class MainCommands;

struct WindowContext {
    core::Session& session;
    MainCommands& main;
};

using WindowFactory = std::function<QWidget*(WindowContext&)>;
using CommandHandler = std::function<void(WindowContext&)>;

class WindowRegistry {
public:
    // The registry the programs fill at start.
    static WindowRegistry& global();

    // Registering a name again replaces the earlier factory.
    void addWindow(const QString& name, WindowFactory factory);
    void addCommand(const QString& name, CommandHandler handler);
    void remove(const QString& name);

    bool hasWindow(const QString& name) const { return windows_.contains(name); }
    // Every window registered, sorted.
    QStringList windowNames() const;

    // nullptr (and a log line) when the name is not registered.
    QWidget* create(const QString& name, WindowContext& ctx) const;
    // False (and a log line) when the name is not registered.
    bool run(const QString& name, WindowContext& ctx) const;

private:
    QHash<QString, WindowFactory> windows_;
    QHash<QString, CommandHandler> commands_;
};

} // namespace mirl::windowhost
