#include "platform/ui/LockWait.h"

#include "platform/base/FileLock.h"
#include "platform/ui/Busy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

namespace mirl::ui {

void showLockWaits() {
    FileLock::setWaitHook([wasBusy = false, drawn = QElapsedTimer()](FileLock::Wait w) mutable {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        switch (w) {
        case FileLock::Wait::Begins:
            wasBusy = isBusy();
            setBusy(true);
            drawn.invalidate();
            break;
        case FileLock::Wait::Goes:
            // A few times a second is enough to look alive.
            if (drawn.isValid() && drawn.elapsed() < 100) break;
            drawn.start();
            // Painted at once, without the event loop: no click, key or
            // timer of the program runs inside the save.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible()) top->repaint();
            break;
        case FileLock::Wait::Ends:
            setBusy(wasBusy);
            break;
        }
    });
}

} // namespace mirl::ui
