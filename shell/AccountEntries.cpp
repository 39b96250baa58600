#include "shell/AccountEntries.h"

#include "platform/ui/Prompt.h"

#include <QLineEdit>

namespace mirl::shell::accounts {

Check checkEntries(const Entries& e, const QString& noUserNameTitle) {
    for (QLineEdit* edit : {e.userName, e.fullName, e.password})
        edit->setText(edit->text().trimmed());
    const Check check =
        checkFields(e.userName->text(), e.fullName->text(), e.password->text(), e.confirm->text());
    if (check == Check::Ok) return check;
    CheckMessage m = checkMessage(check);
    if (check == Check::NoUserName && !noUserNameTitle.isNull()) m.title = noUserNameTitle;
    ui::MsgBox(m.text, m.style, m.title);
    QLineEdit* focus = e.userName;
    if (check == Check::NoFullName) focus = e.fullName;
    if (check == Check::NoPassword || check == Check::NotConfirmed) focus = e.password;
    if (check == Check::NoConfirm) focus = e.confirm;
    focus->setFocus();
    return check;
}

} // namespace mirl::shell::accounts
