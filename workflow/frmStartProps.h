#pragma once
// "Start Workflow": picks a workflow template (the template browser), the
// people for its roles (the role window), a start-up option and a
// description, attaches the current document, the files of the current
// folder or nothing (as the attachment window chose), and launches the
// workflow into the mail store's Outbox.

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::windowhost {
struct WindowContext;
}

namespace mirl::workflow {

struct WorkflowState;

class frmStartProps : public QDialog {
    Q_OBJECT
public:
    frmStartProps(core::Session& session, std::function<core::WorkspaceView*()> view,
                  QWidget* parent = nullptr);
    explicit frmStartProps(windowhost::WindowContext& ctx);

    QLabel* Label1;
    QLabel* lblWFTemplateTitle;
    QPushButton* cmdBrowse;
    QLabel* lblWFDescription;
    QLineEdit* txtWFDescription;
    QLabel* lblStartupOption;
    QComboBox* Combo1;
    QPushButton* cmdRoles;
    QPushButton* cmdStart;
    QPushButton* cmdCancel;

    // Logs on to the mail stores; false (after its message) when that fails.
    bool WFLogon();
    void cmdBrowseClick();
    void cmdRolesClick();
    void cmdStartClick();

    void done(int result) override;

private:
    void Form_Load();
    WorkflowState& st();

    core::Session& s_;
    std::function<core::WorkspaceView*()> view_;
};

} // namespace mirl::workflow
