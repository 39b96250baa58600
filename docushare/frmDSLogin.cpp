/*
 * Builds the DS Login dialog, fills it from the stored settings and runs the log-on. Entries are
 * tidied when they lose focus, and Login is enabled and made the default button only while the
 * address, user name and password are all non-empty. cmdLogin_Click first validates the entries,
 * then asks about an address that sends the password unprotected, and finally calls logOn on the
 * dialog's PeerTask. loggedOn settles the outcome: on failure it re-enables Login, and on success
 * it accepts and reopens the DocuShare browser window. done cancels a pending log-on and clears
 * the busy cursor.
 */
#include "docushare/frmDSLogin.h"

#include "cipher/PassPhrase.h"
#include "core/Session.h"
#include "docushare/DsLogon.h"
#include "docushare/EntryRules.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace mirl::docushare {

namespace {

// Shared by all five entries: a named line edit with a length limit that selects all of its text
// when it gets focus.
QLineEdit* box(QWidget* parent, const char* name, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    ui::selectAllOnFocus(e);
    return e;
}

} // namespace

frmDSLogin::frmDSLogin(windowhost::WindowContext& ctx, QWidget* parent)
    : QDialog(parent), s_(ctx.session), main_(ctx.main),
      task_(new ui::PeerTask(this, QStringLiteral("DSServer"), err::InvalidProcedureCall)) {
    setObjectName(QStringLiteral("frmDSLogin"));
    // cmdLogin_Click disabled Login, so after a cancel the required entries decide again whether
    // it is enabled.
    connect(task_, &ui::PeerTask::cancelled, this, [this] { requiredChange(); });
    setWindowTitle(QStringLiteral("DS Login"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setFrameShadow(QFrame::Sunken);
    txtDocushare = box(Frame1, "txtDocushare", 100);
    Check1 = new QCheckBox(QStringLiteral("Use Proxy"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    txtProxyHost = box(Frame1, "txtProxyHost", 25);
    txtPort = box(Frame1, "txtPort", 6);
    txtUserName = box(Frame1, "txtUserName", 20);
    txtPassword = box(Frame1, "txtPassword", 20);
    txtPassword->setEchoMode(QLineEdit::Password);
    cmdLogin = new QPushButton(QStringLiteral("&Login"), Frame1);
    cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    // Stays disabled until requiredChange finds all three required entries filled.
    cmdLogin->setEnabled(false);
    // The proxy boxes start disabled; checking Use Proxy enables them through Check1_Click.
    txtProxyHost->setEnabled(false);
    txtPort->setEnabled(false);
    setBackground(txtProxyHost, QPalette::Midlight);
    setBackground(txtPort, QPalette::Midlight);
    digitsOnly(txtPort, false);
    txtDocushare->setMinimumWidth(300);
    txtProxyHost->setMinimumWidth(170);
    txtPort->setMinimumWidth(60);

    auto* grid = new QGridLayout(Frame1);
    const auto label = [this](const char* text) { return new QLabel(QString::fromLatin1(text), Frame1); };
    grid->addWidget(label("Docushare URL:"), 0, 0);
    grid->addWidget(txtDocushare, 0, 1, 1, 3);
    grid->addWidget(Check1, 1, 1, 1, 3);
    grid->addWidget(label("Proxy Host:"), 2, 0);
    grid->addWidget(txtProxyHost, 2, 1);
    grid->addWidget(label(" Port:"), 2, 2);
    grid->addWidget(txtPort, 2, 3);
    grid->addWidget(label("User Name:"), 3, 0);
    grid->addWidget(txtUserName, 3, 1);
    grid->addWidget(label("Password:"), 4, 0);
    grid->addWidget(txtPassword, 4, 1);
    grid->addWidget(cmdLogin, 5, 3);
    grid->setColumnStretch(1, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Frame1);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(txtDocushare, Check1);
    setTabOrder(Check1, txtProxyHost);
    setTabOrder(txtProxyHost, txtPort);
    setTabOrder(txtPort, txtUserName);
    setTabOrder(txtUserName, txtPassword);
    setTabOrder(txtPassword, cmdLogin);

    connect(Check1, &QCheckBox::toggled, this, &frmDSLogin::Check1_Click);
    connect(txtProxyHost, &QLineEdit::textChanged, this, &frmDSLogin::txtProxyHost_Change);
    // Only these three boxes drive requiredChange and the focus-out tidying; the proxy boxes take
    // part in neither.
    for (QLineEdit* e : {txtDocushare, txtUserName, txtPassword}) {
        connect(e, &QLineEdit::textChanged, this, &frmDSLogin::requiredChange);
        e->installEventFilter(this);
    }
    connect(cmdLogin, &QPushButton::clicked, this, &frmDSLogin::cmdLogin_Click);

    // Runs after the connections so its setText and setChecked calls fire the handlers.
    // setChecked(true) on the unchecked box emits toggled and so enables the proxy boxes.
    Form_Load();
    // The dialog isn't shown yet, so sizeHint stands in for its size when centring it on the
    // primary screen; with no primary screen it stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(sizeHint().width() / 2, sizeHint().height() / 2));
}

void frmDSLogin::Form_Load() {
    txtDocushare->setText(s_.settings.DocuShareLocation);
    txtProxyHost->setText(s_.settings.ProxyHostName);
    txtPort->setText(s_.settings.ProxyPort);
    // The stored value counts only when it trims to 1 (e.g. " 1 "); empty or any other text leaves
    // the proxy off. Setting the host text above may already have enabled the port through
    // txtProxyHost_Change, so both proxy boxes are disabled again here.
    if (s_.settings.UseProxy.trimmed().toInt() != 1) {
        Check1->setChecked(false);
        txtProxyHost->setEnabled(false);
        txtPort->setEnabled(false);
    } else {
        Check1->setChecked(true);
    }
    txtUserName->setText(s_.settings.DSUserName);
    // The stored password passes through cipher::decipherStored before it is put in the box.
    txtPassword->setText(cipher::decipherStored(s_.settings.DSPwd));
}

bool frmDSLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == txtDocushare) txtDocushare_LostFocus();
        if (watched == txtUserName) txtUserName_LostFocus();
        if (watched == txtPassword) txtPassword_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

void frmDSLogin::Check1_Click() {
    const bool on = Check1->isChecked();
    txtProxyHost->setEnabled(on);
    txtPort->setEnabled(on);
    setBackground(txtProxyHost, on ? QPalette::Base : QPalette::Midlight);
    setBackground(txtPort, on ? QPalette::Base : QPalette::Midlight);
}

// The port is usable only while the host holds something besides blanks (e.g. "  " keeps it off);
// when off it gets the Window background, not Midlight.
void frmDSLogin::txtProxyHost_Change() {
    const bool on = !txtProxyHost->text().trimmed().isEmpty();
    txtPort->setEnabled(on);
    setBackground(txtPort, on ? QPalette::Base : QPalette::Window);
}

// Checks the untrimmed text, so a box holding only spaces counts as filled until focus-out trims
// it. Making Login the default lets Enter press it only when it is ready.
void frmDSLogin::requiredChange() {
    const bool ready =
        !txtDocushare->text().isEmpty() && !txtUserName->text().isEmpty() && !txtPassword->text().isEmpty();
    cmdLogin->setEnabled(ready);
    cmdLogin->setDefault(ready);
}

void frmDSLogin::txtDocushare_LostFocus() {
    txtDocushare->setText(withSlash(txtDocushare->text()));
}

void frmDSLogin::txtUserName_LostFocus() {
    txtUserName->setText(txtUserName->text().trimmed());
}

void frmDSLogin::txtPassword_LostFocus() {
    txtPassword->setText(txtPassword->text().trimmed());
}

// All five boxes are trimmed, the proxy ones included even when unused. The checks then run in
// order: address present, address form, user name, password, and stop at the first failure. Proxy
// host and port are never checked.
bool frmDSLogin::ValidateData() {
    for (QLineEdit* e : {txtDocushare, txtProxyHost, txtPort, txtUserName, txtPassword})
        e->setText(e->text().trimmed());
    // Shows the box, moves focus to the offending entry and returns false so each check can return
    // its result directly.
    const auto missing = [](const char* text, QLineEdit* focus) {
        ui::MsgBox(QString::fromLatin1(text), ui::vbInformation, QStringLiteral("Incomplete Information"));
        focus->setFocus();
        return false;
    };
    if (txtDocushare->text().isEmpty()) return missing("Please enter a DocuShare URL.", txtDocushare);
    txtDocushare->setText(withSlash(txtDocushare->text()));
    // Refused before the question about sending the password unprotected,
    // which an address without a scheme would otherwise get.
    if (!isServerAddress(txtDocushare->text()))
        return missing("Please enter the DocuShare URL as https://host/path/ or http://host/path/.",
                       txtDocushare);
    if (txtUserName->text().isEmpty()) return missing("Please enter a DocuShare user name.", txtUserName);
    if (txtPassword->text().isEmpty()) return missing("Please enter a password.", txtPassword);
    return true;
}

void frmDSLogin::cmdLogin_Click() {
    // The running check comes first, so a click during a log-on shows no validation boxes.
    if (task_->running() || !ValidateData()) return;
    // The password goes to the server as it is typed: over http anyone on
    // the way reads it, so the user decides.
    if (!confirmUnprotectedAddress(txtDocushare->text())) return;
    // Busy and disabled until loggedOn runs or a cancel makes requiredChange re-enable Login.
    ui::setBusy(true);
    cmdLogin->setEnabled(false);
    // The entries go in the order address, proxy flag, host, port, user name, password, as
    // ValidateData left them.
    logOn(s_, *task_,
          {txtDocushare->text(), Check1->isChecked(), txtProxyHost->text(), txtPort->text(), txtUserName->text(),
           txtPassword->text()},
          [this](core::Outcome o) { loggedOn(std::move(o)); });
}

void frmDSLogin::done(int result) {
    task_->cancel();
    ui::setBusy(false);
    QDialog::done(result);
}

// settle shows the log-on's boxes; anything but Done leaves the dialog open with Login enabled for
// another try.
void frmDSLogin::loggedOn(core::Outcome o) {
    const bool in = windowhost::settle(std::move(o)) == core::Outcome::Kind::Done;
    ui::setBusy(false);
    if (!in) {
        cmdLogin->setEnabled(true);
        return;
    }
    // The dialog is accepted first. The browser is then unloaded before it is shown, so it is
    // built again rather than just raised.
    accept();
    // The browser loads afresh with the new server object.
    main_.UnloadWindow(QStringLiteral("frmDocuShare"));
    main_.ShowWindow(QStringLiteral("frmDocuShare"));
}

} // namespace mirl::docushare
