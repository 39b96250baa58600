/*
 * Builds the page area's controls on the workspace window: four page buttons, the "Image Display
 * Window" frame, and the scan control. The frame holds the page viewer, the thumbnail strip and
 * the file pane, and all three start hidden. The object owns the page document the viewer draws
 * and a position adapter that sends the document's page reads and moves to the workspace model.
 * The viewer's signals then give the model the page count it drew, or 0 once the display is
 * cleared. The window's layout code and the viewer commands reach every control through the
 * accessors.
 */
#include "workspace/ViewerCommandsView.h"

#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/PagePosition.h"
#include "platform/imaging/TiffSnapshot.h"
#include "windowhost/MainCommands.h"
#include "workspace/NamedControls.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/frmDisplayDoc.h"

#include <QGroupBox>
#include <QMenu>
#include <QPushButton>

namespace mirl::workspace {

namespace {

// The page viewer asks the workspace model for every page move.
class ModelPosition final : public imaging::PagePosition {
public:
    // Keeps a reference only, so the model has to outlive the adapter and the document that uses
    // it.
    explicit ModelPosition(WorkspaceModel& m) : m_(m) {}
    int page() const override { return m_.page(); }
    void movePage(int page) override { m_.movePage(page); }

private:
    WorkspaceModel& m_;
};

} // namespace

ViewerCommandsView::ViewerCommandsView(const WorkspaceParts& parts, windowhost::MainCommands& main,
                                       QWidget* window)
    : WorkspacePart(parts), main_(main), document_(std::make_unique<imaging::PageDocument>()) {
    cmdLastPage_ = makeButton(window, "cmdLastPage", QStringLiteral(">>|"), QStringLiteral("Last Page"), false);
    cmdFirstPage_ = makeButton(window, "cmdFirstPage", QStringLiteral("|<<"), QStringLiteral("First Page"), false);
    cmdPreviousPage_ =
        makeButton(window, "cmdPreviousPage", QStringLiteral("<"), QStringLiteral("Previous Page"), false);
    cmdNextPage_ = makeButton(window, "cmdNextPage", QStringLiteral(">"), QStringLiteral("Next Page"), false);
    Frame1_ = makeFrame(window, "Frame1", QStringLiteral("Image Display Window"));
    // The viewer keeps a reference to the document, which already exists because it is made in the
    // initializer list before this body runs.
    viewer_ = new imageview::PageView(*document_, Frame1_);
    viewer_->setObjectName(QStringLiteral("ImgEdit1"));
    viewer_->setViewVisible(false);
    thumbs_ = new imageview::ThumbnailStrip(Frame1_);
    thumbs_->setObjectName(QStringLiteral("ImgThumbnail1"));
    thumbs_->setViewVisible(false);
    browser_ = new imageview::FileViewPane(nullptr, Frame1_);
    browser_->setObjectName(QStringLiteral("WebBrowser1"));
    browser_->setViewVisible(false);
    scan_ = std::make_unique<imageview::SaneScanControl>(window);

    // The page number is the model's: the viewer draws the page it names,
    // and the model learns what was drawn.
    WorkspaceModel& m = parts.model;
    position_ = std::make_unique<ModelPosition>(m);
    // The document keeps a plain pointer to the adapter. Members are destroyed in reverse order of
    // declaration, so the document goes before the position it points to.
    document_->setPagePosition(position_.get());
    QObject::connect(viewer_, &imageview::PageView::pageDisplayed, &m,
                     [&m](int, int pageCount) { m.setPageDrawn(pageCount); });
    QObject::connect(viewer_, &imageview::PageView::displayCleared, &m, [&m] { m.setPageDrawn(0); });
}

// Defined here, where the owned types are complete, so the unique_ptr members can be destroyed.
ViewerCommandsView::~ViewerCommandsView() = default;

imageview::PageView& ViewerCommandsView::pageView() {
    return *viewer_;
}

imaging::ScanControl& ViewerCommandsView::scanControl() {
    return *scan_;
}

void ViewerCommandsView::useMenus(QAction* scaleToGray, QMenu* zoom) {
    scaleToGray_ = scaleToGray;
    zoom_ = zoom;
}

void ViewerCommandsView::popupZoomMenu(const QPoint& globalPos) {
    // useMenus must have been called first, since zoom_ is null until then.
    zoom_->popup(globalPos);
}

void ViewerCommandsView::showPageWindow(const imaging::TiffSnapshot& file, int page) {
    // The page window is opened through the main window's child host, with the session, the
    // snapshot's at() and fd() values and the page number.
    frmDisplayDoc::showPage(main_.childHost(), session(), file.at(), file.fd(), page);
}

} // namespace mirl::workspace
