#include "platform/ui/Busy.h"

#include "platform/ui/Hourglass.h"

#include <QCursor>
#include <QGuiApplication>

namespace mirl::ui {
namespace {

bool g_busy = false;

// Logic's requests for the hourglass reach this pointer as soon as the
// window half is loaded.
class WindowsPointer final : public PointerOwner {
public:
    WindowsPointer() { supplyPointer(this); }
    void setBusy(bool on) override { ui::setBusy(on); }
};
WindowsPointer g_pointer;

} // namespace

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
