#include "platform/ui/StoredGeometry.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace mirl::ui {
namespace {

// One side: the stored length when it shows the controls, else the
// default (at least what the controls need); never longer than the room.
int side(int stored, int least, int fallback, int room) {
    const int length = stored >= least ? stored : std::max(fallback, least);
    return room > 0 ? std::min(length, room) : length;
}

int place(int stored, int length, int roomStart, int roomLength) {
    if (roomLength <= 0) return stored;
    return std::clamp(stored, roomStart, roomStart + std::max(0, roomLength - length));
}

} // namespace

QRect placeStoredGeometry(const QRect& stored, const QSize& least, const QSize& fallback, const QRect& room) {
    const int w = side(stored.width(), least.width(), fallback.width(), room.width());
    const int h = side(stored.height(), least.height(), fallback.height(), room.height());
    return {place(stored.left(), w, room.left(), room.width()),
            place(stored.top(), h, room.top(), room.height()), w, h};
}

QRect roomOf(const QWidget& outer) {
    if (!outer.isWindow()) {
        if (const QWidget* area = outer.parentWidget()) return QRect(QPoint(0, 0), area->size());
        return {};
    }
    if (const QScreen* screen = outer.screen()) return screen->availableGeometry();
    return {};
}

void applyStoredGeometry(QWidget& outer, const QRect& stored, const QSize& least, const QSize& fallback) {
    // A child window opened while the others are maximized opens maximized
    // too: a geometry set now would draw it at that size with no frame.
    if (outer.isMaximized() || outer.isMinimized()) return;
    outer.setGeometry(
        placeStoredGeometry(stored, least.expandedTo(outer.minimumSize()), fallback, roomOf(outer)));
}

} // namespace mirl::ui
