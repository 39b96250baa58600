#include "setup/SchemaBuild/frmServerLogin.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "setup/SchemaBuild/frmDbUtility.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirl::setup {

frmServerLogin::frmServerLogin(frmDbUtility& owner)
    : QDialog(&owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), owner_(owner) {
    setObjectName(QStringLiteral("frmServerLogin"));
    setWindowTitle(QStringLiteral("Connect"));

    optNT = new QRadioButton(QStringLiteral("Windows NT Authentication"), this);
    optNT->setObjectName(QStringLiteral("optNT"));
    optNT->setToolTip(QStringLiteral("Log in with your own account on this computer"));
    optSQL = new QRadioButton(QStringLiteral("SQL Server Authentication"), this);
    optSQL->setObjectName(QStringLiteral("optSQL"));
    optSQL->setToolTip(QStringLiteral("Log in with a login name and password of the database server"));
    Label1 = new QLabel(QStringLiteral("Login ID:"), this);
    Label2 = new QLabel(QStringLiteral("Password:"), this);
    txtLoginID = new QLineEdit(this);
    txtLoginID->setObjectName(QStringLiteral("txtLoginID"));
    txtPwd = new QLineEdit(this);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(txtLoginID);
    Label2->setBuddy(txtPwd);
    cmdConnect = new QPushButton(QStringLiteral("C&onnect"), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdConnect->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(optNT, 0, 0, 1, 2);
    grid->addWidget(optSQL, 1, 0, 1, 2);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(txtLoginID, 2, 1);
    grid->addWidget(Label2, 3, 0);
    grid->addWidget(txtPwd, 3, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdConnect);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 44);

    // At the start the boxes are empty, off and in the button face's colour.
    optNT->setChecked(true);
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(false);
        QPalette p = box->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Button));
        box->setPalette(p);
        ui::selectAllOnFocus(box);
        connect(box, &QLineEdit::textChanged, this, [this] { connectRule(); });
    }
    // The login name loses blanks at either end; a password is kept as typed.
    connect(txtLoginID, &QLineEdit::editingFinished, this, [this] {
        const QString t = txtLoginID->text().trimmed();
        if (t != txtLoginID->text()) txtLoginID->setText(t);
    });

    connect(optNT, &QRadioButton::clicked, this, [this] { optNTClick(); });
    connect(optSQL, &QRadioButton::clicked, this, [this] { optSQLClick(); });
    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnectClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
}

void frmServerLogin::optNTClick() {
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(false);
        QPalette p = box->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Light));
        box->setPalette(p);
        box->clear();
    }
    cmdConnect->setEnabled(true);
}

void frmServerLogin::optSQLClick() {
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(true);
        box->setPalette(QPalette());
    }
    txtLoginID->setFocus();
    connectRule();
}

void frmServerLogin::connectRule() {
    if (!optSQL->isChecked()) return;
    cmdConnect->setEnabled(!txtLoginID->text().isEmpty() && !txtPwd->text().isEmpty());
}

bool frmServerLogin::ConnectServer() {
    ui::setBusy(true);
    bool result = false;
    const QString typed = txtLoginID->text().trimmed();
    owner_.Login = optSQL->isChecked() ? typed : QString();
    owner_.Pwd = optSQL->isChecked() ? txtPwd->text() : QString();
    try {
        owner_.SQLServer().open(owner_.serverConnectionString(QString()));
        result = true;
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("ConnectServer"), QStringLiteral("Unknown error."));
        ui::setBusy(false);
        if (e.number() == db::err::LoginFailed)
            ui::MsgBox(QStringLiteral("Login in failed for user '") + txtLoginID->text() + QLatin1Char('\''),
                       ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login"));
        else
            ui::MsgBox(QStringLiteral("ConnectServer: ") + numberDescription(e));
    }
    ui::setBusy(false);
    return result;
}

void frmServerLogin::cmdConnectClick() {
    if (ConnectServer()) {
        owner_.isConnected = true;
        accept();
        return;
    }
    owner_.isConnected = false;
}

void frmServerLogin::cmdCancelClick() {
    owner_.isConnected = false;
    owner_.Login.clear();
    owner_.Pwd.clear();
    reject();
}

} // namespace mirl::setup
