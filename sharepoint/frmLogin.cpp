/*
 * Builds and runs the log-in dialog. The constructor lays out the three boxes and the OK and
 * Cancel row, fills the user and address boxes through startLogin, and centres the dialog on the
 * primary screen. Changes to the password or address decide whether OK is enabled, and leaving the
 * user or address box tidies its text. OK hands the entries to takeEntries, confirms an
 * unprotected address, then connects on the PeerTask: success accepts the dialog and shows the
 * transfer window, failure re-enables both buttons. Every close path goes through done, which
 * cancels a connect still running.
 */
#include "sharepoint/frmLogin.h"

#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/PlainAddress.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "sharepoint/SPLogin.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/frmSP.h"
#include "windowhost/Outcomes.h"

#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace mirl::sharepoint {

frmLogin::frmLogin(QWidget* parent)
    : QDialog(parent), task_(new ui::PeerTask(this, QString::fromLatin1(kLibraryTitle), portal::Failed)) {
    // cmdOK_Click disables both buttons while a connect runs, so a cancelled connect must give
    // them back here.
    connect(task_, &ui::PeerTask::cancelled, this, [this] {
        cmdOK->setEnabled(true);
        cmdCancel->setEnabled(true);
    });
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("SharePoint Login"));
    // A fixed dialog: no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    // The user box takes at most 50 characters and the password box 25.
    txtUserName->setMaxLength(50);
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMaxLength(25);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtServer = new QLineEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    for (QLineEdit* box : {txtUserName, txtPassword, txtServer})
        ui::selectAllOnFocus(box);

    Label2 = new QLabel(QStringLiteral("Domain/UserName:"), this);
    lblPassword = new QLabel(QStringLiteral("Password"), this);
    lblAddress = new QLabel(QStringLiteral("SharePoint Address"), this);
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdOK_Click(); }, [this] { cmdCancel_Click(); });
    cmdOK = okCancel.ok;
    // OK starts off and is turned on only by okRule once all three boxes hold text.
    cmdOK->setEnabled(false);
    cmdCancel = okCancel.cancel;
    // A change of the user box alone does not run the rule.
    connect(txtPassword, &QLineEdit::textChanged, this, &frmLogin::okRule);
    connect(txtServer, &QLineEdit::textChanged, this, &frmLogin::okRule);
    // Only the user and address boxes are watched for focus loss; the password box is never
    // tidied.
    txtUserName->installEventFilter(this);
    txtServer->installEventFilter(this);

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(txtUserName, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(txtPassword, 1, 1);
    grid->addWidget(lblAddress, 2, 0);
    grid->addWidget(txtServer, 2, 1);
    // The boxes as wide as in the design (2520 and 3728 twips at 15 a pixel).
    txtUserName->setMinimumWidth(168);
    txtPassword->setMinimumWidth(168);
    txtServer->setMinimumWidth(249);
    grid->setColumnStretch(1, 1);
    auto* layout = new QGridLayout(this);
    layout->addLayout(grid, 0, 0);
    layout->addLayout(okCancel.row(), 1, 0);
    // With a fixed size constraint the dialog keeps its size hint and cannot be resized by the
    // user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(txtUserName, txtPassword);
    setTabOrder(txtPassword, txtServer);
    setTabOrder(txtServer, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    // Form_Load runs after the textChanged connections, so filling the address box runs okRule;
    // with the password still empty, OK stays off.
    Form_Load();
    // The dialog is centred from its size hint. Without a primary screen it stays where the window
    // system puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
}

void frmLogin::Form_Load() {
    const LoginStart start = startLogin();
    txtUserName->setText(start.user);
    txtServer->setText(start.address);
}

void frmLogin::okRule() {
    // Checked on each password or address change; the user box counts only as it stands at that
    // moment.
    cmdOK->setEnabled(!txtUserName->text().isEmpty() && !txtPassword->text().isEmpty() &&
                      !txtServer->text().isEmpty());
}

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a box tidies it. The password keeps its blanks: they may be
    // part of it.
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtUserName)
            txtUserName->setText(takeUser(txtUserName->text()));
        else if (watched == txtServer)
            txtServer->setText(tidyAddress(txtServer->text()));
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::cmdOK_Click() {
    // A second OK while the connect is still out is ignored.
    if (task_->running()) return;
    cmdOK->setEnabled(false);
    cmdCancel->setEnabled(false);
    // The entries are handed over before the check below, which reads module().SPLocation.
    takeEntries(txtUserName->text(), txtPassword->text(), txtServer->text());
    const auto again = [this] {
        cmdOK->setEnabled(true);
        cmdCancel->setEnabled(true);
    };
    // Basic credentials go with every request: over plain http the user
    // decides, warned, as at the document-server log-on.
    if (!ui::confirmUnprotectedAddress(module().SPLocation, QStringLiteral("SharePoint"))) {
        again();
        return;
    }
    SPConnected([this, again](bool opened) {
        // A failed connect has already been shown by settle, so only the buttons are restored.
        if (!opened) {
            again();
            return;
        }
        try {
            // The log-in closes first; the transfer window has no owner.
            accept();
            // The transfer window lives on this callback's stack and is destroyed once execModal
            // returns.
            frmSP sp;
            ui::execModal(sp);
        } catch (const MirlError& e) {
            ui::MsgBox(QStringLiteral("OK: ") + numberDescription(e), ui::vbOKOnly,
                       QString::fromLatin1(kLibraryTitle));
            again();
        }
    });
}

void frmLogin::cmdCancel_Click() {
    reject();
}

void frmLogin::done(int result) {
    // Cancel, the close button and accept all arrive here, so a connect still running is always
    // cancelled and the busy pointer cleared.
    task_->cancel();
    ui::setBusy(false);
    QDialog::done(result);
}

void frmLogin::SPConnected(std::function<void(bool)> then) {
    // The busy pointer stays on while the connect is out. settle reports any failure, and only an
    // outcome of kind Done passes true to `then`.
    ui::setBusy(true);
    sharepoint::SPConnected(*task_, [then = std::move(then)](core::Outcome o) {
        ui::setBusy(false);
        then(windowhost::settle(std::move(o)) == core::Outcome::Kind::Done);
    });
}

} // namespace mirl::sharepoint
