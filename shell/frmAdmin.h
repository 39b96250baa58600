#pragma once
// The administrative settings panel: a small modal panel of buttons from
// which an administrator opens the site's setting dialogs, and the check box
// that decides whether administrators see the panel after every log-in.

#include "windowhost/ChildWindows.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QPushButton;

namespace mirl::core {
class Session;
}

namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::shell {

class frmAdmin : public QDialog, public windowhost::AdminPanel {
    Q_OBJECT
public:
    explicit frmAdmin(windowhost::WindowContext& ctx, QWidget* parent = nullptr);
    ~frmAdmin() override;

    QFrame* Frame1;
    QPushButton* cmdArchive;
    QPushButton* cmdBATES;
    QPushButton* cmdJobSetup;
    QPushButton* cmdMFD;
    QPushButton* cmdFields;
    QPushButton* cmdUserManager; // hidden and never shown
    QCheckBox* Check1;           // "Show at startup."

    // AdminPanel
    void setShowAtStartup(bool ticked) override;

    // Shows the named setting dialog modally, with this panel as its owner.
    // A dialog that is not part of this program shows nothing.
    void ShowSettingDialog(const QString& name);

protected:
    // Every way of closing ends here: the state of the box is stored.
    void done(int r) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void storeState();
    core::Session& s_;
    windowhost::MainCommands& main_;
    bool closed_ = false;
};

} // namespace mirl::shell
