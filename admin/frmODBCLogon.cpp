#include "admin/frmODBCLogon.h"

#include "admin/GroupStore.h"
#include "admin/Module1.h"
#include "admin/Pictures.h"
#include "cipher/PassPhrase.h"
#include "core/accounts/History.h"
#include "core/fields/FieldLists.h"
#include "core/identity/Identity.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "windowhost/LoginRules.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirl::admin {
namespace {

// A password is never trimmed or otherwise changed.
const login::LogonPolicy kPolicy{
    .resolveTag = QStringLiteral("GetDSNStr"), .loginTag = QStringLiteral("Logon"), .closeMissingStore = true};

} // namespace

frmODBCLogon::frmODBCLogon(AdminSession& session, QWidget* parent)
    : LogonForm(session, kPolicy, parent), s_(session) {
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(loginPicture(50, 61));
    Image1->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    cboDSNList->setEditable(false);
    cboDSNList->setMinimumWidth(160);
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);

    auto* grid = new QGridLayout;
    grid->addWidget(lblStep3, 0, 0, Qt::AlignRight);
    grid->addWidget(cboDSNList, 0, 1);
    grid->addWidget(btn, 0, 2);
    grid->addWidget(Line1, 1, 0, 1, 3);
    grid->addWidget(Label1, 2, 0, Qt::AlignRight);
    grid->addWidget(txtUserName, 2, 1, 1, 2);
    grid->addWidget(Label2, 3, 0, Qt::AlignRight);
    grid->addWidget(txtPwd, 3, 1, 1, 2);
    grid->addWidget(Check1, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Load();
}

frmODBCLogon::~frmODBCLogon() = default;

void frmODBCLogon::loading() {
    GetAdminSettings(s_);
}

bool frmODBCLogon::IsAdmin(int GrpID) {
    try {
        return groups::grantsAdmin(s_.link, GrpID);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("IAdmin"), e);
        return false;
    }
}

login::LogonForm::UserLookup frmODBCLogon::findUser(const QString& password) {
    UserLookup found{accounts::findOwnUser(s_.link, txtUserName->text(), password)};
    core::CloseRS(s_.link);
    return found;
}

void frmODBCLogon::tell(core::Outcome outcome) {
    windowhost::settle(std::move(outcome));
}

void frmODBCLogon::accepted(const accounts::UserRow& user, const QString& password) {
    // The right comes before anything is recorded: a refused user leaves no
    // history row and no remembered log-in.
    if (!IsAdmin(user.GrpID))
        return refuse(
            QStringLiteral("Access Denied. You do not have Administrative priviledge to perform this operation."),
            QStringLiteral("Login"));

    s_.settings.DataSource = cboDSNList->currentText();
    s_.settings.LoginUserName = txtUserName->text();
    s_.rights.CurrentUserID = user.UserID;
    s_.rights.UserGrpID = user.GrpID;
    s_.rights.StationID = windowhost::settle(core::GetIPAddress());
    if (Check1->isChecked()) {
        s_.settings.RememberUser = QStringLiteral("1");
        s_.settings.LoginPassword = cipher::encipherStored(password);
    } else {
        s_.settings.RememberUser = QStringLiteral("0");
        s_.settings.LoginPassword.clear();
    }
    windowhost::settle(GetLog(s_));
    windowhost::settle(core::LogHistory(s_, core::hist::AdminLogIn, 0, 0));
    SaveAdminSettings(s_);
    s_.rights.LoggedIn = true;
    ui::setBusy(false);
    windowhost::tellAccountsCountedAsOne(s_.link);
    accept();
}

} // namespace mirl::admin
