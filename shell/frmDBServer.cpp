#include "shell/frmDBServer.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionFields.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "shell/Errors.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirl::shell {

frmDBServer::frmDBServer(DBServerOwner& owner, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), owner_(owner) {
    setObjectName(QStringLiteral("frmDBServer"));
    setWindowTitle(QStringLiteral("Connect"));

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    optNT = new QRadioButton(QStringLiteral("Use Windows NT Authentication"), Frame1);
    optNT->setObjectName(QStringLiteral("optNT"));
    optSQL = new QRadioButton(QStringLiteral("Use SQL Server Authentication"), Frame1);
    optSQL->setObjectName(QStringLiteral("optSQL"));
    Label3[0] = new QLabel(QStringLiteral("Login ID:"), Frame1);
    Label3[1] = new QLabel(QStringLiteral("Password:"), Frame1);
    txtLoginID = new QLineEdit(Frame1);
    txtLoginID->setObjectName(QStringLiteral("txtLoginID"));
    txtPwd = new QLineEdit(Frame1);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setEchoMode(QLineEdit::Password);
    cmdConnect = new QPushButton(QStringLiteral("C&onnect"), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(optNT, 0, 0, 1, 2);
    grid->addWidget(optSQL, 1, 0, 1, 2);
    grid->addWidget(Label3[0], 2, 0);
    grid->addWidget(txtLoginID, 2, 1);
    grid->addWidget(Label3[1], 3, 0);
    grid->addWidget(txtPwd, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdConnect);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);

    connect(optNT, &QRadioButton::clicked, this, [this] { optNTClick(); });
    connect(optSQL, &QRadioButton::clicked, this, [this] { optSQLClick(); });
    connect(cmdConnect, &QPushButton::clicked, this, [this] { cmdConnectClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
}

void frmDBServer::optNTClick() {
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(false);
        QPalette p = box->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Light));
        box->setPalette(p);
        box->clear();
    }
}

void frmDBServer::optSQLClick() {
    for (QLineEdit* box : {txtLoginID, txtPwd}) {
        box->setEnabled(true);
        box->setPalette(QPalette());
    }
}

QString frmDBServer::serverConnectionString(const QString& server, bool ownAccount, const QString& login,
                                            const QString& password) {
    db::ConnectionFields f;
    f.kind = db::ConnectionFields::Kind::Server;
    f.server = server;
    f.database = QStringLiteral("postgres");
    if (!ownAccount) {
        f.user = login;
        f.password = password;
    }
    return f.build();
}

bool frmDBServer::ConnectServer() {
    ui::setBusy(true);
    bool result = false;
    try {
        // The session's own account stands for the Windows log-on.
        const bool own = optNT->isChecked();
        owner_.SQLServer().open(
            serverConnectionString(owner_.serverName(), own, txtLoginID->text(), txtPwd->text()));
        result = true;
    } catch (...) {
        ui::MsgBox(QStringLiteral("ConnectServer: ") + sourceNumberDescription(currentError()));
        result = false;
    }
    ui::setBusy(false);
    return result;
}

void frmDBServer::cmdConnectClick() {
    if (ConnectServer()) {
        owner_.isConnected = true;
        close();
        return;
    }
    ui::MsgBox(
        QStringLiteral("Connection to ") + owner_.serverName() +
            QStringLiteral(" Failed. Make sure the User Name, Password and Server Address are correct."),
        ui::vbOKOnly | ui::vbCritical);
    owner_.isConnected = false;
}

void frmDBServer::cmdCancelClick() {
    owner_.isConnected = false;
    close();
}

} // namespace mirl::shell
