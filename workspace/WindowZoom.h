#pragma once
// The zoom and fit buttons both separate viewer windows share.

#include <QString>

namespace mirl::imageview {
class PageView;
}

namespace mirl::workspace::viewer {

// Carries out "zoomin", "zoomout" or "fit" on `img`; false for any other key.
bool windowZoomKey(imageview::PageView& img, const QString& key);

} // namespace mirl::workspace::viewer
