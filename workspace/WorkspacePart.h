#pragma once
// What every part of the workspace reaches: the session, the workspace as
// the core procedures see it, its menu rows and buttons by name, the
// window's own procedures (WorkspaceHost.h), what it shows, and the widget
// its dialogs open over. The window makes the parts over itself; a test can
// make them over a window of its own.

class QWidget;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::workspace {

class CommandSurface;
class WorkspaceHost;
class WorkspaceModel;

struct WorkspaceParts {
    core::Session& session;
    core::WorkspaceView& workspace;
    CommandSurface& commands;
    WorkspaceHost& host;
    // The folder, documents, page and modes shown.
    WorkspaceModel& model;
    // The widget the dialogs open over (and their events' receiver).
    QWidget& form;
};

// The base of the parts' views: the shared links by name.
class WorkspacePart {
public:
    explicit WorkspacePart(const WorkspaceParts& parts) : parts_(parts) {}

    core::Session& session() const { return parts_.session; }
    core::WorkspaceView& workspace() const { return parts_.workspace; }
    CommandSurface& commands() const { return parts_.commands; }
    WorkspaceModel& model() const { return parts_.model; }
    QWidget& formWidget() const { return parts_.form; }

protected:
    WorkspaceHost& host() const { return parts_.host; }

private:
    WorkspaceParts parts_;
};

} // namespace mirl::workspace
