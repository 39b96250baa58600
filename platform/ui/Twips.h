#pragma once
// Twips, the unit the windows' stored positions and the older forms' own
// arrangements are given in: 1440 to an inch, so 15 to a pixel at 96 dpi.

namespace mirl::ui {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

} // namespace mirl::ui
