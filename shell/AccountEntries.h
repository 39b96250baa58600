#pragma once
// The check both account windows make on their entries before a save.

#include "core/accounts/UserAccounts.h"

class QLineEdit;

namespace mirl::shell {

struct AccountEntries {
    QLineEdit* userName;
    QLineEdit* fullName;
    QLineEdit* password;
    QLineEdit* confirm;
};

// Trims the name, full name and password in their boxes, then checks the
// four. A failure is shown (a missing user name under `noUserNameTitle` when
// one is given) and the focus goes to the box to put right.
accounts::Check checkAccountEntries(const AccountEntries& e, const QString& noUserNameTitle = QString());

// A save of the entries: the account numbered `id`, or a new one when `id`
// is empty; the password counts as retyped when `passwordTyped`. Group and
// state are the caller's to fill in.
accounts::AccountForm accountForm(const AccountEntries& e, const QString& id, bool passwordTyped);

} // namespace mirl::shell
