#pragma once
// What the administration program's log-in does without its window once
// the form has connected and checked the password: the account for a name
// and password, the administration right it needs, and the start of the
// session (the remembered log-in, the log switches, the history row, the
// settings, and the accounts an administrator is told of). The log-in
// dialog (frmODBCLogon) owns one AdminLogin and settles its outcomes.

#include "core/Outcome.h"
#include "core/accounts/UserAccounts.h"

#include <QString>

#include <optional>

namespace mirl::admin {

class AdminSession;

class AdminLogin {
public:
    explicit AdminLogin(AdminSession& s);

    // The program's settings, read before the store is.
    void loading();
    // The accounts a log-in by that name may reach, the password to be
    // matched against them (accounts::passwordMatch). Throws MirlError.
    QList<accounts::OwnAccount> ownAccounts(const QString& userName);
    // The account the name and password open. Throws MirlError.
    std::optional<accounts::UserRow> findUser(const QString& userName, const QString& password);
    // Whether the group holds the administration right; false after
    // "IAdmin: ...".
    core::Result<bool> IsAdmin(int grpID);
    // The session of an administrator who passed every check: the data
    // source and name chosen, the station, the log-in remembered (the
    // password enciphered) or forgotten, the log switches, the log-in's
    // history row and the settings, each step after the boxes of the one
    // before.
    core::Outcome start(const accounts::UserRow& user, const QString& dataSource, const QString& userName,
                        const QString& password, bool remember);

private:
    AdminSession& s_;
};

} // namespace mirl::admin
