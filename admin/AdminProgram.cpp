/*
 * Starts the administration program. runAdmin sets up the application and the prompt service, then
 * Main refuses a second instance or runs the log-in. Only a console returned by Main starts the
 * event loop. The raise callback lets a later start bring this instance's window forward.
 */
#include "admin/AdminProgram.h"

#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "admin/frmODBCLogon.h"
#include "platform/base/MirlError.h"
#include "platform/instance/SingleInstance.h"
#include "platform/ui/LockWait.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WidgetPrompt.h"
#include "platform/ui/WindowKeys.h"

#include <QApplication>
#include <QLoggingCategory>

namespace mirl::admin {
namespace {
Q_LOGGING_CATEGORY(lcAdmin, "mirl.admin")
}

frmManager* Main(AdminSession& s, instance::SingleInstance& instance) {
    // Where the instance's socket may be kept.
    if (!ui::privateTempReady()) return nullptr;
    try {
        // When another instance holds the claim, it is asked to come forward and this one ends; a
        // MirlError from the claim also ends the program, after it is logged.
        if (instance.claim() == instance::SingleInstance::Claim::Running) {
            if (!instance.handOver()) qCWarning(lcAdmin) << "the running instance could not be told";
            return nullptr;
        }
    } catch (const MirlError& e) {
        qCWarning(lcAdmin) << e.description();
        return nullptr;
    }
    frmODBCLogon login(s);
    if (ui::execModal(login) != QDialog::Accepted) return nullptr;
    // The caller owns the console; runAdmin keeps it in a unique_ptr.
    return new frmManager(s);
}

int runAdmin(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::useButtonEnter();
    ui::showLockWaits();
    QCoreApplication::setOrganizationName(QStringLiteral("Mirl"));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAdminTitle));
    ui::setProgramTitle(QString::fromLatin1(kAdminTitle));
    ui::WidgetPrompt prompt;
    ui::setPromptService(&prompt);

    AdminSession session;
    instance::SingleInstance instance(QStringLiteral("MirlAdmin"));
    std::unique_ptr<frmManager> console;
    instance.setRaise([&console] {
        // A modal window, such as the log-in dialog, is raised ahead of the console; false means
        // there is nothing to show yet.
        QWidget* w = QApplication::activeModalWidget();
        if (!w) w = console.get();
        if (!w) return false;
        w->showNormal();
        w->raise();
        w->activateWindow();
        return true;
    });
    // The log-in dialog is the only window until the console shows.
    QApplication::setQuitOnLastWindowClosed(false);
    console.reset(Main(session, instance));
    int code = 0;
    if (console) {
        // Turned back on so that closing the console ends app.exec; without a console the code
        // stays 0.
        QApplication::setQuitOnLastWindowClosed(true);
        console->show();
        code = app.exec();
    }
    // The console is destroyed before the prompt service is cleared.
    console.reset();
    ui::setPromptService(nullptr);
    return code;
}

} // namespace mirl::admin
