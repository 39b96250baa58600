#pragma once
// What the output and hand-off commands work on: the folder row and the
// document grid shown, the page viewer and file pane (through the
// workspace's core view), and the few main-window services they start. The
// workspace window implements it.

#include "workspace/WorkspacePart.h"

#include <QString>

#include <functional>

namespace mirl::workspace {

class OutputView : public virtual WorkspacePart {
public:
    // ---- The main window ----
    // Another window shown modally by its name, `prepare` run on it first;
    // below 0 when no such window can be made.
    virtual int showMainModal(const QString& name, const std::function<void(QWidget*)>& prepare = {}) = 0;
    virtual void showDocuShare() = 0;
    // A command of the main window by its name.
    virtual void runMainCommand(const QString& name) = 0;
    // The window free windows (About) belong to.
    virtual QWidget* ownerWindow() = 0;
};

} // namespace mirl::workspace
