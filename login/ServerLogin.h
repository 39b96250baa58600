#pragma once
// "Connect": the log-in to a database server, with the session's own account
// ("Windows NT Authentication") or a login name and password ("SQL Server
// Authentication"). It connects its owner's server connection and sets the
// owner's connected flag. SchemaBuild's "frmServerLogin" and the main
// program's retired "frmDBServer" are this dialog with their own texts.

#include "login/ServerOwner.h"

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::login {

// A program's dialog: its name and texts, and how it leads the user.
struct ServerLoginStyle {
    QString objectName;
    QString ntCaption;
    QString sqlCaption;
    // The options' tool tips; none unless given.
    QString ntTip = {};
    QString sqlTip = {};
    // The inputs stand in a frame.
    bool framed = false;
    // The dialog starts on the session's own account with the boxes off,
    // keeps Connect off until a login and a password are typed, Connect is
    // its default button, the login name loses blanks at either end, and a
    // refused login is named in its own box; else a failure shows its
    // source, number and text.
    bool guided = false;
    // A failed connection ends with "Connection to <server> Failed. ...".
    bool tellsFailure = false;
};

class ServerLogin : public QDialog {
    Q_OBJECT
public:
    ServerLogin(ServerOwner& owner, const ServerLoginStyle& style, QWidget* parent = nullptr);

    QFrame* Frame1; // holds the inputs when the style is framed, else none
    QRadioButton* optNT;
    QRadioButton* optSQL;
    QLabel* Label3[2]; // "Login ID:", "Password:"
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

    ServerOwner& owner_;
    bool guided_;
    bool tellsFailure_;
};

} // namespace mirl::login
