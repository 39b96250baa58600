#include "platform/ui/Busy.h"

#include <QCursor>
#include <QGuiApplication>

namespace mirl::ui {
namespace {
bool g_busy = false;
}

void setBusy(bool on) {
    if (on == g_busy) return;
    g_busy = on;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (on)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

bool isBusy() { return g_busy; }

} // namespace mirl::ui
