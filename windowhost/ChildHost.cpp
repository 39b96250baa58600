/*
 * Finds the widget to move or resize: the MDI subwindow around a child, else the widget itself,
 * and null for null.
 */
#include "windowhost/ChildHost.h"

#include <QMdiSubWindow>

namespace mirl::windowhost {

QWidget* frameOf(QWidget* w) {
    if (auto* sub = w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr) return sub;
    return w;
}

} // namespace mirl::windowhost
