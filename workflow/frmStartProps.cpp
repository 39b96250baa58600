/*
 * Runs the "Start Workflow" window. A template is chosen through frmExchangeBrowse, its startup
 * options and description are filled in, its roles are assigned through frmRoles when it has any,
 * and Start then attaches stored files and launches it. All of these steps share the session's
 * WorkflowState through st(): the browser leaves the template ID and title there, and the roles
 * window leaves WFRolesAssigned. The calls must come in order: Browse loads WFDocument, Roles
 * (when needed) opens Start, and Start uses the document and then releases it. Every way of
 * closing the window drops the mail session in done().
 */
#include "workflow/frmStartProps.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MailStore.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"
#include "workflow/MessageList.h"
#include "workflow/WorkflowClient.h"
#include "workflow/frmExchangeBrowse.h"
#include "workflow/frmRoles.h"
#include "windowhost/Outcomes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace mirl::workflow {

namespace {

// Title for the messages about a missing client.
const QString kMissingTitle = QStringLiteral("Missing Zidadov Client");

// Wraps the current exception as a MirlError tagged with the given source, with "Unknown error" as
// the fallback.
MirlError frmStartPropsFailure(const QString& source) {
    return currentError(source, QStringLiteral("Unknown error"));
}

} // namespace

frmStartProps::frmStartProps(core::Session& session, std::function<core::WorkspaceView*()> view,
                             QWidget* parent)
    : QDialog(parent), s_(session), view_(std::move(view)) {
    setObjectName(QStringLiteral("frmStartProps"));
    setWindowTitle(QStringLiteral("Start Workflow"));
    // The window deletes itself once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("Select a Workflow Template:"));
    lblWFTemplateTitle = new QLabel;
    lblWFTemplateTitle->setFrameShape(QFrame::StyledPanel);
    lblWFTemplateTitle->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    cmdBrowse = new QPushButton(QStringLiteral("B&rowse..."));
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(lblWFTemplateTitle, 1, 0);
    grid->addWidget(cmdBrowse, 1, 1);

    lblWFDescription = new QLabel(QStringLiteral("Enter Workflow Description:"));
    txtWFDescription = new QLineEdit;
    lblWFDescription->setBuddy(txtWFDescription);
    grid->addWidget(lblWFDescription, 2, 0, 1, 2);
    grid->addWidget(txtWFDescription, 3, 0, 1, 2);

    lblStartupOption = new QLabel(QStringLiteral("Startup Options:"));
    Combo1 = new QComboBox;
    Combo1->setEditable(true);
    // The user may type an option that is not in the list; the typed text is not added, and Start
    // sends currentText as it stands.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    lblStartupOption->setBuddy(Combo1);
    grid->addWidget(lblStartupOption, 4, 0, 1, 2);
    grid->addWidget(Combo1, 5, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    // Made in the window first, so that Tab goes Roles, Start, Cancel.
    cmdRoles = new QPushButton(QStringLiteral("&Roles..."), this);
    const ui::OkCancel startCancel =
        ui::okCancelButtons(this, [this] { cmdStartClick(); }, {},
                            {.okCaption = QStringLiteral("&Start"),
                             .okName = QStringLiteral("cmdStart"),
                             .defaultButton = ui::OkCancelOptions::Default::None});
    cmdStart = startCancel.ok;
    cmdCancel = startCancel.cancel;
    buttons->addWidget(cmdRoles);
    buttons->addStretch();
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 6, 0, 1, 2);
    // Adds half a text line of space above the button row.
    grid->setRowMinimumHeight(6, cmdStart->sizeHint().height() + fontMetrics().height() / 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowseClick(); });
    connect(cmdRoles, &QPushButton::clicked, this, [this] { cmdRolesClick(); });
    Form_Load();
}

// Takes the session and the workspace accessor from the main window, with no parent.
frmStartProps::frmStartProps(windowhost::WindowContext& ctx)
    : frmStartProps(ctx.session, workspaceOf(ctx.main)) {}

