#pragma once
// The DocuShare log-on dialog "DS Login": server address, optional proxy,
// user name and password. Its Login makes a new server object, logs on, and
// on success stores the entries (the password enciphered), writes the
// history row and opens the browser window afresh.
//
// Constructing the dialog is its loading (from the stored settings); the
// main window shows it modally and discards it when it closes. The log-on
// runs on a worker thread; closing the dialog meanwhile cancels it.

#include "platform/docushare/DsServer.h"

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::core {
class Session;
}
namespace mirl::ui {
class PeerTask;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::docushare {

// The log-on the entries ask for: the proxy address only when the proxy is
// ticked and both host and port are given.
LogonParams logonRequest(const QString& address, bool proxyTicked, const QString& host, const QString& port,
                         const QString& user, const QString& password);

// What a refused log-on says: the server's own refusal of the account (a
// wrong password) as the dialog always said it, and a failure of the way to
// the server (no connection, a certificate that is not trusted) with why.
QString logonFailureText(int code, const QString& why);

class frmDSLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmDSLogin(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    QFrame* Frame1;
    QLineEdit* txtDocushare;
    QCheckBox* Check1;
    QLineEdit* txtProxyHost;
    QLineEdit* txtPort;
    QLineEdit* txtUserName;
    QLineEdit* txtPassword;
    QPushButton* cmdLogin;

    // True when the entries suffice to log on; tidies them and reports the
    // first one missing.
    bool ValidateData();

    void cmdLogin_Click();
    void Check1_Click();
    // Leaving a box: the address gets its closing "/", user name and password are trimmed.
    void txtDocushare_LostFocus();
    void txtUserName_LostFocus();
    void txtPassword_LostFocus();

    ui::PeerTask* task() const { return task_; }
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void txtProxyHost_Change();
    void requiredChange();
    void loggedOn();
    void resetAfterFailure();

    core::Session& s_;
    windowhost::MainCommands& main_;
    ui::PeerTask* task_;
};

} // namespace mirl::docushare
