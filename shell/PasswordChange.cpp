/*
 * Changes one account's password in a single call. It checks the old password the way log-in does,
 * compares the new password with its confirmation, then stores it. The result pairs the dialog's
 * next step with the box to show, and any exception ends in Next::Stay with a failure box, so the
 * dialog never sees a throw.
 */
#include "shell/PasswordChange.h"

#include "core/Recordsets.h"
#include "core/Session.h"
#include "login/LoginRules.h"

namespace mirl::shell {

PasswordChange::PasswordChange(core::Session& s) : s_(s) {}

core::Result<PasswordChange::Next> PasswordChange::change(const QString& userName, const QString& oldPassword,
                                                         const QString& newPassword, const QString& confirm) {
    try {
        // CloseRS2 runs before the account lookup and CloseRS runs after it, whether or not an
        // account was found.
        core::CloseRS2(s_.link);
        // The same check as the log-in: the typed password against the hash.
        const std::optional<login::UserRow> user = login::findOwnUser(s_.link, userName, oldPassword);
        core::CloseRS(s_.link);
        // A wrong name and a wrong password both land here, because the lookup gives no account;
        // the dialog goes back to the old password.
        if (!user)
            return {Next::Old, core::Outcome::stopped({QStringLiteral("Wrong Password. Please try again."),
                                                       ui::vbOKOnly | ui::vbExclamation})};
        // The comparison ignores case, so "Secret" and "SECRET" confirm each other, though the new
        // password is passed on as typed.
        if (newPassword.compare(confirm, Qt::CaseInsensitive) != 0)
            return {Next::New,
                    core::Outcome::stopped({QStringLiteral("The password was not correctly confirmed. Please ensure "
                                                           "that the password and confirmation match exactly."),
                                            ui::vbOKOnly | ui::vbExclamation, QStringLiteral("User")})};
        accounts::changePassword(s_.link, user->UserID, newPassword);
        core::Outcome told;
        told.add(core::Outcome::stopped(
            {QStringLiteral("Your password has been changed!"), ui::vbOKOnly | ui::vbInformation}));
        return {Next::Close, std::move(told)};
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
        return {Next::Stay, core::Outcome::failed(e, {numberDescription(e), ui::vbOKOnly})};
    }
}

} // namespace mirl::shell
