#pragma once
// What the output and hand-off commands work on besides the workspace's
// shared links: the few main-window services they start (other windows
// shown modally, the DocuShare window, commands of other subsystems, the
// owner of free windows). The folder row, the document list, the page
// viewer and the file pane they reach through the workspace's core view.

#include "workspace/WorkspacePart.h"

#include <QString>

#include <functional>

namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::workspace {

class OutputView : public WorkspacePart {
public:
    OutputView(const WorkspaceParts& parts, windowhost::MainCommands& main)
        : WorkspacePart(parts), main_(main) {}

    // Another window shown modally by its name, `prepare` run on it first;
    // below 0 when no such window can be made.
    int showMainModal(const QString& name, const std::function<void(QWidget*)>& prepare = {});
    void showDocuShare();
    // A command of the main window by its name.
    void runMainCommand(const QString& name);
    // The window free windows (About) belong to.
    QWidget* ownerWindow();

private:
    windowhost::MainCommands& main_;
};

} // namespace mirl::workspace
