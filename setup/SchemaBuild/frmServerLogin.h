#pragma once
// "Connect": SchemaBuild's log-in to the chosen server, with the session's
// own account ("Windows NT Authentication") or a login name and password
// ("SQL Server Authentication"). It connects the main window's server
// connection and sets its connected flag.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::setup {

class frmDbUtility;

class frmServerLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmServerLogin(frmDbUtility& owner);

    QRadioButton* optNT;
    QRadioButton* optSQL;
    QLabel* Label1; // "Login ID:"
    QLabel* Label2; // "Password:"
    QLineEdit* txtLoginID;
    QLineEdit* txtPwd;
    QPushButton* cmdConnect;
    QPushButton* cmdCancel;

    // Connects the owner's server; false after a message box.
    bool ConnectServer();

    void optNTClick();
    void optSQLClick();
    void cmdConnectClick();
    void cmdCancelClick();

private:
    void connectRule();

    frmDbUtility& owner_;
};

} // namespace mirl::setup
