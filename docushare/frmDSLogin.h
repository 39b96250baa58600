#pragma once
// The DocuShare log-on dialog "DS Login": server address, optional proxy,
// user name and password. Its Login logs on (DsLogon.h) and on success
// opens the browser window afresh.
//
// Constructing the dialog is its loading (from the stored settings); the
// main window shows it modally and discards it when it closes. The log-on
// runs on a worker thread; closing the dialog meanwhile cancels it.

#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::core {
class Outcome;
class Session;
} // namespace mirl::core
namespace mirl::ui {
class PeerTask;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::docushare {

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

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void txtProxyHost_Change();
    void requiredChange();
    // What the log-on ended with: its boxes, then the browser or another try.
    void loggedOn(core::Outcome o);

    core::Session& s_;
    windowhost::MainCommands& main_;
    ui::PeerTask* task_;
};

} // namespace mirl::docushare
