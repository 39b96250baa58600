#include "platform/ui/TitleRoom.h"

#include <QApplication>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

namespace mirl::ui {

int titleBarWidth(const QString& title) {
    // Title bars use the system font in bold, often a point larger.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() + 1);
    const QFontMetrics fm(font);
    // The icon and the minimise, maximise and close buttons, each about a
    // title bar high, with the bar's margins.
    const int button = fm.height() + 12;
    return fm.horizontalAdvance(title) + 4 * button + 24;
}

void keepTitleRoom(QWidget* window) {
    const int need = titleBarWidth(window->windowTitle());
    window->setMinimumWidth(qMax(window->minimumWidth(), need));
    if (window->width() < need) window->resize(need, window->height());
}

} // namespace mirl::ui
