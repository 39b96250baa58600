#pragma once
// What every command class of the workspace reaches: the session, the
// workspace as the core procedures see it, what it shows, its menu rows and buttons by
// name, and the widget its dialogs open over. The narrow views of the
// command classes add what each needs; the workspace window implements them.

class QWidget;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::workspace {

class CommandSurface;
class WorkspaceModel;

class WorkspacePart {
public:
    virtual ~WorkspacePart() = default;

    virtual core::Session& session() = 0;
    virtual core::WorkspaceView& workspace() = 0;
    virtual CommandSurface& commands() = 0;
    // The folder, documents and modes shown.
    virtual WorkspaceModel& model() = 0;
    // The widget the dialogs open over (and their events' receiver).
    virtual QWidget& formWidget() = 0;
};

} // namespace mirl::workspace
