#pragma once
// Where a window comes back when it opens at the place and size stored at
// its last close: a size that cannot show the window's controls is not
// applied (the default size is taken instead), a size larger than the room
// it opens in shrinks to that room, and the window is moved to lie inside
// it. Sessions end maximized on a large screen and start on a small one;
// a stored fragment must not come back as one.

#include <QRect>
#include <QSize>

class QWidget;

namespace mirl::ui {

// The rule alone, in pixels. `least` is what shows the controls, `fallback`
// the default size, `room` the area the window opens in (an empty room
// leaves size and place to the other rules). In a room smaller than
// `least` the window takes the room's size: its title bar and close box
// stay within reach.
QRect placeStoredGeometry(const QRect& stored, const QSize& least, const QSize& fallback, const QRect& room);

// The room a window opens in: the main window's client area for a child
// window (`outer` then being its frame), else the available area of its
// screen.
QRect roomOf(const QWidget& outer);

// Applies the rule to `outer` (a child window's frame, or the window); a
// window that opens maximized (as the other child windows are) stays so.
void applyStoredGeometry(QWidget& outer, const QRect& stored, const QSize& least, const QSize& fallback);

} // namespace mirl::ui
