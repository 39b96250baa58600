#pragma once
// Checks that a window's texts can be read: no caption of a label, button,
// check box, option button, group box, tab or column header is cut off by
// its own width or its parent's edge, none overlaps another, and the window
// fits a 1280 x 800 screen.
//
// One line in a window test:
//
//   test::expectTextsFit([&] { return new frmUsers(session); });
//
// builds the window at the default font and again with every font half as
// large again (a desktop scaled to 150 %), shows it offscreen and reports
// each text that does not fit as a test failure naming the control. With
// MIRL_SCREENSHOT_DIR set, each window checked is saved there as a PNG.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace mirl::test {

// Builds the window with `make` (the check deletes it) at the default font
// and at 1.5 times the font, and checks both.
void expectTextsFit(const std::function<QWidget*()>& make);

// The same for a window built already, at the font it has now; the window
// is shown if it is not.
void expectTextsFit(QWidget& window);

// What does not fit in a shown window, one line each ("QLabel lblName
// "User Name:": 52 px of text in 40"); empty when everything fits.
QStringList clippedTexts(QWidget& window);

// What the window's title bar would cut of its title: "" when the title
// shows whole, else a line naming the shortfall. A title bar holds the title
// in the bold title font beside the window's icon and three buttons, each
// as wide as the bar is high.
QString cutTitle(const QWidget& window);

// Sets the application font to the default one times `factor` while it
// lives, and back after.
class ScaledFont {
public:
    explicit ScaledFont(double factor);
    ~ScaledFont();
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

private:
    struct Saved;
    Saved* saved_;
};

} // namespace mirl::test
