/*
 * Holds the user dialog's logic without its window. open reads the groups, plus the account when
 * editing. edit and clear set which account Validate and AddUpdateUser work on, and Validate
 * checks the entries and then the name against the database. AddUpdateUser builds an AccountForm
 * and saves it: an update runs inside keepsAnAdministrator and closes the dialog on success, while
 * an insert always clears the form. Failures become Outcomes tagged NewUser, EUser or AUUser, and
 * each refusal names the field to focus.
 */
#include "admin/UserEditor.h"

#include "admin/AdminAccounts.h"
#include "admin/Module1.h"
#include "core/Recordsets.h"
#include "platform/directory/AccountName.h"

namespace mirl::admin {
namespace {

// Pairs a warning box, titled `title`, with the field the dialog should focus.
core::Result<UserEditor::Field> refused(const QString& text, const QString& title, UserEditor::Field field) {
    return {field, core::Outcome::stopped({text, ui::vbOKOnly | ui::vbExclamation, title})};
}

} // namespace

UserEditor::UserEditor(AdminSession& s) : s_(s) {}

core::Result<UserEditor::Opened> UserEditor::open(int userID) {
    Opened out;
    try {
        // A new account needs only the group list.
        if (userID == 0) {
            out.groups = accounts::groups(s_.link);
            return {out, {}};
        }
        core::CloseRS(s_.link);
        out.account = accounts::readAccount(s_.link, userID);
        // Groups are read only when the account exists; a missing account gives an Opened with no
        // account and no error.
        if (out.account) out.groups = accounts::groups(s_.link);
        return {out, {}};
    } catch (const std::exception& e) {
        return {Opened{}, core::Outcome::failed(userID == 0 ? QStringLiteral("NewUser") : QStringLiteral("EUser"), e)};
    }
}

// userID 0 means a new account. storedName is the name as read, which lets Validate skip the name
// check when the name is unchanged.
void UserEditor::edit(int userID, const QString& storedName) {
    userID_ = userID;
    storedName_ = storedName;
}

void UserEditor::clear() {
    userID_ = 0;
    storedName_.clear();
}

core::Result<UserEditor::Field> UserEditor::Validate(const Entries& e) {
    core::Result<Field> entries = checkEntries(e);
    if (!entries.outcome.isDone()) return entries;
    // A new name keeps the rule of account names, as an imported one does;
    // an account keeps the name it has.
    if (userID_ != 0 && e.userName == storedName_) return {};
    try {
        const directory::NameVerdict v = accounts::judgeName(s_.link, e.userName, userID_);
        // Same means the name is already in use; Refused means it breaks the account-name rule,
        // and v.why feeds the message.
        if (v.kind == directory::NameVerdict::Same)
            return refused(QStringLiteral("User already exists. Please enter a different name."),
                           QStringLiteral("User Name"), Field::UserName);
        if (v.kind == directory::NameVerdict::Refused)
            return refused(accounts::refusedNameText(e.userName, v.why), QStringLiteral("User Name"),
                           Field::UserName);
        return {};
    } catch (const std::exception& ex) {
        // A database failure returns Field::None, so no field is focused.
        return {Field::None, core::Outcome::failed(QStringLiteral("AUUser"), ex)};
    }
}

core::Result<UserEditor::Field> UserEditor::checkEntries(const Entries& e) const {
    // Each result of checkFields maps to its own message and field. A mismatch focuses Password,
    // not Confirm.
    switch (accounts::checkFields(e.userName, e.fullName, e.password, e.confirm)) {
    case accounts::Check::NoUserName:
        return refused(QStringLiteral("User Name is required."), QStringLiteral("User Name"), Field::UserName);
    case accounts::Check::NoFullName:
        return refused(QStringLiteral("Full Name is required."), QStringLiteral("Full Name"), Field::FullName);
    case accounts::Check::NoPassword:
        return refused(QStringLiteral("Password is requred."), QStringLiteral("Password"), Field::Password);
    case accounts::Check::NoConfirm:
        return refused(QStringLiteral("Confirm Password is required."), QStringLiteral("Confirm Password"),
                       Field::Confirm);
    case accounts::Check::NotConfirmed:
        return refused(QStringLiteral("The Password was not correctly confirmed. Please ensure that the Password "
                                      "and Confirmation match exactly."),
                       QStringLiteral("Password"), Field::Password);
    case accounts::Check::Ok:
        break;
    }
    return {};
}

std::optional<QString> UserEditor::passwordToHash(const Entries& e) const {
    // On an existing account, a password that was not typed in this edit gives nullopt, so there
    // is nothing new to hash.
    if (userID_ != 0 && !s_.rights.PwdTyped) return std::nullopt;
    return e.password;
}

core::Result<UserEditor::SaveEnd> UserEditor::AddUpdateUser(const Entries& e, int group, bool disabled,
                                                            const QString& hash) {
    SaveEnd end;
    try {
        accounts::AccountForm f;
        if (userID_ != 0) f.UserID = userID_;
        f.UserName = e.userName;
        f.FullName = e.fullName;
        f.password = e.password;
        f.passwordTyped = s_.rights.PwdTyped;
        f.passwordHash = hash;
        f.GrpID = group;
        f.AcctStat = disabled ? accounts::kDisabled : accounts::kActive;
        f.UserDesc = e.description;
        f.OS = QStringLiteral("W");
        QString refusal;
        if (f.UserID) {
            accounts::SaveResult result = accounts::SaveResult::Updated;
            // The save runs inside keepsAnAdministrator. false means the change would leave no
            // administrator, and that is shown in a box titled "User".
            if (!keepsAnAdministrator(s_.link, [&] { result = accounts::saveAccount(s_.link, f, &refusal); }))
                return {end, core::Outcome::stopped(
                                 {lastAdministratorText(), ui::vbOKOnly | ui::vbExclamation, QStringLiteral("User")})};
            core::Outcome told = accounts::reportSave(result, f, nullptr, refusal);
            if (told.kind() != core::Outcome::Kind::Done) {
                // Only a taken or refused name asks the dialog to focus the user name; other
                // refusals leave the focus where it is.
                end.focusName =
                    result == accounts::SaveResult::NameTaken || result == accounts::SaveResult::NameRefused;
                return {end, std::move(told)};
            }
            // PwdTyped is cleared only after an update succeeds, so a refused save keeps the typed
            // password pending.
            s_.rights.PwdTyped = false;
            end.close = true;
            return {end, std::move(told)};
        }
        const accounts::SaveResult result = accounts::saveAccount(s_.link, f, &refusal);
        core::Outcome told = accounts::reportSave(result, f, nullptr, refusal);
        // An insert clears the form even when it is refused; selectName then marks the name so it
        // can be typed again.
        end.selectName = told.kind() != core::Outcome::Kind::Done;
        end.clear = true;
        return {end, std::move(told)};
    } catch (const std::exception& ex) {
        return {SaveEnd{}, core::Outcome::failed(QStringLiteral("AUUser"), ex)};
    }
}

} // namespace mirl::admin
