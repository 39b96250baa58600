#pragma once
// What the account windows of the main program do without a window: the
// accounts and groups the user manager lists, the account it shows, the
// save of an account with what it tells (a name taken or refused, an
// account deleted meanwhile, an account left in no group), and a deletion
// with its question; and the same for the older account list and its
// dialog. The windows (frmUsers, frmAccounts, frmAddUser) each own one
// UserManager and settle its outcomes.

#include "core/Outcome.h"
#include "core/accounts/UserAccounts.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirl::core {
class Session;
}
namespace mirl::db {
class Connection;
}

namespace mirl::shell {

class UserManager {
public:
    struct Listing {
        QList<accounts::Group> groups; // by name
        int defaultGroup = 0;          // new accounts' group: the ordinary one, never administration
        QList<accounts::Node> accounts;
    };
    // An account as the older list's dialog shows it.
    struct Shown {
        accounts::Account account;
        bool adminGroup = false;
    };

    explicit UserManager(core::Session& s);

    // The connection the accounts are saved on (its lock is the command's).
    db::Connection& connection();

    // ---- The user manager (frmUsers) ----------------------------------------
    // "LoadUsers: ..." on failure.
    core::Result<Listing> LoadUsers();
    // The account, nothing when it is gone; "NodeClick: ...".
    core::Result<std::optional<accounts::Account>> NodeClick(int userID);
    // Saves the account and tells how it went; the remembered log-in follows
    // a retyped password of one's own account. A saved account in no group
    // (`storedGroup` is the edited account's, kept unless chosen anew) is
    // told that it cannot log in. Nothing after "AddUpdateUser: ...".
    core::Result<std::optional<accounts::SaveResult>> AddUpdateUser(const accounts::AccountForm& f, int storedGroup);
    // Asks whether to delete the account `name` (as the tree shows it):
    // done on Yes, cancelled otherwise.
    static core::Outcome confirmDeleteUser(const QString& name);
    // Deletes that account alone; "DeleteUser: ...".
    core::Outcome DeleteUser(int userID);
    // The boxes of a save or a deletion that failed with `e` before it
    // began (the accounts' lock not had).
    static core::Outcome AddUpdateUserFailed(const MirlError& e);
    static core::Outcome DeleteUserFailed(const MirlError& e);

    // ---- The older account list (frmAccounts, frmAddUser) -------------------
    // "PopulateListBox: ..." on failure.
    core::Result<QList<accounts::Node>> PopulateListBox();
    // The account to edit and whether its group is the administrators';
    // nothing when it is gone; the failure's number and text otherwise.
    core::Result<std::optional<Shown>> accountToEdit(int userID);
    // Asks "Delete user NAME?", then deletes it.
    core::Outcome deleteAccount(int userID, const QString& name);
    // Saves the account in the group of its role (administrator or user);
    // nothing after "Error logging in...".
    core::Result<std::optional<accounts::SaveResult>> saveAccount(accounts::AccountForm f, bool administrator);
    // Its box for a save that failed (also before it began).
    static core::Outcome saveAccountFailed();

private:
    // Asks `question`, then deletes the account `userID`; `failed` tells a
    // failure of the deletion.
    core::Outcome askThenDelete(int userID, core::Box question, core::Outcome (*failed)());
    core::Outcome deleteNow(int userID, core::Outcome (*failed)());

    core::Session& s_;
};

} // namespace mirl::shell
