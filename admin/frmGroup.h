#pragma once
// The "Group" dialog: a group's name, description, fourteen permission
// flags and members. Members are chosen among the accounts in no group and
// nothing is written before OK, which saves everything in one transaction.
//
// The Administration box grants everything: checking it checks every box
// and locks the other thirteen and "Select All"; clearing it clears every
// box. Each list entry shows an account name and carries the account's
// number and the group it had when the dialog read it (0 for an account
// moved in from the available list).

#include "admin/GroupEditor.h"

#include <QDialog>
#include <QString>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace mirl::admin {

class AdminSession;
class frmManager;

class frmGroup : public QDialog {
    Q_OBJECT
public:
    // Constructing the dialog is its loading: the available list is filled.
    frmGroup(AdminSession& session, frmManager* console, QWidget* parent = nullptr);

    // ---- Controls ----------------------------------------------------------
    QLabel* Label1;
    QLineEdit* txtGrpName; // its tag: the group's number, "" for a new group
    QLabel* Label2;
    QLineEdit* txtGrpDesc;
    QGroupBox* Frame1; // "Privilege:"
    std::array<QCheckBox*, groups::kFlagCount> chk; // in the table's order
    QCheckBox* chkAdmin;
    QPushButton* cmdClrPriv;
    QPushButton* cmdSelectAll;
    QLabel* Label3; // "Available Users"
    QListWidget* lvwUsers;
    QLabel* Label4; // "Members"
    QListWidget* lvwMembers;
    QPushButton* cmdAdd;
    QPushButton* cmdAddAll;
    QPushButton* cmdRemove;
    QPushButton* cmdRemoveAll;
    QPushButton* cmdCreate;
    QPushButton* cmdClose;

    // Fills the dialog with a stored group (the console's EditGrp); false
    // when the group is gone, leaving the dialog empty. Throws MirlError.
    bool loadGroup(int grpID);

    // ---- Public operations -------------------------------------------------
    void RemoveUsers(bool all);
    void DisableAll();
    void EnableAll();
    void AddGroup();
    groups::Flags GetPerm() const;
    void ListUsers();
    void EnableAdd();
    void EnableRemove();
    void AddUsers(bool all);
    void SelectAll();
    void ClearAll();

protected:
    void done(int r) override;

private:
    // The constructor's steps, in order.
    void buildNames();
    void buildPrivileges();
    void buildMembers();
    QLayout* buildButtons();
    void layOut(QLayout* buttons);
    void setFocusOrder();
    void connectControls();

    void adminClicked();
    static QListWidgetItem* entry(int userID, const QString& name, int tag);

    AdminSession& session_;
    frmManager* console_;
    GroupEditor editor_;
    bool closing_ = false;
};

} // namespace mirl::admin
