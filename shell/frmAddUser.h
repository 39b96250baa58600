#pragma once
// "User Account": the older dialog that creates an account, or changes the
// one frmAccounts put into it. Only frmAccounts opens it.
//
// Its "Permissions:" options stand for the lowest-numbered group of tblGrp
// that grants administration (Administrator) or does not (User); an edited
// account keeps its group and state unless the user picks other options. Its
// password boxes hold the stored hash of the edited account, which is kept,
// or a typed password, which is hashed.

#include "shell/UserManager.h"
#include "shell/frmAccounts.h"

#include <QString>

#include <array>

class QGroupBox;
class QLineEdit;
class QRadioButton;


namespace mirl::shell {

class frmAddUser : public AccountForm {
    Q_OBJECT
public:
    explicit frmAddUser(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    QGroupBox* Frame1; // "User Information:"
    QLineEdit* txtUserName;
    QLineEdit* txtFullName;
    QLineEdit* txtPassword;
    QLineEdit* txtConfirm;
    QLineEdit* txtID;                     // hidden
    QGroupBox* Frame2;                    // "Permissions:"
    std::array<QRadioButton*, 2> Option1; // 0 "User", 1 "Administrator"
    QGroupBox* Frame3;                    // "Status"
    std::array<QRadioButton*, 2> Option2; // 0 "Active", 1 "Disabled"
    QPushButton* cmdOK;
    QPushButton* cmdClose;

    // The recorded choices: "1" User, "2" Administrator; "0" Active,
    // "1" Disabled; "" while none is chosen.
    QString Permission;
    QString Status;
    // A password was typed since the boxes were last filled or emptied.
    bool PwdTyped = false;

    void AddUpdateUser();
    void ClrFields();
    void DisableControls();
    void EnableControls();

    // Fills the dialog with an account for editing.
    void showAccount(const accounts::Account& a, bool adminGroup);

    void cmdOKClick();
    void cmdCloseClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The save once a typed password is hashed (f.passwordHash).
    void save(const accounts::AccountForm& f);
    void updateOK();
    void record();

    windowhost::WindowContext& ctx_;
    UserManager manager_;
    QString shownPermission_;
    QString shownStatus_;
};

} // namespace mirl::shell
