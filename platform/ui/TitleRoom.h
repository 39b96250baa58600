#pragma once
// Small windows whose title would be cut in the title bar ("Ann…tion"): the
// window manager draws the title in a bold font beside its buttons, and a
// window narrower than that cuts it.

class QString;
class QWidget;

namespace mirl::ui {

// The width a window needs for its title bar to show `title` whole: the
// title in the bold title font, the window's icon and three title buttons.
int titleBarWidth(const QString& title);

// Keeps the window at least as wide as its current title needs (a window
// that its layout sizes takes the width through the layout instead).
void keepTitleRoom(QWidget* window);

} // namespace mirl::ui
