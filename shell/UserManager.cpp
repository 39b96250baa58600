/*
 * Holds the user manager's database work apart from its window: listing groups and accounts,
 * reading one account, saving, and deleting. Each call catches any exception and turns it into a
 * failed Outcome with a boxed message. The full manager's calls tag their boxes with the method
 * name. accountToEdit, deleteAccount and saveAccount use plain or fixed text instead. Deletion is
 * split between a question and deleteNow, so the answer in a callback decides whether the row
 * goes.
 */
#include "shell/UserManager.h"

#include "core/Recordsets.h"
#include "core/Session.h"

namespace mirl::shell {
namespace {

// The failure being handled (inside a catch block only).
MirlError userManagerFailure() {
    return currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
}

// "<tag>: <source> - <number> - <text>" in a plain box.
core::Outcome failedWithSource(const QString& tag, const MirlError& m) {
    // With tag "LoadUsers", the box reads "LoadUsers: " followed by the error's source, number and
    // description.
    return core::Outcome::failed(m, {tag + QStringLiteral(": ") + sourceNumberDescription(m), ui::vbOKOnly});
}
core::Outcome failedWithSource(const QString& tag) {
    return failedWithSource(tag, userManagerFailure());
}

// "<number> <text>" in a plain box.
core::Outcome failedPlainly() {
    const MirlError m = userManagerFailure();
    return core::Outcome::failed(m, {QStringLiteral("%1 %2").arg(m.number()).arg(m.description()), ui::vbOKOnly});
}

} // namespace

UserManager::UserManager(core::Session& s) : s_(s) {}

db::Connection& UserManager::connection() {
    return s_.link.sharedConn();
}

core::Outcome UserManager::askThenDelete(int userID, core::Box question, core::Outcome (*failed)()) {
    // Any answer other than Yes cancels; the delete runs only inside this callback, after the box
    // is answered.
    return core::Outcome::ask(std::move(question), [this, userID, failed](int answer) {
        if (answer != ui::vbYes) return core::Outcome::cancelled();
        return deleteNow(userID, failed);
    });
}

// The failure builder is passed in, so each caller keeps its own box text while sharing the
// delete.
core::Outcome UserManager::deleteNow(int userID, core::Outcome (*failed)()) {
    try {
        // That account alone, even when another one carries the same name.
        accounts::deleteAccount(s_.link, userID);
        return core::Outcome();
    } catch (...) {
        // Every exception becomes the caller's failure box, which is returned, not thrown.
        return failed();
    }
}

core::Result<UserManager::Listing> UserManager::LoadUsers() {
    try {
        Listing out;
        out.groups = accounts::groups(s_.link);
        // The default group is the non-administrator role group of the list just read.
        out.defaultGroup = accounts::roleGroup(out.groups, false);
        out.accounts = accounts::accountNodes(s_.link);
        return {out, {}};
    } catch (...) {
        return {{}, failedWithSource(QStringLiteral("LoadUsers"))};
    }
}

core::Result<std::optional<accounts::Account>> UserManager::NodeClick(int userID) {
    try {
        return {accounts::readAccount(s_.link, userID), {}};
    } catch (...) {
        return {std::nullopt, failedWithSource(QStringLiteral("NodeClick"))};
    }
}

core::Result<std::optional<accounts::SaveResult>> UserManager::AddUpdateUser(const accounts::AccountForm& f,
                                                                             int storedGroup) {
    try {
        QString refusal;
        const accounts::SaveResult result = accounts::saveAccount(s_.link, f, &refusal);
        core::Outcome told = accounts::reportSave(result, f, &s_.settings, refusal);
        // A new account (UserID 0) or an explicit group choice writes f.GrpID; otherwise the
        // stored group stays and is the one checked. For example, editing account 7 without
        // choosing a group, while storedGroup is 0, adds the no-group notice.
        const bool groupWritten = !f.UserID || f.groupChosen;
        // The notice is added only after a save whose report ended Done; a refused save shows just
        // its own box.
        if (told.kind() == core::Outcome::Kind::Done && (groupWritten ? f.GrpID : storedGroup) == 0)
            // The log-in refuses an account in no group; the user learns it
            // here, not from the one who cannot log in.
            told.add(core::Outcome::stopped(
                {QStringLiteral("The account ") + f.UserName +
                     QStringLiteral(" belongs to no group, so it cannot log in until it is placed in a group."),
                 ui::vbOKOnly | ui::vbInformation, QStringLiteral("User")}));
        return {result, std::move(told)};
    } catch (...) {
        return {std::nullopt, failedWithSource(QStringLiteral("AddUpdateUser"))};
    }
}

core::Outcome UserManager::confirmDeleteUser(const QString& name) {
    // This only asks: Yes gives an empty Outcome and deletes nothing, and DeleteUser does the
    // delete as a separate call.
    return core::Outcome::ask(
        {QStringLiteral("Delete user ") + name + QStringLiteral("? Are you sure?"),
         ui::vbYesNo | ui::vbCritical},
        [](int answer) { return answer == ui::vbYes ? core::Outcome() : core::Outcome::cancelled(); });
}

core::Outcome UserManager::DeleteUser(int userID) {
    // A lambda without captures converts to the function pointer deleteNow takes.
    return deleteNow(userID, [] { return failedWithSource(QStringLiteral("DeleteUser")); });
}

// Lets the window box an error it caught itself with the same tagged text as the calls above.
core::Outcome UserManager::AddUpdateUserFailed(const MirlError& e) {
    return failedWithSource(QStringLiteral("AddUpdateUser"), e);
}

core::Outcome UserManager::DeleteUserFailed(const MirlError& e) {
    return failedWithSource(QStringLiteral("DeleteUser"), e);
}

core::Result<QList<accounts::Node>> UserManager::PopulateListBox() {
    try {
        return {accounts::accountNodes(s_.link), {}};
    } catch (...) {
        return {{}, failedWithSource(QStringLiteral("PopulateListBox"))};
    }
}

core::Result<std::optional<UserManager::Shown>> UserManager::accountToEdit(int userID) {
    try {
        std::optional<Shown> shown;
        // An unknown ID gives an empty result, not a failure.
        if (const std::optional<accounts::Account> a = accounts::readAccount(s_.link, userID))
            shown = Shown{*a, accounts::isAdminGroup(accounts::groups(s_.link), a->GrpID)};
        // CloseRS runs whether or not the account was found.
        core::CloseRS(s_.link);
        return {shown, {}};
    } catch (...) {
        return {std::nullopt, failedPlainly()};
    }
}

core::Outcome UserManager::deleteAccount(int userID, const QString& name) {
    // The name is upper-cased in the question only.
    return askThenDelete(userID,
                         {QStringLiteral("Delete user ") + name.toUpper() + QStringLiteral("?"),
                          ui::vbYesNo | ui::vbExclamation},
                         failedPlainly);
}

core::Result<std::optional<accounts::SaveResult>> UserManager::saveAccount(accounts::AccountForm f,
                                                                           bool administrator) {
    try {
        core::CloseRS(s_.link);
        // The form's group is replaced by the role group for the chosen kind, so any GrpID the
        // caller set is overwritten.
        f.GrpID = accounts::roleGroup(accounts::groups(s_.link), administrator);
        QString refusal;
        const accounts::SaveResult result = accounts::saveAccount(s_.link, f, &refusal);
        return {result, accounts::reportSave(result, f, &s_.settings, refusal)};
    } catch (...) {
        // The recordset is closed on failure too, before the fixed box.
        core::CloseRS(s_.link);
        return {std::nullopt, saveAccountFailed()};
    }
}

core::Outcome UserManager::saveAccountFailed() {
    // The text is the same whatever went wrong; the caught error is not shown.
    return core::Outcome::stopped({QStringLiteral("Error logging in..."), ui::vbOKOnly});
}

} // namespace mirl::shell
