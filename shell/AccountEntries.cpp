/*
 * Checks the four entry boxes of the account windows and turns them into a save form.
 * checkAccountEntries trims three of the boxes in place before accounts::checkFields judges them,
 * so the values it checks are the same ones accountForm later reads.
 */
#include "shell/AccountEntries.h"

#include "platform/ui/Prompt.h"

#include <QLineEdit>

namespace mirl::shell {

accounts::Check checkAccountEntries(const AccountEntries& e, const QString& noUserNameTitle) {
    for (QLineEdit* edit : {e.userName, e.fullName, e.password})
        edit->setText(edit->text().trimmed());
    const accounts::Check check =
        accounts::checkFields(e.userName->text(), e.fullName->text(), e.password->text(), e.confirm->text());
    if (check == accounts::Check::Ok) return check;
    accounts::CheckMessage m = accounts::checkMessage(check);
    if (check == accounts::Check::NoUserName && !noUserNameTitle.isNull()) m.title = noUserNameTitle;
    ui::MsgBox(m.text, m.style, m.title);
    // The user-name box takes the focus for every failure not named below, NoUserName included.
    QLineEdit* focus = e.userName;
    if (check == accounts::Check::NoFullName) focus = e.fullName;
    if (check == accounts::Check::NoPassword || check == accounts::Check::NotConfirmed) focus = e.password;
    if (check == accounts::Check::NoConfirm) focus = e.confirm;
    focus->setFocus();
    return check;
}

accounts::AccountForm accountForm(const AccountEntries& e, const QString& id, bool passwordTyped) {
    accounts::AccountForm f;
    // An empty id leaves UserID at the form's default, and an id that is not a number gives 0 from
    // toInt.
    if (!id.isEmpty()) f.UserID = id.toInt();
    f.UserName = e.userName->text();
    f.FullName = e.fullName->text();
    f.password = e.password->text();
    f.passwordTyped = passwordTyped;
    return f;
}

} // namespace mirl::shell
