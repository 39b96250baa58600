/*
 * Builds the administration log-in on top of the shared log-on form. The constructor places the
 * form's own controls beside a picture, then runs Load(). The form's hooks hand their work to
 * AdminLogin, and windowhost::settle shows the outcomes. findUser looks the typed name up only
 * among the program's own accounts. accepted closes the dialog as Accepted only after AdminLogin's
 * start has been settled.
 */
#include "admin/frmODBCLogon.h"

#include "admin/Module1.h"
#include "admin/Pictures.h"
#include "platform/ui/Busy.h"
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
    : LogonForm(session, kPolicy, parent), login_(session) {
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
    // Fixed size: the dialog takes the size the layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Load runs last, once every control is created and placed in the grid.
    Load();
}

frmODBCLogon::~frmODBCLogon() = default;

void frmODBCLogon::loading() {
    login_.loading();
}

bool frmODBCLogon::IsAdmin(int GrpID) {
    // settle turns AdminLogin's result into the answer; when the right cannot be read it shows a
    // message box and gives false.
    return windowhost::settle(login_.IsAdmin(GrpID));
}

login::LogonForm::UserLookup frmODBCLogon::findUser() {
    // Only the last field is filled, with the accounts ownAccounts finds for the typed name; the
    // first stays empty and the second false.
    return {std::nullopt, false, {}, login_.ownAccounts(txtUserName->text())};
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
    // The remembered log-in uses the data source currently shown in the list and the state of
    // Check1 at the moment Login is accepted.
    windowhost::settle(
        login_.start(user, cboDSNList->currentText(), txtUserName->text(), password, Check1->isChecked()));
    // The busy state is cleared before accept() closes the dialog, so it does not outlast the
    // log-in.
    ui::setBusy(false);
    accept();
}

} // namespace mirl::admin
