#pragma once
// What the page viewer commands work on: the page viewer and the thumbnail
// strip, the workspace's core view (file rows, scan control, the shared
// display procedures), the menu rows and buttons by name, and the command
// runner the viewer's events go through. The workspace window implements
// it.

#include "workspace/WorkspacePart.h"

#include <QString>

#include <functional>

class QAction;
class QPoint;

namespace mirl::imageview {
class PageView;
class ThumbnailStrip;
} // namespace mirl::imageview

namespace mirl::workspace {

class ViewerCommandsView : public virtual WorkspacePart {
public:
    virtual imageview::PageView& pageView() = 0;
    virtual imageview::ThumbnailStrip& thumbnailStrip() = 0;
    // The View menu's Scale to Gray row, a plain check.
    virtual QAction* scaleToGrayRow() = 0;
    // The Zoom menu, popped up at a screen point.
    virtual void popupZoomMenu(const QPoint& globalPos) = 0;
    // A page of a file in a window of its own.
    virtual void showPageWindow(const QString& file, int page) = 0;

    // Runs a command by its procedure's name, catching what it does not.
    virtual void run(const QString& procedure, const std::function<void()>& body) = 0;
    virtual void CheckAnnotationBox() = 0;
};

} // namespace mirl::workspace
