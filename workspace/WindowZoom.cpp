/*
 * Runs a zoom key on a page view: "zoomin" and "zoomout" change the zoom by kZoomStep, "fit" fits
 * the page, and any other key returns false.
 */
#include "workspace/WindowZoom.h"

#include "platform/imageview/PageView.h"
#include "workspace/ViewerRules.h"

namespace mirl::workspace::viewer {

bool windowZoomKey(imageview::PageView& img, const QString& key) {
    if (key == QLatin1String("zoomin")) {
        // The zoom changes and the view redraws only when the viewer rule allows a step from the
        // current zoom. A refused step still returns true, because the key was recognised.
        if (windowZoomsIn(img.zoom())) {
            img.setZoom(img.zoom() + kZoomStep);
            img.refresh();
        }
    } else if (key == QLatin1String("zoomout")) {
        if (windowZoomsOut(img.zoom())) {
            img.setZoom(img.zoom() - kZoomStep);
            img.refresh();
        }
    } else if (key == QLatin1String("fit")) {
        img.fitTo(imaging::FitBest);
    } else {
        return false;
    }
    return true;
}

} // namespace mirl::workspace::viewer
