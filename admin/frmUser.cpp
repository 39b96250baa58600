#include "admin/frmUser.h"

#include "admin/AdminAccounts.h"
#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "core/accounts/UserAccounts.h"
#include "platform/directory/AccountName.h"
#include "platform/db/Connection.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::admin {
namespace {

// What the password boxes show while an account's stored password stands.
const QString kStoredPassword = QStringLiteral("********");

} // namespace

frmUser::frmUser(AdminSession& session, frmManager* console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), console_(console) {
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("User..."));

    const auto row = [this](QLabel*& label, QLineEdit*& box, const char* labelName, const char* caption,
                            const char* name) {
        label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(QString::fromLatin1(labelName));
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        label->setBuddy(box);
        ui::selectAllOnFocus(box);
    };
    row(Label1, txtUserName, "Label1", "User Name:", "txtUserName");
    row(Label2, txtFullName, "Label2", "Full Name:", "txtFullName");
    row(Label3, txtDesc, "Label3", "Description:", "txtDesc");
    row(Label4, txtPwd, "Label4", "Password:", "txtPwd");
    row(Label5, txtConfirmPwd, "Label5", "Confirm Password:", "txtConfirmPwd");
    // Typing limits; a name or password never holds a blank.
    txtUserName->setValidator(new accounts::NoBlanksValidator(20, txtUserName));
    txtFullName->setMaxLength(50);
    txtDesc->setMaxLength(50);
    for (QLineEdit* pwd : {txtPwd, txtConfirmPwd}) {
        pwd->setEchoMode(QLineEdit::Password);
        pwd->setValidator(new accounts::NoBlanksValidator(32, pwd));
    }
    for (QLineEdit* box : {txtUserName, txtFullName, txtDesc})
        ui::trimOnFocusOut(box);

    chkDisabled = new QCheckBox(QStringLiteral("Account is disabled."), this);
    chkDisabled->setObjectName(QStringLiteral("chkDisabled"));
    Label6 = new QLabel(QStringLiteral("Group:"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    cboMemOf = new QComboBox(this);
    cboMemOf->setObjectName(QStringLiteral("cboMemOf"));
    cboMemOf->setEditable(false);
    Label6->setBuddy(cboMemOf);

    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdCreateClick(); }, [this] { cmdCloseClick(); },
        {.okCaption = QStringLiteral("&OK"),
         .cancelCaption = QStringLiteral("&Close"),
         .okName = QStringLiteral("cmdCreate"),
         .cancelName = QStringLiteral("cmdClose"),
         .autoDefault = false});
    cmdCreate = okCancel.ok;
    cmdCreate->setEnabled(false);
    cmdClose = okCancel.cancel;

    auto* grid = new QGridLayout;
    int r = 0;
    for (auto [label, box] : {std::pair{Label1, txtUserName}, std::pair{Label2, txtFullName},
                              std::pair{Label3, txtDesc}, std::pair{Label4, txtPwd},
                              std::pair{Label5, txtConfirmPwd}}) {
        grid->addWidget(label, r, 0);
        grid->addWidget(box, r++, 1);
    }
    grid->addWidget(chkDisabled, r++, 1);
    grid->addWidget(Label6, r, 0);
    grid->addWidget(cboMemOf, r++, 1);
    grid->setColumnMinimumWidth(1, 220);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(okCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QLineEdit* box : {txtUserName, txtFullName, txtPwd, txtConfirmPwd})
        connect(box, &QLineEdit::textChanged, this, [this] { updateOK(); });
    // Any edit of the password box, pasting and deleting included, makes it a
    // password to hash; the confirmation box only confirms it.
    connect(txtPwd, &QLineEdit::textEdited, this, [this] { s_.rights.PwdTyped = true; });
}

void frmUser::updateOK() {
    cmdCreate->setEnabled(!txtUserName->text().isEmpty() && !txtFullName->text().isEmpty() &&
                          !txtPwd->text().isEmpty() && !txtConfirmPwd->text().isEmpty());
}

void frmUser::showAccount(int userID, const QString& userName, const QString& fullName, const QString& desc,
                          int acctStat) {
    userID_ = userID;
    storedName_ = userName;
    txtUserName->setText(userName);
    txtPwd->setText(kStoredPassword);
    txtConfirmPwd->setText(kStoredPassword);
    txtFullName->setText(fullName);
    txtDesc->setText(desc);
    chkDisabled->setChecked(acctStat != accounts::kActive);
    cboMemOf->setCurrentIndex(-1);
    s_.rights.PwdTyped = false;
}

