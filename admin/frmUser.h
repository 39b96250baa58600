#pragma once
// The "User..." dialog: creates accounts one after another, or edits one.
//
// The stored password hash never goes into a box: while an account is
// edited the two password boxes hold a stand-in, and the hash stays as it
// is unless the password box is edited (typing, pasting or deleting) and
// confirmed, when the new password is hashed. Names and passwords hold no
// blanks and a password is never trimmed.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::admin {

class AdminSession;
class frmManager;

class frmUser : public QDialog {
    Q_OBJECT
public:
    frmUser(AdminSession& session, frmManager* console, QWidget* parent = nullptr);

    // ---- Controls ----------------------------------------------------------
    QLabel* Label1;
    QLineEdit* txtUserName; // its tag: the UserID being edited, "" for a new one
    QLabel* Label2;
    QLineEdit* txtFullName;
    QLabel* Label3;
    QLineEdit* txtDesc;
    QLabel* Label4;
    QLineEdit* txtPwd;
    QLabel* Label5;
    QLineEdit* txtConfirmPwd;
    QCheckBox* chkDisabled;
    QLabel* Label6; // "Group:"
    QComboBox* cboMemOf;
    QPushButton* cmdCreate;
    QPushButton* cmdClose;

    // The account being edited; 0 for a new account.
    int userTag() const { return userID_; }
    // Fills the dialog with a stored account (the console's EditUser).
    void showAccount(int userID, const QString& userName, const QString& fullName, const QString& desc,
                     int acctStat);

    // ---- Public operations -------------------------------------------------
    bool Validate();
    void AddUpdateUser();
    void ClrFields();

    // ---- Events ------------------------------------------------------------
    void cmdCreateClick();
    void cmdCloseClick();

protected:
    void done(int r) override;

private:
    void updateOK();
    bool warn(const QString& text, const QString& title, QLineEdit* focus);

    AdminSession& s_;
    frmManager* console_;
    int userID_ = 0;
    QString storedName_; // the name of the account being edited, as stored
    bool closing_ = false;
};

} // namespace mirl::admin
