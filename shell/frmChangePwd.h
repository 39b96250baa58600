#pragma once
// "Change Password": an older dialog that changes the password of the account
// named by UserName after checking the old one. Nothing in the program opens
// it, and nothing sets UserName.
//
// The old password is checked against the stored hash, and the new one is
// stored as a hash, as the user manager stores passwords.

#include "shell/PasswordChange.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace mirl::core {
class Session;
}

namespace mirl::shell {

class frmChangePwd : public QDialog {
    Q_OBJECT
public:
    explicit frmChangePwd(core::Session& session, QWidget* parent = nullptr);

    QLineEdit* txtOld;
    QLineEdit* txtNew;
    QLineEdit* txtConfirm;
    QPushButton* cmdChange;

    // The account whose password changes.
    QString UserName;

    void cmdChangeClick();

private:
    void boxChanged();

    PasswordChange change_;
};

} // namespace mirl::shell