bool frmUser::warn(const QString& text, const QString& title, QLineEdit* focus) {
    ui::MsgBox(text, ui::vbOKOnly | ui::vbExclamation, title);
    focus->setFocus();
    return false;
}

bool frmUser::Validate() {
    switch (accounts::checkFields(txtUserName->text(), txtFullName->text(), txtPwd->text(),
                                  txtConfirmPwd->text())) {
    case accounts::Check::NoUserName:
        return warn(QStringLiteral("User Name is required."), QStringLiteral("User Name"), txtUserName);
    case accounts::Check::NoFullName:
        return warn(QStringLiteral("Full Name is required."), QStringLiteral("Full Name"), txtFullName);
    case accounts::Check::NoPassword:
        return warn(QStringLiteral("Password is requred."), QStringLiteral("Password"), txtPwd);
    case accounts::Check::NoConfirm:
        return warn(QStringLiteral("Confirm Password is required."), QStringLiteral("Confirm Password"),
                    txtConfirmPwd);
    case accounts::Check::NotConfirmed:
        return warn(QStringLiteral("The Password was not correctly confirmed. Please ensure that the Password "
                                   "and Confirmation match exactly."),
                    QStringLiteral("Password"), txtPwd);
    case accounts::Check::Ok:
        break;
    }
    // A new name keeps the rule of account names, as an imported one does;
    // an account keeps the name it has.
    const QString name = txtUserName->text();
    if (userID_ != 0 && name == storedName_) return true;
    const directory::NameVerdict v = accounts::judgeName(s_.link, name, userID_);
    if (v.kind == directory::NameVerdict::Same)
        return warn(QStringLiteral("User already exists. Please enter a different name."),
                    QStringLiteral("User Name"), txtUserName);
    if (v.kind == directory::NameVerdict::Refused)
        return warn(accounts::refusedNameText(name, v.why), QStringLiteral("User Name"), txtUserName);
    return true;
}

void frmUser::AddUpdateUser() {
    try {
        const int group = cboMemOf->currentText().isEmpty() ? 0 : cboMemOf->currentData().toInt();
        const int state = chkDisabled->isChecked() ? accounts::kDisabled : accounts::kActive;
        const QString name = txtUserName->text();
        accounts::AccountForm f;
        if (userID_ != 0) f.UserID = userID_;
        f.UserName = name;
        f.FullName = txtFullName->text();
        f.password = txtPwd->text();
        f.passwordTyped = s_.rights.PwdTyped;
        f.GrpID = group;
        f.AcctStat = state;
        f.UserDesc = txtDesc->text();
        f.OS = QStringLiteral("W");
        QString refusal;
        if (f.UserID) {
            accounts::SaveResult result = accounts::SaveResult::Updated;
            if (!keepsAnAdministrator(s_.link, [&] { result = accounts::saveAccount(s_.link, f, &refusal); })) {
                ui::MsgBox(lastAdministratorText(), ui::vbOKOnly | ui::vbExclamation, QStringLiteral("User"));
                return;
            }
            if (windowhost::settle(accounts::reportSave(result, f, nullptr, refusal)) != core::Outcome::Kind::Done) {
                if (result == accounts::SaveResult::NameTaken || result == accounts::SaveResult::NameRefused)
                    txtUserName->setFocus();
                return;
            }
            s_.rights.PwdTyped = false;
            accept();
            return;
        }
        const accounts::SaveResult result = accounts::saveAccount(s_.link, f, &refusal);
        if (windowhost::settle(accounts::reportSave(result, f, nullptr, refusal)) != core::Outcome::Kind::Done)
            txtUserName->selectAll();
        ClrFields();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("AUUser"), e);
    }
}

void frmUser::ClrFields() {
    userID_ = 0;
    for (QLineEdit* box : {txtUserName, txtFullName, txtDesc, txtPwd, txtConfirmPwd})
        box->clear();
    s_.rights.PwdTyped = false;
    chkDisabled->setChecked(false);
    cboMemOf->setCurrentIndex(-1);
    Label6->hide();
    cmdCreate->setEnabled(false);
    txtUserName->setFocus();
}

void frmUser::cmdCreateClick() {
    try {
        if (Validate()) AddUpdateUser();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("AUUser"), e);
    }
}

void frmUser::cmdCloseClick() {
    reject();
}

void frmUser::done(int r) {
    if (!closing_) {
        closing_ = true;
        s_.NewRecord = false;
        if (console_) console_->RefreshList(txtUserName->text());
    }
    QDialog::done(r);
}

} // namespace mirl::admin