// The state belongs to the session, which is how frmRoles and frmExchangeBrowse see the same
// template, document and mail session.
WorkflowState& frmStartProps::st() {
    return workflowState(s_);
}

void frmStartProps::Form_Load() {
    txtWFDescription->clear();
    lblWFTemplateTitle->clear();
    Combo1->setEditText(QString());
    // Until a template is loaded, Roles, Start and the startup options stay closed.
    for (QWidget* w : {static_cast<QWidget*>(cmdRoles), static_cast<QWidget*>(cmdStart),
                       static_cast<QWidget*>(lblStartupOption), static_cast<QWidget*>(Combo1)})
        w->setEnabled(false);
}

void frmStartProps::done(int result) {
    // Runs for Start, Cancel and the close button alike, so no mail session outlives the window.
    st().MailSession.reset();
    QDialog::done(result);
}

// Returns false after telling the user. A failure to create the object and a store failure get
// their own hints; any other error shows its number and description.
bool frmStartProps::WFLogon() {
    try {
        st().MailSession = MailSession::logon();
        return true;
    } catch (...) {
        const MirlError e = frmStartPropsFailure(QStringLiteral("WFLogon"));
        ui::setBusy(false);
        if (e.number() == mirl::err::CantCreateObject)
            ui::MsgBox(
                QStringLiteral("Please make sure Workflow Client is installed and configured properly."),
                ui::vbExclamation, kMissingTitle);
        else if (e.number() == mail::err::StoreFailure)
            ui::MsgBox(
                QStringLiteral("Please ensure that Email Client is installed and configured properly."),
                ui::vbExclamation);
        else
            ui::MsgBox(QStringLiteral("WFLogon: ") + numberDescription(e));
        return false;
    }
}

void frmStartProps::cmdBrowseClick() {
    if (!WFLogon()) return;
    {
        // The browser lives in this block so it is gone before its result is read from the state.
        frmExchangeBrowse browser(st(), this);
        // A browser that failed to load has told the user and closed itself.
        if (!browser.loaded()) return;
        ui::execModal(browser);
    }
    WorkflowState& w = st();
    // No title means nothing was chosen, and the form stays as it was.
    if (w.WFTemplateTitle.isEmpty()) return;

    // The steps run in turn. A failing step stops the rest, unless its error number is 10040,
    // which skips only that step.
    const QList<std::function<void()>> steps{
        [&] {
            txtWFDescription->setText(w.WFTemplateTitle);
            lblWFTemplateTitle->setText(w.WFTemplateTitle);
        },
        // The browser let go of the session when it closed.
        [&] {
            // If the session was dropped, it is logged on again so that the later steps have one.
            if (!w.MailSession) w.MailSession = MailSession::logon();
        },
        [&] {
            w.WFDocument = std::make_shared<StartDocument>();
            w.WFDocument->setSession(w.MailSession);
        },
        [&] { w.MailSession->getMessage(w.WFTemplateID, w.WFTemplateStoreID); },
        [&] { w.WFDocument->setTemplate(w.WFTemplateID); },
        [&] {
            Combo1->clear();
            const int count = w.WFDocument->startupOptionCount();
            if (count > 0) {
                Combo1->setEnabled(true);
                // Startup options are numbered from 1 to count.
                for (int i = 1; i <= count; ++i)
                    Combo1->addItem(w.WFDocument->startupOption(i));
                lblStartupOption->setEnabled(true);
                Combo1->setCurrentIndex(0);
                if (!w.WFDocument->startupPrompt().isEmpty())
                    lblStartupOption->setText(w.WFDocument->startupPrompt());
            } else {
                Combo1->setEnabled(false);
            }
        },
        [&] {
            // A template with roles needs Roles before Start; one without roles can start at once.
            const bool roles = !w.WFDocument->roles().isEmpty();
            cmdRoles->setEnabled(roles);
            cmdStart->setEnabled(!roles);
        },
    };
    for (const auto& step : steps) {
        try {
            step();
        } catch (...) {
            const MirlError e = frmStartPropsFailure(QStringLiteral("Browse"));
            if (e.number() == 10040) continue;
            ui::setBusy(false);
            if (e.number() == mirl::err::CantCreateObject)
                ui::MsgBox(
                    QStringLiteral("Please make sure Zidadov Client is installed and configured properly."),
                    ui::vbExclamation, kMissingTitle);
            else
                ui::MsgBox(sourceNumberDescription(e));
            return;
        }
    }
}

