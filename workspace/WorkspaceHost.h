#pragma once
// What the parts of the workspace (the folder panel, the document list, the
// page viewer) ask of the window that holds them: its command runner, its
// measure, its controls' focus, and its own procedures that a change in one
// part sets off across the window (the command states, the document list
// read again). The workspace window implements it.

#include <QString>

#include <functional>

namespace mirl::workspace {

class WorkspaceHost {
public:
    virtual ~WorkspaceHost() = default;

    // Runs a command by its procedure's name, catching what it does not.
    virtual void run(const QString& procedure, const std::function<void()>& body) = 0;
    // Twips of the window as pixels.
    virtual int px(float twips) const = 0;
    // Gives the keyboard to a control by its name ("cmdAdd").
    virtual void focusCommand(const QString& name) = 0;

    // ---- The window's procedures ----
    virtual void CheckAnnotationBox() = 0;
    virtual void EnableButtons() = 0;
    virtual void DisableButtons() = 0;
    virtual void ChangeCaption() = 0;
    virtual void DisableAdd() = 0;
    virtual void EnableAdd() = 0;
    virtual void EnableAdmin(bool AdminRights) = 0;
    virtual void DisableExp() = 0;
    virtual void GetAllDocs() = 0;
    virtual void RefreshRec() = 0;
};

} // namespace mirl::workspace
