#include "shell/LoginFlow.h"

#include "platform/base/MirlError.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/ModalRunner.h"
#include "shell/FieldDefinitions.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/Errors.h"
#include "windowhost/MainCommands.h"

#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace mirl::shell {

LoginResult runLogin(windowhost::MainCommands& main, QWidget& frame, bool afterLogOut) {
    QPointer<QWidget> w = main.LoadWindow(QStringLiteral("frmODBCLogon"));
    auto* dialog = qobject_cast<QDialog*>(w.data());
    if (!dialog) {
        if (w) main.UnloadWindow(QStringLiteral("frmODBCLogon"));
        return LoginResult::Unavailable;
    }
    if (afterLogOut)
        if (auto* login = dynamic_cast<windowhost::LoginDialog*>(dialog)) login->clearPassword();
    // The first log-in comes while the desktop is still placing the frame:
    // wait until it shows, then centre the dialog on it, as later ones are.
    waitUntilShown(frame);
    dialog->adjustSize();
    dialog->move(frame.frameGeometry().center() - dialog->rect().center());
    const int result = ui::execModal(*dialog);
    if (w) main.UnloadWindow(QStringLiteral("frmODBCLogon"));
    return result == QDialog::Accepted ? LoginResult::LoggedIn : LoginResult::Cancelled;
}

void waitUntilShown(QWidget& w) {
    QWindow* window = w.windowHandle();
    if (!w.isVisible() || !window || window->isExposed()) return;
    // An event filter on the native window ends the wait at its first
    // exposure; a desktop that never shows it costs two seconds at most.
    class ExposeWatch final : public QObject {
    public:
        explicit ExposeWatch(QEventLoop& loop) : loop_(loop) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Expose) loop_.quit();
            return false;
        }

    private:
        QEventLoop& loop_;
    };
    QEventLoop loop;
    ExposeWatch watch(loop);
    window->installEventFilter(&watch);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    window->removeEventFilter(&watch);
}

void checkFieldDefinitions(core::Session& s, windowhost::MainCommands& main) {
    try {
        if (folderDefinitionsMissing(s) && main.LoadWindow(QStringLiteral("frmDesign"))) {
            // Loading and unloading the designer rewrites both definition
            // tables from the real columns; it may refuse to unload.
            main.UnloadWindow(QStringLiteral("frmDesign"));
        }
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("ChkFieldDef"), e);
    }
}

} // namespace mirl::shell
