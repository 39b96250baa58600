#pragma once
// "Connect": a log-in to a database server, by the session's own account or
// by a login name and password. No command of the program opens it.
//
// It works on its owner's server object, server list and connected flag.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mirl::db {
class Connection;
}

namespace mirl::shell {

// What the owning window lends the form.
class DBServerOwner {
public:
    virtual ~DBServerOwner() = default;
    // The text of the owner's server list: the server's name, or the folder
    // of its local socket.
    virtual QString serverName() const = 0;
    virtual db::Connection& SQLServer() = 0;
    bool isConnected = false;
};

class frmDBServer : public QDialog {
    Q_OBJECT
public:
    explicit frmDBServer(DBServerOwner& owner, QWidget* parent = nullptr);

    QFrame* Frame1;
    QRadioButton* optNT;
    QRadioButton* optSQL;
    QLabel* Label3[2]; // "Login ID:", "Password:"
    QLineEdit* txtLoginID;
    QLineEdit* txtPwd;
    QPushButton* cmdConnect;
    QPushButton* cmdCancel;

    // Connects the owner's server object; false after a message box.
    bool ConnectServer();

    // The connection string for the server: the session's account when
    // `ownAccount`, else the login and password.
    static QString serverConnectionString(const QString& server, bool ownAccount, const QString& login,
                                          const QString& password);

    void optNTClick();
    void optSQLClick();
    void cmdConnectClick();
    void cmdCancelClick();

private:
    DBServerOwner& owner_;
};

} // namespace mirl::shell
