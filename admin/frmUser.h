#pragma once
// The "User..." dialog: creates accounts one after another, or edits one.
//
// The stored password hash never goes into a box: while an account is
// edited the two password boxes hold a stand-in, and the hash stays as it
// is unless the password box is edited (typing, pasting or deleting) and
// confirmed, when the new password is hashed. Names and passwords hold no
// blanks and a password is never trimmed.

#include "admin/UserEditor.h"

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

    // Fills the dialog with the account `userID` and the groups, or with
    // the groups alone for a new account (0); false after the box of a
    // failure.
    bool open(int userID);
    // Fills the dialog with a stored account.
    void showAccount(int userID, const QString& userName, const QString& fullName, const QString& desc,
                     int acctStat);
    // Lists the groups and the empty entry (no group), choosing `grpID`.
    void listGroups(const QList<accounts::Group>& groups, int grpID);
    UserEditor& editor() { return editor_; }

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
    UserEditor::Entries entries() const;
    // Settles a check's outcome, with the focus in the entry to put right;
    // whether it passed.
    bool settleCheck(const core::Result<UserEditor::Field>& r);
    // The save once the password is hashed (`hash`; "" keeps the stored one).
    void save(const UserEditor::Entries& e, int group, bool disabled, const QString& hash);
    // What the dialog does after a save.
    void saved(const core::Result<UserEditor::SaveEnd>& r);

    AdminSession& s_;
    frmManager* console_;
    UserEditor editor_;
    bool closing_ = false;
};

} // namespace mirl::admin
