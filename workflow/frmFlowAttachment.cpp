/*
 * Builds three radio choices in one group box, lets Form_Load disable the ones the workspace
 * cannot supply, and on OK writes the text at the checked choice's index in kKinds to the
 * session's workflow state before accepting. Cancel only rejects, leaving WFAttachKind as it was.
 */
#include "workflow/frmFlowAttachment.h"

#include "core/Session.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/db/Recordset.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"
#include "workflow/MessageList.h"
#include "workflow/WorkflowClient.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirl::workflow {

namespace {
// Indexed in step with Option1: choice 0 gives "DOC", 1 "FOLDER", 2 "NONE"; the two arrays must
// keep the same order.
const char* const kKinds[3] = {"DOC", "FOLDER", "NONE"};
}

frmFlowAttachment::frmFlowAttachment(core::Session& session, std::function<core::WorkspaceView*()> view,
                                     QWidget* parent)
    : QDialog(parent), s_(session), view_(std::move(view)) {
    setObjectName(QStringLiteral("frmFlowAttachment"));
    setWindowTitle(QStringLiteral("Zidadov Attachment..."));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    Frame1 = new QGroupBox(QStringLiteral("Please select one of the following choices:"));
    auto* options = new QVBoxLayout(Frame1);
    const QString texts[3] = {QStringLiteral("Attach the current document"),
                              QStringLiteral("Attach the current folder"), QStringLiteral("No attachment")};
    for (int i = 0; i < 3; ++i) {
        Option1[i] = new QRadioButton(texts[i]);
        options->addWidget(Option1[i]);
    }
    outer->addWidget(Frame1);

    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdOKClick(); }, [this] { cmdCancelClick(); },
        {.okCaption = QStringLiteral("&OK"), .cancelCaption = QStringLiteral("&Cancel")});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;
    outer->addLayout(okCancel.row());
    outer->setSizeConstraint(QLayout::SetFixedSize);

    Form_Load();
}

frmFlowAttachment::frmFlowAttachment(windowhost::WindowContext& ctx)
    : frmFlowAttachment(ctx.session, workspaceOf(ctx.main)) {}

// Starts from the document choice, then falls back. No view or no document rows leaves only "No
// attachment"; a view whose document path rows are closed or empty loses just the document choice
// and checks the folder.
void frmFlowAttachment::Form_Load() {
    core::WorkspaceView* view = view_ ? view_() : nullptr;
    Option1[0]->setChecked(true);
    if (!view || view->docRowCount() == 0) {
        Option1[0]->setEnabled(false);
        Option1[1]->setEnabled(false);
        Option1[2]->setChecked(true);
        return;
    }
    // Rows can exist while their path recordset is not open, so both checks are needed before the
    // document choice stays usable.
    const db::Recordset& files = view->docPathRows();
    if (!files.isOpen() || files.recordCount() == 0) {
        Option1[0]->setEnabled(false);
        Option1[1]->setChecked(true);
    }
}

void frmFlowAttachment::cmdOKClick() {
    try {
        // The radio buttons share one parent, so at most one is checked; Form_Load always checks
        // one, so one kind is written.
        for (int i = 0; i < 3; ++i)
            if (Option1[i]->isChecked()) workflowState(s_).WFAttachKind = QString::fromLatin1(kKinds[i]);
        accept();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(
            currentError(QStringLiteral("frmFlowAttachment"), QStringLiteral("Unknown error"))));
    }
}

void frmFlowAttachment::cmdCancelClick() {
    reject();
}

} // namespace mirl::workflow
