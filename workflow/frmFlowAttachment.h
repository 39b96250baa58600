#pragma once
// "Zidadov Attachment...": asks whether the workflow about to start carries
// the workspace's current document, its current folder or nothing. The
// choice goes to the workflow state's WFAttachKind ("DOC", "FOLDER", "NONE");
// the caller goes on only when the dialog was accepted (OK).

#include <QDialog>

#include <functional>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::windowhost {
struct WindowContext;
}

namespace mirl::workflow {

class frmFlowAttachment : public QDialog {
    Q_OBJECT
public:
    frmFlowAttachment(core::Session& session, std::function<core::WorkspaceView*()> view,
                      QWidget* parent = nullptr);
    explicit frmFlowAttachment(windowhost::WindowContext& ctx);

    QGroupBox* Frame1;
    QRadioButton* Option1[3];
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    void cmdOKClick();
    void cmdCancelClick();

private:
    void Form_Load();

    core::Session& s_;
    std::function<core::WorkspaceView*()> view_;
};

} // namespace mirl::workflow
