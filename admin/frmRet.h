#pragma once
// The "Retention" dialog: the site's retention folder types, each a name,
// a period in days and a kind, and the switch that turns retention on for
// the whole site. Adding, editing and deleting a type is written at once;
// the switch is written by Accept.
//
// The captions of Add and Edit follow the editor's mode: "Add"/"Edit" while
// browsing, "Cancel"/"Update" while a type is added or edited.

#include "admin/RetentionEditor.h"

#include <QDialog>
#include <QString>

#include <functional>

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
    void buildControls();
    void layOut();
    int kind() const;
    // The mode, and the captions of Add and Edit with it.
    void setMode(RetentionEditor::Mode mode);
    // Runs `write` once the types' lock is had; `written` follows when it
    // went through.
    void writeLocked(std::function<core::Outcome()> write, RetentionEditor::Write what,
                     std::function<void()> written);

    AdminSession& session_;
    RetentionEditor editor_;
};

} // namespace mirl::admin
