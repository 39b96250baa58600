#pragma once
// The user manager "User Account": the accounts of the program's own log-in
// in a tree, with add, edit and delete. The main window's "&User Manager..."
// command shows it modeless ("frmUsers" in the window registry); it is a
// top-level dialog, not a child window.
//
// Modes: browsing ("&Add", "&Edit" or disabled), adding and editing
// ("Cancel", "&Update"). What each of cmdAdd and cmdEdit does is held apart
// from its caption, and the caption follows it; the two move on their own
// (an account put on show while editing shows "&Edit" beside "Cancel").
//
// A password box holds either the stored hash of the account shown (never
// written back) or a password the user typed for that account (hashed before
// it is stored). Group and state are written only when the user chose other
// ones than the account had.

#include "shell/UserManager.h"

#include <QDialog>
#include <QString>

#include <optional>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
}

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::shell {

class frmUsers : public QDialog {
    Q_OBJECT
public:
    explicit frmUsers(core::Session& session, QWidget* parent = nullptr);
    ~frmUsers() override;

    // ---- Controls ----------------------------------------------------------
    QTreeWidget* TreeView1;
    QGroupBox* Frame1; // "User Information:"
    QLabel* lblUserName;
    QLineEdit* txtUserName;
    QLabel* lblFullName;
    QLineEdit* txtFullName;
    QLabel* lblPassword;
    QLineEdit* txtPassword;
    QLabel* lblConfirm;
    QLineEdit* txtConfirm;
    QLineEdit* txtID;    // hidden: the UserID on show, "" while adding
    QGroupBox* Frame2;   // "Groups:"
    QComboBox* cboGroup; // the rows of tblGrp by name, then an empty entry (no group)
    QGroupBox* Frame3;   // "Status"
    QRadioButton* optActive;
    QRadioButton* optDisabled;
    QPushButton* cmdAdd;
    QPushButton* cmdEdit;
    QPushButton* cmdDelete;
    QPushButton* cmdClose;

    // A password was typed into a password box since the window last filled
    // or emptied the boxes. The log-in dialog's flag is its own.
    bool PwdTyped = false;

    // ---- Public operations -------------------------------------------------
    void LoadUsers();
    void EnableControls();
    void DisableControls();
    void AddUser();
    void AddUpdateUser();
    void ClearFields();

    // ---- Events ------------------------------------------------------------
    void NodeClick(QTreeWidgetItem* node);
    void cmdAddClick();
    void cmdEditClick();
    void cmdDeleteClick();
    void cmdCloseClick();

    // The tree's root node ("Root") and an account's node ("U" + UserID).
    QTreeWidgetItem* rootNode() const;
    QTreeWidgetItem* accountNode(int userID) const;

protected:

private:
    void buildUserInformation();
    void buildButtons();
    void connectControls();
    void setFieldsEnabled(bool on);
    void fillGroups(const QList<accounts::Group>& groups);
    void selectGroup(int grpID);
    int selectedGroup() const;
    void selectState(std::optional<bool> active);
    // What the fields showed when the account was put on show, to tell what
    // the user changed.
    void rememberShown();
    // The save once a typed password is hashed (f.passwordHash).
    void save(const accounts::AccountForm& f);
    // What the window does after a save of `f` that ended with `saved`,
    // and after a deletion.
    void afterSave(const accounts::AccountForm& f,
                   const core::Result<std::optional<accounts::SaveResult>>& saved);
    void afterDelete(const core::Outcome& deleted);
    void finishSave();
    // What a click on cmdAdd or cmdEdit does; each sets the button's caption.
    enum class AddAction { Add, Cancel };
    enum class EditAction { Edit, Update };
    void setAddAction(AddAction action);
    void setEditAction(EditAction action);

    UserManager manager_;
    AddAction addAction_ = AddAction::Add;
    EditAction editAction_ = EditAction::Edit;
    QButtonGroup* states_;
    int defaultGroup_ = 0;
    int shownGroupIndex_ = -1;
    int shownStateId_ = -1;
    int storedGroup_ = 0; // of the account on show, as stored
    bool quietTree_ = false;
    QTreeWidgetItem* changedByPress_ = nullptr;
};

// Registers "frmUsers" for the main window's user manager command.
void registerUserManager(windowhost::WindowRegistry& registry);

} // namespace mirl::shell
