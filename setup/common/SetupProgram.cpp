/*
 * Starts a setup program: a QApplication with the prompt service installed, then, for
 * Instances::One, a single-instance claim. The claim either hands over to a running copy and
 * returns 0, or installs a raise callback for later starts. Last comes the caller's run, whose
 * code is returned.
 */
#include "setup/common/SetupProgram.h"

#include "platform/base/MirlError.h"
#include "platform/instance/SingleInstance.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WidgetPrompt.h"
#include "platform/ui/WindowKeys.h"

#include <QApplication>
#include <QWidget>

#include <optional>

namespace mirl::setup {

int runSetupProgram(int argc, char** argv, const QString& program, const QString& title, Instances instances,
                    const std::function<int()>& run) {
    QApplication app(argc, argv);
    ui::useButtonEnter();
    QCoreApplication::setOrganizationName(QStringLiteral("Mirl"));
    QCoreApplication::setApplicationName(program);
    ui::WidgetPrompt prompt;
    ui::setPromptService(&prompt);
    ui::setProgramTitle(title);

    // Lives while the window does, answering later starts.
    std::optional<instance::SingleInstance> instance;
    if (instances == Instances::One) {
        // Where the instance's socket may be kept.
        if (!ui::privateTempReady()) return 1;
        instance.emplace(program);
        try {
            if (instance->claim() == instance::SingleInstance::Claim::Running) {
                instance->handOver();
                // The second copy exits with 0 without calling run.
                return 0;
            }
        } catch (...) {
            ui::MsgBox(numberDescription(currentError(title, QStringLiteral("Unknown error."))),
                       ui::vbOKOnly | ui::vbCritical);
            // A claim that throws ends with 1 before any window is shown.
            return 1;
        }
        // The window in front (a dialog over the main window, or the main
        // window itself) comes forward.
        instance->setRaise([] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) w = QApplication::activeWindow();
            if (!w) {
                const QWidgetList tops = QApplication::topLevelWidgets();
                for (QWidget* t : tops)
                    if (t->isVisible()) w = t;
            }
            if (!w) return false;
            if (w->isMinimized()) w->showNormal();
            w->raise();
            w->activateWindow();
            return true;
        });
    }
    const int code = run();
    // prompt is destroyed on return, so the service pointer is dropped first.
    ui::setPromptService(nullptr);
    return code;
}

} // namespace mirl::setup
