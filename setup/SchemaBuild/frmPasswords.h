#pragma once
// "Passwords": asked before the tables are made, so that no built-in password
// ever guards them: the password of the first administrator account when the
// database does not have it yet, and the password of the program's login
// when the server does not have that yet.

#include <QDialog>
#include <QString>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace mirl::setup {

class frmPasswords : public QDialog {
    Q_OBJECT
public:
    // An empty name: that account exists and keeps its password.
    frmPasswords(const QString& adminName, const QString& loginName, QWidget* parent = nullptr);

    QGroupBox* fraAdmin;
    QGroupBox* fraLogin;
    QLineEdit* txtAdminPwd;
    QLineEdit* txtAdminConfirm;
    QLineEdit* txtLoginPwd;
    QLineEdit* txtLoginConfirm;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    // "" when not asked.
    QString adminPassword() const;
    QString loginPassword() const;

    // Closes with OK once each asked password is given twice alike.
    void cmdOKClick();

private:
    QString adminName_;
    QString loginName_;
};

} // namespace mirl::setup
