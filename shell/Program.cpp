/*
 * Sets up the application, its prompt service and one session, then runs Main with a splash whose
 * callback creates and loads the main window. The event loop runs only when the start succeeded
 * and the main window is showing; otherwise the returned code stays 0.
 */
#include "shell/Program.h"

#include "core/Session.h"
#include "platform/instance/SingleInstance.h"
#include "platform/ui/LockWait.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WidgetPrompt.h"
#include "platform/ui/WindowKeys.h"
#include "shell/Startup.h"
#include "shell/frmSplash2.h"
#include "shell/mdiMain.h"

#include <QApplication>

#include <memory>

namespace mirl::shell {

int runProgram(int argc, char** argv, windowhost::Edition edition) {
    QApplication app(argc, argv);
    // The program ends when its main window closes, not when the splash does.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::useButtonEnter();
    ui::showLockWaits();
    windowhost::setEdition(edition);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirl"));
    QCoreApplication::setApplicationName(windowhost::titleOf(edition));
    QCoreApplication::setApplicationVersion(windowhost::versionText());
    ui::WidgetPrompt prompt;
    ui::setPromptService(&prompt);

    core::Session session;
    SingleInstance instance(windowhost::titleOf(edition));
    std::unique_ptr<mdiMain> main;
    // A second instance's request is answered by the main window once it exists, otherwise by
    // whatever modal window is active; false tells the caller nothing could be raised.
    instance.setRaise([&main] {
        if (main) {
            main->BringToFront();
            return true;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return false;
        w->raise();
        w->activateWindow();
        return true;
    });

    const bool started = Main(session, instance, [&] {
        frmSplash2 splash(session, [&] {
            // The main window is created only inside the splash's callback, so `main` stays null
            // if the splash never calls it.
            main = std::make_unique<mdiMain>(session);
            main->Load();
        });
        ui::execModal(splash);
    });
    int code = 0;
    // Quitting on the last closed window is off, so running the loop without a visible main window
    // could never end.
    if (started && main && main->isVisible()) code = app.exec();
    // The prompt object is a local about to be destroyed, so the service is reset before
    // returning.
    ui::setPromptService(nullptr);
    return code;
}

} // namespace mirl::shell