void frmStartProps::cmdRolesClick() {
    {
        frmRoles roles(st(), this);
        ui::execModal(roles);
    }
    if (st().WFRolesAssigned) {
        cmdStart->setEnabled(true);
        cmdStart->setFocus();
    }
}

void frmStartProps::cmdStartClick() {
    WorkflowState& w = st();
    // Start does nothing until Browse has loaded a document.
    if (!w.WFDocument) return;
    ui::setBusy(true);
    // The option is sent only when the template offers options.
    if (Combo1->isEnabled()) w.WFDocument->setStartupOption(Combo1->currentText());
    // A blank description stops here with every button still enabled, so the user can type one and
    // try again.
    if (txtWFDescription->text().isEmpty()) {
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("The flow Description cannot be blank."), ui::vbOKOnly, ui::programTitle());
        txtWFDescription->setFocus();
        return;
    }
    w.WFDocument->setDescription(txtWFDescription->text());
    // All buttons are closed while the launch runs, so it cannot be started twice.
    for (QPushButton* b : {cmdBrowse, cmdRoles, cmdStart, cmdCancel})
        b->setEnabled(false);

    const auto launchError = [](const MirlError& e) {
        ui::setBusy(false);
        if (e.number() == err::NoTemplate)
            ui::MsgBox(numberDescription(e, QStringLiteral(" ")));
        else
            ui::MsgBox(QStringLiteral("Launch Flow Error: %1 occurred. Description: %2")
                           .arg(e.number())
                           .arg(e.description()),
                       ui::vbOKOnly, ui::programTitle());
    };

    // Emptied so that a previous attempt leaves no attachments behind.
    w.WFDocument->attachments().clear();
    try {
        // Returns the names it could not attach; with no workspace accessor the view passed is
        // null.
        const QStringList missing =
            attachStoredFiles(s_, view_ ? view_() : nullptr, w.WFAttachKind, *w.WFDocument);
        if (!missing.isEmpty()) {
            ui::setBusy(false);
            ui::MsgBox(QStringLiteral("These are not attached: %1.")
                           .arg(missing.join(QStringLiteral(", "))),
                       ui::vbInformation, ui::programTitle());
            // The busy state is cleared for the message and set again for the launch.
            ui::setBusy(true);
        }
    } catch (...) {
        // Attaching stops at the failure; the launch still runs.
        launchError(frmStartPropsFailure(QStringLiteral("Start")));
        ui::setBusy(true);
    }

    try {
        w.WFDocument->launch();
    } catch (...) {
        // Nothing was sent: say so, keep the window open for another try and
        // record nothing.
        launchError(frmStartPropsFailure(QStringLiteral("Start")));
        w.WFDocument->attachments().clear();
        cmdBrowse->setEnabled(true);
        // Buttons are reopened as after Browse, with Roles open only when the template has roles.
        cmdRoles->setEnabled(!w.WFDocument->roles().isEmpty());
        cmdStart->setEnabled(true);
        cmdCancel->setEnabled(true);
        return;
    }
    try {
        // History is written only after a successful launch; if writing it fails, the error is
        // shown but the window still closes.
        windowhost::settle(core::LogHistory(s_, core::hist::WorkflowSent, s_.handover.CurrentMainID,
                                       s_.handover.CurrentDocID));
    } catch (...) {
        launchError(frmStartPropsFailure(QStringLiteral("Start")));
    }
    // The launched document is released before the window accepts.
    w.WFDocument.reset();
    ui::setBusy(false);
    accept();
}

} // namespace mirl::workflow
