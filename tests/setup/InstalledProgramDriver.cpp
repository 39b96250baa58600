// Loaded (LD_PRELOAD) by InstallationTest into a program started from an
// installation: it waits for the window the program opens for its user
// ($MIRL_DRIVER_WINDOW, an object name), reads what that window lists, and
// ends the program. It links Qt only, so every library of the suite the
// program uses is the one it found itself. What it saw goes, a line at a
// time, to $MIRL_DRIVER_OUT:
//   BOX <text>          a message box (ends the run)
//   WINDOW <name>       the window awaited is shown
//   ITEM <text>         an entry of a list or drop-down list of that window
//   LIB <path>          a library of the suite mapped into the program
//   END <code>          0 when the window showed

#include "tests/support/ScreenDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTreeWidget>

namespace {

class Driver : public mirl::test::ScreenDriver {
public:
    Driver() : window_(qEnvironmentVariable("MIRL_DRIVER_WINDOW")) {}

private:
    void poll() override {
        if (mirl::test::timeUp()) {
            say(QStringLiteral("TIMEOUT"));
            finish(2);
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                say(QStringLiteral("BOX ") + box->text());
                finish(3);
            }
            QWidget* window = top->objectName() == window_ ? top : top->findChild<QWidget*>(window_);
            if (!window || !window->isVisible()) continue;
            say(QStringLiteral("WINDOW ") + window_);
            for (QComboBox* list : window->findChildren<QComboBox*>())
                for (int i = 0; i < list->count(); ++i)
                    say(QStringLiteral("ITEM ") + list->itemText(i));
            for (QTreeWidget* list : window->findChildren<QTreeWidget*>())
                for (QTreeWidgetItemIterator it(list); *it; ++it)
                    say(QStringLiteral("ITEM ") + (*it)->text(0));
            finish(0);
        }
    }

    QString window_;
};

void start() {
    if (qEnvironmentVariableIsEmpty("MIRL_DRIVER_OUT")) return;
    new Driver;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
