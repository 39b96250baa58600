#pragma once
// The page area as the user sees it: the frame "Image Display Window" with
// the page viewer, its work surface, the thumbnail strip and the pane for
// files that are not page images, the page buttons, and the scan control.
// It builds them on the workspace window, which lays them out and wires the
// buttons, and holds the page document the viewer shows, with the workspace
// model as the keeper of its page number, telling the model what the viewer
// drew. The page viewer
// commands (ViewerCommands) work on it: on the viewer and the strip, the
// window's Zoom menu and Scale to Gray row, page windows, and the window's
// command runner.

#include "workspace/WorkspaceHost.h"
#include "workspace/WorkspacePart.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QMenu;
class QPoint;
class QPushButton;
class QWidget;

namespace mirl::imaging {
class PageDocument;
class PagePosition;
class ScanControl;
class TiffSnapshot;
}

namespace mirl::imageview {
class FileViewPane;
class PageView;
class SaneScanControl;
class ThumbnailStrip;
} // namespace mirl::imageview

namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::workspace {

class ViewerCommandsView : public WorkspacePart {
public:
    // The controls are made on `window`.
    ViewerCommandsView(const WorkspaceParts& parts, windowhost::MainCommands& main, QWidget* window);
    ~ViewerCommandsView();

    QGroupBox* frame() const { return Frame1_; }
    // "|<<", "<", ">" and ">>|".
    QPushButton* firstPageButton() const { return cmdFirstPage_; }
    QPushButton* previousPageButton() const { return cmdPreviousPage_; }
    QPushButton* nextPageButton() const { return cmdNextPage_; }
    QPushButton* lastPageButton() const { return cmdLastPage_; }

    // The document the page viewer shows.
    imaging::PageDocument& pageDocument() { return *document_; }
    imageview::PageView& pageView();
    imageview::ThumbnailStrip& thumbnailStrip() { return *thumbs_; }
    imageview::FileViewPane& filePane() { return *browser_; }
    imaging::ScanControl& scanControl();

    // The window's rows the commands use: the View menu's Scale to Gray row
    // (a plain check) and the Zoom menu.
    void useMenus(QAction* scaleToGray, QMenu* zoom);
    QAction* scaleToGrayRow() { return scaleToGray_; }
    // The Zoom menu, popped up at a screen point.
    void popupZoomMenu(const QPoint& globalPos);
    // A page of a file in a window of its own, read from the descriptor the
    // file was read by (and through its held folder after that).
    void showPageWindow(const imaging::TiffSnapshot& file, int page);

    // Runs a command by its procedure's name, catching what it does not.
    void run(const QString& procedure, const std::function<void()>& body) { host().run(procedure, body); }
    void CheckAnnotationBox() { host().CheckAnnotationBox(); }

private:
    windowhost::MainCommands& main_;
    QPushButton* cmdLastPage_;
    QPushButton* cmdFirstPage_;
    QPushButton* cmdPreviousPage_;
    QPushButton* cmdNextPage_;
    QGroupBox* Frame1_;
    QPointer<imageview::PageView> viewer_;
    imageview::ThumbnailStrip* thumbs_;
    imageview::FileViewPane* browser_;
    std::unique_ptr<imageview::SaneScanControl> scan_;
    QAction* scaleToGray_ = nullptr;
    QMenu* zoom_ = nullptr;
    // The model as the page document's keeper of the page number.
    std::unique_ptr<imaging::PagePosition> position_;
    // After the position, so that it goes before it.
    std::unique_ptr<imaging::PageDocument> document_;
};

} // namespace mirl::workspace
