/*
 * Builds the server log-in dialog and drives it. The two options switch the login and password
 * boxes on and off. Connect hands the chosen mode and the typed texts to the owner's
 * ConnectServer, and its outcome decides whether the dialog closes. The owner's isConnected, Login
 * and Pwd are the state shared with the owning window: Connect sets the flag either way, and
 * Cancel clears all three. Only the guided style sets a starting option; unguided, neither option
 * is checked and the boxes stay on.
 */
#include "login/ServerLogin.h"

#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirl::login {

ServerLogin::ServerLogin(ServerOwner& owner, const ServerLoginStyle& style, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), owner_(owner), guided_(style.guided),
      tellsFailure_(style.tellsFailure) {
    setObjectName(style.objectName);
    setWindowTitle(QStringLiteral("Connect"));

    Frame1 = nullptr;
    QWidget* inputs = this;
    if (style.framed) {
        Frame1 = new QFrame(this);
        Frame1->setObjectName(QStringLiteral("Frame1"));
        Frame1->setFrameShape(QFrame::StyledPanel);
        inputs = Frame1;
    }
    optNT = new QRadioButton(style.ntCaption, inputs);
    optNT->setObjectName(QStringLiteral("optNT"));
    optNT->setToolTip(style.ntTip);
    optSQL = new QRadioButton(style.sqlCaption, inputs);
    optSQL->setObjectName(QStringLiteral("optSQL"));
    optSQL->setToolTip(style.sqlTip);
    Label3[0] = new QLabel(QStringLiteral("Login ID:"), inputs);
    Label3[1] = new QLabel(QStringLiteral("Password:"), inputs);
    txtLoginID = new QLineEdit(inputs);
    txtLoginID->setObjectName(QStringLiteral("txtLoginID"));
    txtPwd = new QLineEdit(inputs);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setEchoMode(QLineEdit::Password);
    Label3[0]->setBuddy(txtLoginID);
    Label3[1]->setBuddy(txtPwd);
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdConnectClick(); }, [this] { cmdCancelClick(); },
        {.okCaption = QStringLiteral("C&onnect"),
         .cancelCaption = QStringLiteral("&Cancel"),
         .okName = QStringLiteral("cmdConnect"),
         .defaultButton = guided_ ? ui::OkCancelOptions::Default::Ok : ui::OkCancelOptions::Default::None});
    cmdConnect = okCancel.ok;
    cmdCancel = okCancel.cancel;

    // A grid built on Frame1 becomes the frame's layout; the frameless grid has no parent until
    // addLayout below takes it.
    auto* grid = Frame1 ? new QGridLayout(Frame1) : new QGridLayout;
    grid->addWidget(optNT, 0, 0, 1, 2);
    grid->addWidget(optSQL, 1, 0, 1, 2);
    grid->addWidget(Label3[0], 2, 0);
    grid->addWidget(txtLoginID, 2, 1);
    grid->addWidget(Label3[1], 3, 0);
    grid->addWidget(txtPwd, 3, 1);
    auto* layout = new QVBoxLayout(this);
    if (Frame1) {
        layout->addWidget(Frame1);
    } else {
        // The box column takes the spare width.
        grid->setColumnStretch(1, 1);
        layout->addLayout(grid);
    }
    layout->addLayout(okCancel.row());
    // Frameless, the width follows the font: at an average character width of 7 pixels the dialog
    // is at least 308 pixels wide.
    if (!Frame1) setMinimumWidth(fontMetrics().averageCharWidth() * 44);

    if (guided_) {
        // At the start the boxes are empty, off and in the button face's colour.
        optNT->setChecked(true);
        for (QLineEdit* box : {txtLoginID, txtPwd}) {
            box->setEnabled(false);
            QPalette p = box->palette();
            // The dialog's button colour marks the boxes as off; optSQLClick gives back the
            // default palette.
            p.setColor(QPalette::Base, palette().color(QPalette::Button));
            box->setPalette(p);
            ui::selectAllOnFocus(box);
            // Each edit re-runs the Connect rule, which acts only while the SQL option is checked.
            connect(box, &QLineEdit::textChanged, this, [this] { connectRule(); });
        }
        // The login name loses blanks at either end; a password is kept as typed.
        connect(txtLoginID, &QLineEdit::editingFinished, this, [this] {
            const QString t = txtLoginID->text().trimmed();
            // The text is set only when trimming changed it, so an untouched box fires no
            // textChanged.
            if (t != txtLoginID->text()) txtLoginID->setText(t);
        });
    }

    connect(optNT, &QRadioButton::clicked, this, [this] { optNTClick(); });
    connect(optSQL, &QRadioButton::clicked, this, [this] { optSQLClick(); });
}

// For the session's own account, both boxes are emptied and turned off, in the Light colour rather
// than the Button colour of the guided start.
void ServerLogin::optNTClick() {
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(false);
        QPalette p = box->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Light));
        box->setPalette(p);
        box->clear();
    }
    // Guided, Connect may have been left off by the SQL rule; the own account needs no typed
    // input.
    if (guided_) cmdConnect->setEnabled(true);
}

void ServerLogin::optSQLClick() {
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(true);
        box->setPalette(QPalette());
    }
    // Unguided, nothing here touches Connect.
    if (!guided_) return;
    txtLoginID->setFocus();
    connectRule();
}

void ServerLogin::connectRule() {
    if (!optSQL->isChecked()) return;
    // For example, login "sa" with an empty password leaves Connect off, and typing any password
    // turns it on.
    cmdConnect->setEnabled(!txtLoginID->text().isEmpty() && !txtPwd->text().isEmpty());
}

bool ServerLogin::ConnectServer() {
    // The busy pointer covers only the connection attempt.
    const ui::BusyScope busy;
    const core::Outcome connected =
        owner_.ConnectServer(optNT->isChecked(), txtLoginID->text(), txtPwd->text(), guided_);
    // Its boxes are the failure's alone, under the ordinary pointer.
    ui::setBusy(false);
    for (const core::Outcome::Report& r : connected.reports())
        ui::MsgBox(r.box.text, r.box.style, r.box.title);
    // True only when the outcome is done; otherwise the caller keeps the dialog open.
    return connected.isDone();
}

void ServerLogin::cmdConnectClick() {
    if (ConnectServer()) {
        owner_.isConnected = true;
        accept();
        return;
    }
    // This generic box comes after the outcome's own boxes, so with tellsFailure a failure shows
    // both.
    if (tellsFailure_)
        ui::MsgBox(
            QStringLiteral("Connection to ") + owner_.serverName() +
                QStringLiteral(" Failed. Make sure the User Name, Password and Server Address are correct."),
            ui::vbOKOnly | ui::vbCritical);
    // A failed attempt leaves the dialog open for another try.
    owner_.isConnected = false;
}

void ServerLogin::cmdCancelClick() {
    owner_.isConnected = false;
    // Cancelling forgets the login and password that ConnectServer stored, even after a failed
    // attempt.
    owner_.Login.clear();
    owner_.Pwd.clear();
    reject();
}

} // namespace mirl::login
