#pragma once
// "Assign Roles": the start document's roles; the address book gives each
// one its recipients, and OK is open once every role has some.

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mirl::workflow {

struct WorkflowState;

class frmRoles : public QDialog {
    Q_OBJECT
public:
    frmRoles(WorkflowState& state, QWidget* parent = nullptr);

    QLabel* Label1;
    QListWidget* RoleList;
    QLineEdit* DisplayName;
    QPushButton* cmdTo;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    void RoleListClick(int index);
    void cmdToClick();
    void cmdOKClick();

    int RoleIndex = 0;
    // Entry i (from 1) holds the recipient text given to role i.
    QStringList RoleNames;

private:
    void Form_Load();

    WorkflowState& st_;
};

} // namespace mirl::workflow
