#pragma once
// Twips, the unit the windows' stored positions and the older forms' own
// arrangements are given in: 1440 to an inch, so 15 to a pixel at 96 dpi.

#include <QString>

namespace mirl::ui {

inline constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) {
    return twips / kTwipsPerPixel;
}

constexpr int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

// The short forms the windows' arrangements use (`using ui::px;`).
constexpr int px(int twips) {
    return twipsToPixels(twips);
}

constexpr int tw(int pixels) {
    return pixelsToTwips(pixels);
}

// A stored position or size ("500", "6735.5") in whole twips; `fallback`
// when the text is no number.
inline int storedTwips(const QString& text, int fallback) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? int(v) : fallback;
}

} // namespace mirl::ui
