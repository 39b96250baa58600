/*
 * Builds the password-change dialog: three masked boxes whose edits drive one button, which hands
 * the typed texts and UserName to PasswordChange and then acts on the step it returns. boxChanged
 * keeps the button enabled, and the Enter target, only while every box holds text. cmdChangeClick
 * settles the outcome first, then closes the dialog or puts focus back on the box the step names.
 */
#include "shell/frmChangePwd.h"
#include "platform/ui/SelectOnFocus.h"

#include "core/accounts/UserAccounts.h"
#include "windowhost/Outcomes.h"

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
      change_(session) {
    setObjectName(QStringLiteral("frmChangePwd"));
    setWindowTitle(QStringLiteral("Change Password"));

    auto* form = new QFormLayout;
    // Each box is a masked line edit with the NoBlanksValidator set to 15. It selects all on
    // focus, re-checks the button on every text change, and is added as a labelled form row. The
    // lambda writes the new edit into the member passed by reference.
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
    // Auto-default is off, so taking focus never makes the button the Enter target; only
    // boxChanged decides that.
    cmdChange->setAutoDefault(false);
    cmdChange->setEnabled(false);
    connect(cmdChange, &QPushButton::clicked, this, [this] { cmdChangeClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(cmdChange, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void frmChangePwd::boxChanged() {
    // Example: old and new typed but confirm empty gives false, so the button is disabled and
    // Enter presses nothing.
    const bool all = !txtOld->text().isEmpty() && !txtNew->text().isEmpty() && !txtConfirm->text().isEmpty();
    cmdChange->setEnabled(all);
    cmdChange->setDefault(all);
}

void frmChangePwd::cmdChangeClick() {
    const core::Result<PasswordChange::Next> changed =
        change_.change(UserName, txtOld->text(), txtNew->text(), txtConfirm->text());
    // The outcome is settled before the next step is acted on, even when that step is to close.
    windowhost::settle(changed.outcome);
    switch (changed.value) {
    case PasswordChange::Next::Close:
        close();
        break;
    // Old and New put focus back on that box with its text selected, so typing replaces it; Stay
    // leaves every box as it is.
    case PasswordChange::Next::Old:
        txtOld->setFocus();
        txtOld->selectAll();
        break;
    case PasswordChange::Next::New:
        txtNew->setFocus();
        txtNew->selectAll();
        break;
    case PasswordChange::Next::Stay:
        break;
    }
}

} // namespace mirl::shell
