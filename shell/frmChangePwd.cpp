#include "shell/frmChangePwd.h"
#include "platform/ui/SelectOnFocus.h"

#include "core/fields/FieldLists.h"
#include "core/Session.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Errors.h"
#include "windowhost/LoginRules.h"
#include "core/accounts/UserAccounts.h"

#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mirl::shell {

frmChangePwd::frmChangePwd(core::Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session) {
    setObjectName(QStringLiteral("frmChangePwd"));
    setWindowTitle(QStringLiteral("Change Password"));

    auto* form = new QFormLayout;
    const auto box = [this, form](QLineEdit*& edit, const char* name, const char* caption) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setEchoMode(QLineEdit::Password);
        // Passwords hold no blanks, as at log-in.
        edit->setValidator(new accounts::NoBlanksValidator(15, edit));
        ui::selectAllOnFocus(edit);
        connect(edit, &QLineEdit::textChanged, this, [this] { boxChanged(); });
        form->addRow(QString::fromLatin1(caption), edit);
    };
    box(txtOld, "txtOld", "Old Password");
    box(txtNew, "txtNew", "New Password");
    box(txtConfirm, "txtConfirm", "Confirm Password");

    cmdChange = new QPushButton(QStringLiteral("&Change Password"), this);
    cmdChange->setObjectName(QStringLiteral("cmdChange"));
    cmdChange->setAutoDefault(false);
    cmdChange->setEnabled(false);
    connect(cmdChange, &QPushButton::clicked, this, [this] { cmdChangeClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(cmdChange, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmChangePwd::boxChanged() {
    const bool all = !txtOld->text().isEmpty() && !txtNew->text().isEmpty() && !txtConfirm->text().isEmpty();
    cmdChange->setEnabled(all);
    cmdChange->setDefault(all);
}

void frmChangePwd::cmdChangeClick() {
    try {
        core::CloseRS2(s_.link);
        // The same check as the log-in: the typed password against the hash.
        const std::optional<windowhost::UserRow> user =
            windowhost::findOwnUser(s_.link, UserName, txtOld->text());
        core::CloseRS(s_.link);
        if (!user) {
            ui::MsgBox(QStringLiteral("Wrong Password. Please try again."), ui::vbOKOnly | ui::vbExclamation);
            txtOld->setFocus();
            txtOld->selectAll();
            return;
        }
        if (txtNew->text().compare(txtConfirm->text(), Qt::CaseInsensitive) == 0) {
            accounts::changePassword(s_.link, user->UserID, txtNew->text());
            ui::MsgBox(QStringLiteral("Your password has been changed!"), ui::vbOKOnly | ui::vbInformation);
            close();
            return;
        }
        ui::MsgBox(
            QStringLiteral("The password was not correctly confirmed. Please ensure that the password and "
                           "confirmation match exactly."),
            ui::vbOKOnly | ui::vbExclamation, QStringLiteral("User"));
        txtNew->setFocus();
        txtNew->selectAll();
    } catch (...) {
        ui::MsgBox(numberDescription(windowhost::currentError()));
    }
}

} // namespace mirl::shell
