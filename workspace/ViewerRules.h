#pragma once
// The small rules the page viewers share: zoom steps and their limits, the
// rubber band, the page caption of a separate viewer, numbers typed into the
// page and zoom boxes, and who may rewrite a page file.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {
class Session;
struct Rights;
}

namespace mirl::workspace::viewer {

inline constexpr float kZoomStep = 25;
// Zoom In and Zoom Out of the workspace.
inline constexpr float kZoomInLimit = 6553;
inline constexpr float kZoomOutFloor = 25;
// The buttons of the separate viewer windows.
inline constexpr float kWindowZoomInBelow = 6500;
inline constexpr float kWindowZoomOutAbove = 27;
// The zoom a typed percentage may take.
inline constexpr int kCustomZoomMin = 2;
inline constexpr int kCustomZoomMax = 6553;

// The workspace adds a step only while the result stays within the limit,
// and takes one only above the floor.
inline bool workspaceZoomsIn(float zoom) {
    return zoom + kZoomStep <= kZoomInLimit;
}
inline bool workspaceZoomsOut(float zoom) {
    return zoom > kZoomOutFloor;
}
// The separate viewers step while below 6500 and above 27.
inline bool windowZoomsIn(float zoom) {
    return zoom < kWindowZoomInBelow;
}
inline bool windowZoomsOut(float zoom) {
    return zoom > kWindowZoomOutAbove;
}
// A rectangle drawn on the workspace's page zooms when its width and height
// together are neither 0 nor above 6553.
inline bool rubberBandZooms(int width, int height) {
    const long sum = long(width) + long(height);
    return sum != 0 && sum <= long(kZoomInLimit);
}

// "Page: 3 of 12 " (with the blank at the end) of a separate viewer window.
QString windowPageCaption(int page, int pageCount);

// The number a page or zoom box holds: its leading digits after blanks
// ("12" for "12", 62 for "62.5"); 0 when it starts with none.
long leadingNumber(const QString& text);

// A page file is rewritten (rotation, flip, annotations saved, burn-in,
// pages inserted or deleted) only by a user with the edit or administrator
// right, and never under the viewer edition.
bool mayRewritePages(const core::Rights& rights);
// The scanner's dialogs open with the scan or administrator right, never
// under the viewer edition.
bool mayUseScanner(const core::Rights& rights);

// A separate viewer window turns and saves a page only with the rights above
// and only in a file of the image store (never an archived or temporary
// copy). Otherwise stopped with the box that says why ("Access is
// denied..." titled `subject`).
core::Outcome checkWindowRewrite(const core::Session& s, const QString& file, const QString& subject);

} // namespace mirl::workspace::viewer
