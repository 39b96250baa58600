#pragma once
// The log-in dialog "Login" of the main program (login/LogonForm.h): it shows
// the log-in the chosen database asks for (the program's own names and
// passwords, or the account of the running session checked against the
// directory), and its Login goes on with the session start: permissions,
// log switches, the remembered log-in, the history row, the settings, and
// for an administrator the start-up checks and the settings panel.
//
// Constructing the dialog is its loading: it may already connect to the
// remembered data source. The main window shows it modally.

#include "login/LogonForm.h"
#include "shell/SessionStart.h"
#include "windowhost/ChildWindows.h"

class QFrame;

namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::shell {

class frmODBCLogon : public login::LogonForm, public windowhost::LoginDialog {
    Q_OBJECT
public:
    explicit frmODBCLogon(windowhost::WindowContext& ctx, QWidget* parent = nullptr);
    ~frmODBCLogon() override;

    // ---- Controls besides the form's ---------------------------------------
    QFrame* fraStep3;
    QLineEdit* txtDecrypt; // hidden scratch holder
    QLabel* lblChangePwd;  // has no action; kept hidden
    QLabel* Image2;

    // The Windows domain of the chosen database (deciphered).
    QString AuthDomain;

    // ---- Public operations -------------------------------------------------
    // Fills the list with the machine's ODBC data sources instead of the
    // store's. Nothing calls it.
    void GetDSNsAndDriversZZZZZZZZZ();
    // Enables the main window's common commands.
    void DisableMainControls();
    void CreateDSNDB(QString& FilePath);
    bool RetExpired();
    void GetAuthMode();

    // LoginDialog
    void clearPassword() override;

    // ---- Events ------------------------------------------------------------
    void cboDSNListClick();

protected:
    void loading() override;
    void loaded() override;
    void dataSourceChosen() override;
    bool passwordless() const override;
    bool fromViewerDisc() const override;
    QString resolveDataSource() override;
    UserLookup findUser() override;
    void accepted(const accounts::UserRow& user, const QString& password) override;
    void tell(core::Outcome outcome) override;

private:
    // What GetAuthMode read, shown once the database's lock is let go.
    void showAuthMode(const core::Result<SessionStart::AuthChoice>& mode);
    void setInputsVisible(bool visible);
    // The session start after the user check; false when it refused the user.
    bool StartSession(int UserID, int GrpID, const QString& password);
    // What the main window opens after the log-in.
    void openWindows();

    core::Session& s_;
    windowhost::MainCommands& main_;
    SessionStart start_;
    // GetAuthMode waits for another station's change of the database.
    bool modeWaited_ = false;
};

} // namespace mirl::shell
