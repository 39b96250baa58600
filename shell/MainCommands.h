#pragma once
// The main window's commands as windows of other subsystems reach them: by
// name, without the main window's class. A name is a menu row's
// ("mnuNew", "mnuPrint2") or a toolbar button's key ("AddFolder").

#include <QString>

namespace mirl::shell {

class MainCommands {
public:
    virtual ~MainCommands() = default;
    // An unknown name does nothing.
    virtual void setCommandEnabled(const QString& name, bool on) = 0;
    // False for an unknown name.
    virtual bool commandEnabled(const QString& name) const = 0;
};

} // namespace mirl::shell
