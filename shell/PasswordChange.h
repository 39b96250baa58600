#pragma once
// What the "Change Password" dialog does without its window: the old
// password checked against the stored hash, as at log-in, the new one
// confirmed and stored as a hash, each outcome told in its box. The dialog
// (frmChangePwd) owns one PasswordChange and settles its outcomes.

#include "core/Outcome.h"

#include <QString>

namespace mirl::core {
class Session;
}

namespace mirl::shell {

class PasswordChange {
public:
    // What the dialog does after a change: close (done), or put the old or
    // the new password right; nothing after a failure's box.
    enum class Next { Close, Old, New, Stay };

    explicit PasswordChange(core::Session& s);

    // Changes the password of the account `userName`. The confirmation
    // matches without regard to letter case, as it always has.
    core::Result<Next> change(const QString& userName, const QString& oldPassword, const QString& newPassword,
                              const QString& confirm);

private:
    core::Session& s_;
};

} // namespace mirl::shell
