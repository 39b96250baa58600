#pragma once
// The "Retention" dialog: the site's retention folder types, each a name,
// a period in days and a kind, and the switch that turns retention on for
// the whole site. Adding, editing and deleting a type is written at once;
// the switch is written by Accept.
//
// The captions of Add and Edit are the dialog's state: "Add"/"Edit" while
// browsing, "Cancel"/"Update" while a type is added or edited.

#include <QDialog>
#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace mirl::admin {

class AdminSession;

class frmRet : public QDialog {
    Q_OBJECT
public:
    // Constructing the dialog is its loading; `folType` names the type to
    // select, "" for none.
    frmRet(AdminSession& session, const QString& folType = QString(), QWidget* parent = nullptr);

    // ---- Controls ----------------------------------------------------------
    QCheckBox* chkEnRet;
    QFrame* Frame1;
    QTreeWidget* lvwRet;
    QLabel* Label1;
    QLineEdit* txtFolType;
    QLabel* Label2;
    QLineEdit* txtPeriod;
    QRadioButton* optEvent;
    QRadioButton* optTimed;
    QPushButton* cmdAdd;
    QPushButton* cmdEdit;
    QPushButton* cmdDel;
    QPushButton* cmdAccept;
    QPushButton* cmdClose;

    // The type to select at the next refresh of the list.
    QString FolType;

    // ---- Public operations -------------------------------------------------
    void DisableCtrls();
    void UpdateRet();
    void RefListview();
    void DelFolType();
    void AddRet();
    void ClearCtrls();
    bool Validate();
    void HighlightSel();

    // ---- Events ------------------------------------------------------------
    void lvwRetClick();
    void chkEnRetClick();
    void cmdAddClick();
    void cmdEditClick();
    void cmdDelClick();
    void cmdAcceptClick();

private:
    int kind() const;
    void browsingCaptions();
    // What cmdAdd and cmdEdit do next; their captions follow.
    enum class AddAction { Add, Cancel };
    enum class EditAction { Edit, Update };
    void setAddAction(AddAction action);
    void setEditAction(EditAction action);
    AddAction addAction_ = AddAction::Add;
    EditAction editAction_ = EditAction::Edit;
    bool adding_ = false;
    AdminSession& s_;
};

} // namespace mirl::admin
