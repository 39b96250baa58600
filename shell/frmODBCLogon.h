#pragma once
// The log-in dialog "Login": lists the data sources of the store, opens the
// shared connection on the chosen one, shows the log-in the database asks
// for (the program's own names and passwords, or the account of the running
// session checked against the directory) and checks the user. Its Login
// goes on with the session start: permissions, log switches, the
// remembered log-in, the history row, the settings, and for an
// administrator the start-up checks and the settings panel.
//
// Constructing the dialog is its loading: it may already connect to the
// remembered data source. The main window shows it modally; exec() returns
// Accepted after a log-in, Rejected when the user cancelled.

#include "shell/ChildWindows.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace mirl::core {
class DSNStore;
class Session;
} // namespace mirl::core

namespace mirl::shell {

class MainCommands;
struct WindowContext;

class frmODBCLogon : public QDialog, public LoginDialog {
    Q_OBJECT
public:
    explicit frmODBCLogon(WindowContext& ctx, QWidget* parent = nullptr);
    ~frmODBCLogon() override;

    // ---- Controls ----------------------------------------------------------
    QFrame* fraStep3;
    QLabel* lblStep3;
    QComboBox* cboDSNList;
    QToolButton* btn;
    QLabel* Label1;
    QLineEdit* txtUserName;
    QLabel* Label2;
    QLineEdit* txtPwd;
    QCheckBox* Check1;
    QPushButton* cmdOK;
    QPushButton* cmdExit;
    QLineEdit* txtDecrypt; // hidden scratch holder
    QLabel* lblChangePwd;  // has no action; kept hidden
    QLabel* Image2;

    // The Windows domain of the chosen database (deciphered).
    QString AuthDomain;

    // ---- Public operations -------------------------------------------------
    // Fills the list with the machine's ODBC data sources instead of the
    // store's. Nothing calls it.
    void GetDSNsAndDriversZZZZZZZZZ();
    // Opens the shared connection on the string; false after a message box.
    bool TestConnection(QString& ConnStr);
    // Enables the main window's common commands.
    void DisableMainControls();
    void DisableControls();
    void EnableControls();
    void GetDSNs();
    void CheckDSNDB();
    void CreateDSNDB(QString& FilePath);
    // The connection string of the listed data source; sets the image root.
    QString GetDSNStr();
    void GetPerm(int GrpID);
    void GetLogging();
    bool RetExpired();
    void GetAuthMode();

    // LoginDialog
    void clearPassword() override;

    // ---- Events ------------------------------------------------------------
    void cboDSNListClick();
    void cmdOKClick();
    void cmdExitClick();
    void btnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;

private:
    bool windowsMode() const;
    void setInputsVisible(bool visible);
    void updateLoginButton();
    // The session start after the user check; false when it refused the user.
    bool StartSession(int UserID, int GrpID, const QString& password);
    void UnloadDialog(QWidget* w);
    void closeStore();

    core::Session& s_;
    MainCommands& main_;
    std::unique_ptr<core::DSNStore> DSNConn;
};

} // namespace mirl::shell
