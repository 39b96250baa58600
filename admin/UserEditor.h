#pragma once
// What the "User..." dialog does without its window: the account it opens
// with and the groups it offers, the rules of its entries (each refusal in
// its box, with the entry to put right), and the save of a new or an
// edited account, which never takes away the last administrator. The
// dialog (frmUser) owns one UserEditor and settles its outcomes.

#include "core/Outcome.h"
#include "core/accounts/UserAccounts.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirl::admin {

class AdminSession;

class UserEditor {
public:
    // The entry a refusal sends the user back to.
    enum class Field { None, UserName, FullName, Password, Confirm };
    struct Entries {
        QString userName;
        QString fullName;
        QString description;
        QString password;
        QString confirm;
    };
    // What the dialog does after a save: close (an edit went through),
    // empty its entries (after every new account's save), select or focus
    // the name (a name taken or refused).
    struct SaveEnd {
        bool close = false;
        bool clear = false;
        bool selectName = false;
        bool focusName = false;
    };
    struct Opened {
        std::optional<accounts::Account> account;
        QList<accounts::Group> groups; // by name
    };

    explicit UserEditor(AdminSession& s);

    // userID 0: a new account, and only the groups are read ("NewUser: ..."
    // on failure). Otherwise the account and, when it is still there, the
    // groups ("EUser: ...").
    core::Result<Opened> open(int userID);
    // Edits the stored account `userID` named `storedName`.
    void edit(int userID, const QString& storedName);
    // The account edited; 0 while a new one is entered.
    int userID() const { return userID_; }
    // Back to a new account.
    void clear();

    // The entries' rules in the order the user is told; a name other than
    // the edited account's own must keep the rule of account names and be
    // free. "AUUser: ..." when the names cannot be read.
    core::Result<Field> Validate(const Entries& e);
    // The rules of Validate that need no database.
    core::Result<Field> checkEntries(const Entries& e) const;
    // The password whose hash (core::hashPassword) the save stores, hashed
    // before the save, which holds the accounts' lock; none when the save
    // keeps the stored one.
    std::optional<QString> passwordToHash(const Entries& e) const;
    // Saves the account in `group` (0: none), disabled or active; an edit
    // keeps the stored password unless it was typed (the session's
    // PwdTyped), stored as `hash` when given (passwordToHash). "AUUser: ..."
    // on failure.
    core::Result<SaveEnd> AddUpdateUser(const Entries& e, int group, bool disabled, const QString& hash = {});

private:
    AdminSession& s_;
    int userID_ = 0;
    QString storedName_; // the name of the account edited, as stored
};

} // namespace mirl::admin
