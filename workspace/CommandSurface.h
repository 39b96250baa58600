#pragma once
// The commands of the document workspace and of the main window, switched
// by name: menu rows, buttons, frames and toolbar buttons. The workspace
// window implements it over its controls; the state tables (CommandStates.h)
// are written against it, so tests drive them with a recording surface.

#include <QString>

namespace mirl::workspace {

class CommandSurface {
public:
    virtual ~CommandSurface() = default;

    // Workspace menu rows, buttons and frames ("mnuNew", "cmdAdd", "fraDocs").
    virtual void setEnabled(const QString& name, bool on) = 0;
    virtual bool isEnabled(const QString& name) = 0;
    virtual void setCaption(const QString& name, const QString& caption) = 0;
    virtual QString caption(const QString& name) = 0;
    virtual void setChecked(const QString& name, bool on) = 0;
    // Gives or takes the role of the button that Enter presses.
    virtual void setDefaultButton(const QString& name, bool on) = 0;
    // Workspace toolbar buttons, 1 to 19.
    virtual void setButtonEnabled(int index, bool on) = 0;

    // Menu rows of the main window ("mnuTools", "mnuSelect").
    virtual void setMainEnabled(const QString& name, bool on) = 0;
    virtual bool mainChecked(const QString& name) = 0;
};

} // namespace mirl::workspace
