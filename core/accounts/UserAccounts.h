#pragma once
// The accounts of the program's own log-in (rows of tblUser) as both log-ins
// find them and as the main program's user manager, its older account forms
// and the administration program read and write them, without a window.
//
// - Passwords go through core's password helper: a typed password is hashed
//   before it is stored, and an account whose password was not retyped keeps
//   the stored hash untouched.
// - Groups are the rows of tblGrp; an account keeps its stored group and state
//   unless the caller gives new ones. The disabled state is written as the
//   administration program writes it (0), so both programs agree; any stored
//   value other than 1 reads as disabled.
// - Names compare without case (the column does), so a name another account
//   holds is refused for a new account and for a rename alike.
// - Every name that enters, typed or imported, keeps the one rule of account
//   names (directory::judgeAmong): a new name, or a new name for an
//   account, that breaks it or looks like another account's is refused with
//   the words the rule gives.
// - The database keeps the rule whatever arrives at once: each row stores
//   its name's keys (directory::nameKeys), the key of the name without case
//   is unique, and an insert, rename or import locks the accounts from its
//   check to its commit, so a second save checks only once the first is in.
//   A name is judged by look-ups of its keys, not by reading every account.
// - Accounts are deleted and updated by UserID, never by name.
//
// Every value is bound. Database failures throw MirlError for the window's
// handler; a failed write leaves nothing half done (its transaction is rolled
// back).

#include "platform/base/MirlError.h"
#include "platform/db/Transaction.h"
#include "platform/directory/AccountName.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QValidator>

#include <optional>

namespace mirl::core {
class Link;
class Outcome;
struct SettingsMirror;
} // namespace mirl::core
namespace mirl::db {
class Recordset;
}

namespace mirl::accounts {

inline constexpr int kActive = 1;
inline constexpr int kDisabled = 0;

// Said, on both kinds, when a statement on the accounts cannot have their
// lock within its bound (db::lockWaitMs): an import holds it only a batch
// at a time.
using db::kAccountsBusy;

// ---- Blanks -----------------------------------------------------------------
// Names and passwords hold no blanks, here and at log-in (the log-in dialog
// refuses the space key in both boxes): an account the user manager makes can
// always be typed at log-in.
bool holdsBlank(const QString& text);

// Refuses typed or pasted input that holds a blank or is longer than
// `maxTyped` characters (code points, as the database counts them). Text
// the window sets itself (a stored name or password hash) is not checked,
// so a longer stored value still shows whole.
class NoBlanksValidator : public QValidator {
    Q_OBJECT
public:
    explicit NoBlanksValidator(int maxTyped = 32767, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    int maxTyped_;
};

// ---- Checks before a save ---------------------------------------------------
enum class Check { Ok, NoUserName, NoFullName, NoPassword, NoConfirm, NotConfirmed };

// The first failing check, in the order the user is told: user name, full
// name, password, confirmation, then password and confirmation equal
// (letter case counts). The caller trims what it trims first.
Check checkFields(const QString& userName, const QString& fullName, const QString& password,
                  const QString& confirm);

struct CheckMessage {
    QString text;
    QString title;
    int style = 0; // ui::MsgStyle bits
};
// The user manager's message for a failed check.
CheckMessage checkMessage(Check c);

// ---- Groups -----------------------------------------------------------------
struct Group {
    int GrpID = 0;
    QString GrpName;
    bool admin = false; // the group's tblPerm row grants administration
};
// The rows of tblGrp by name.
QList<Group> groups(core::Link& link);
// The lowest-numbered group that grants administration (admin) or does not
// (!admin); 0, no group, when there is none.
int roleGroup(const QList<Group>& groups, bool admin);
// Whether the group grants administration; false for an unknown group.
bool isAdminGroup(const QList<Group>& groups, int grpID);

// ---- Flags ------------------------------------------------------------------
// A permission flag or log switch is on only when its column holds 1; any
// other value, and NULL, is off.
bool flagOn(const db::Recordset& rs, const char* column);

// ---- Log-in -----------------------------------------------------------------
// The columns of a tblUser row a log-in goes on with.
struct UserRow {
    int UserID = 0;
    QString UserName;
    QString FullName;
    int GrpID = 0;
    int AcctStat = 0;
};

// An account a log-in by name and password may reach, with its stored
// password hash.
struct OwnAccount {
    UserRow row;
    QString hash;
};
// The accounts of that name (names compare without case), in the order a
// log-in tries them. The rows read stay in SharedRS.
QList<OwnAccount> ownAccountsNamed(core::Link& link, const QString& userName);
// The first of `accounts` whose stored password hash the password matches;
// none when no such row exists. The password is never compared as text with
// the stored value. Each check takes a moment (a hash): windows run it aside.
std::optional<UserRow> passwordMatch(const QList<OwnAccount>& accounts, const QString& password);
// Both as one: the first account of that name the password matches.
std::optional<UserRow> findOwnUser(core::Link& link, const QString& userName, const QString& password);
// The account whose name is exactly `userName` (the system's account
// name, compared byte for byte, never through the column's case rule),
// imported from the directory source `source` (compared without case),
// without a password: the single sign-on of the Windows log-in. A local
// account of the same name is never found here. None, with why in
// *refusal, when an account that counts as one with the name is there
// beside it or instead of it ("Admin" beside "admin"): the system's
// "Admin" is not the program's "admin", and two stored accounts that count
// as one (an upgraded database) sign on by name only once one is renamed.
std::optional<UserRow> findDirectoryUser(core::Link& link, const QString& userName, const QString& source,
                                         QString* refusal = nullptr);

// The authentication mode of the database: the first tblAuth row, or none
// (own log-in) when the table is empty or not there yet.
struct AuthRow {
    int AuthMode = 1;
    QString AuthDom; // enciphered
};
std::optional<AuthRow> readAuthMode(core::Link& link);

// ---- Directory accounts -----------------------------------------------------
// What an imported account stores as its password: no password matches it,
// so the account logs in only through its directory until an administrator
// gives it a password.
inline const QString kDirectoryPassword = QStringLiteral("!directory");

struct DirectoryAccount {
    QString name, fullName, description;
    bool disabled = false;
};
struct ImportResult {
    // An account that was not imported, and why.
    struct Refusal {
        QString name, why;
    };
    // Accounts imported: those of the batches committed. The accounts found
    // there already and those refused are all those judged, in the batch
    // that failed too; imported + skipped + refused + notReached is the
    // number of accounts given.
    int imported = 0;
    // An account of exactly that name existed already.
    int skipped = 0;
    // Names the rule refuses (directory::judgeAmong; one that counts as one
    // with an account but is not it, as "Admin" beside "admin", too), or
    // longer than the user-name column holds: those accounts are not
    // imported.
    QList<Refusal> refused;
    // What stopped the import part-way (the accounts' lock not had in time,
    // a lost connection); the batches committed before it stay.
    std::optional<MirlError> stopped;
    // Accounts not come to, or whose batch did not commit.
    int notReached = 0;
};
// Adds the accounts as imported from `source`: group 0, active unless the
// directory disables them, kind "W", the unusable password marker, in
// transactions of about half a second each (by core::seam's clock), so that
// a save of an account beside it waits no longer than one of them. A
// database failure stops it (ImportResult::stopped) and keeps the batches
// committed. Existing accounts are left as they are. Of accounts that look
// alike, one whose name is printable ASCII (as "admin") is taken first,
// whatever the directory's order, and the others are refused.
// Full names and descriptions are stored as plain text
// (directory::plainText), cut to what their columns hold.
ImportResult importDirectoryAccounts(core::Link& link, const QString& source,
                                     const QList<DirectoryAccount>& accounts);

// ---- Reading ----------------------------------------------------------------
struct Node {
    int UserID = 0;
    QString UserName; // as stored
};
// Every account by name, as the database orders names.
QList<Node> accountNodes(core::Link& link);

struct Account {
    int UserID = 0;
    QString UserName; // as stored
    QString FullName;
    QString Pwd; // the stored hash
    int GrpID = 0;
    int AcctStat = 0;
    QString UserDesc;
};
std::optional<Account> readAccount(core::Link& link, int userID);

// ---- Writing ----------------------------------------------------------------
struct NewAccount {
    QString UserName;
    QString FullName;
    QString password; // in clear; stored as a hash
    int GrpID = 0;
    int AcctStat = kActive;
    QString UserDesc{}; // a null text stores NULL
    QString OS{};       // the account kind; a null text stores NULL
    // A hash of the password made already (core::hashPassword), stored as
    // it is: a program saving many accounts of one password hashes it once.
    QString passwordHash{};
};

struct AccountChange {
    int UserID = 0;
    QString UserName;
    QString FullName;
    std::optional<QString> password; // in clear, only when retyped
    std::optional<int> GrpID;        // only when the user chose another
    std::optional<int> AcctStat;     // only when the user chose another
    std::optional<QString> UserDesc; // only when the window shows it
    // A hash of `password` made already (core::hashPassword), stored as it is.
    QString passwordHash;
};

enum class SaveResult {
    Inserted,
    Updated,
    NameTaken,   // another account holds the name (letter case ignored)
    NameRefused, // the rule of account names refuses the name; why in *refusal
    Gone,        // the account was deleted meanwhile; nothing written
};

// What the rule of account names says of `name` beside every account but
// `exceptUserID`. Throws MirlError (without ICU's data too).
directory::NameVerdict judgeName(core::Link& link, const QString& name, int exceptUserID = 0);

// The accounts a database already holds whose names count as one (made
// before the rule was kept, or by a program that keeps no keys), as the
// lines of the box an administrator is told at log-in: at most `most`
// pairs, then how many more. Empty when there are none.
QStringList accountsCountedAsOne(core::Link& link, int most = 10);

// Inserts the account unless its name is taken or refused; the new UserID
// in *userID, why a name is refused in *refusal.
SaveResult insertAccount(core::Link& link, const NewAccount& a, int* userID = nullptr, QString* refusal = nullptr);
// Updates the account unless it is gone or it takes a new name that another
// account holds or that the rule refuses (why in *refusal). A name kept as
// it was (letter case aside) is not judged again.
SaveResult updateAccount(core::Link& link, const AccountChange& c, QString* refusal = nullptr);
// Deletes exactly that account; false when it was gone already.
bool deleteAccount(core::Link& link, int userID);
// Stores a new password (hashed) for the account; false when it is gone.
bool changePassword(core::Link& link, int userID, const QString& password);

// After the account of the logged-in user (same name, letter case ignored)
// was saved with a retyped password: the remembered log-in follows the new
// password, and is stored, only when that user asked to be remembered.
void followRememberedLogin(core::SettingsMirror& mirror, const QString& savedName,
                           const std::optional<QString>& newPassword);

// ---- The account windows' save ----------------------------------------------
// What an account window saves: a new account, or changes to one.
struct AccountForm {
    std::optional<int> UserID; // none: a new account
    QString UserName;
    QString FullName;
    QString password;          // in clear
    bool passwordTyped = true; // an update stores the password only when retyped
    int GrpID = 0;
    bool groupChosen = true; // an update writes the group only when chosen anew
    int AcctStat = kActive;
    bool stateChosen = true;         // an update writes the state only when chosen anew
    std::optional<QString> UserDesc; // a new account without one stores NULL; an update leaves it
    QString OS;                      // a new account's kind; a null text stores NULL
    // A hash of `password` made already (core::hashPassword), so that the
    // save does not hash it while it holds the accounts' lock.
    QString passwordHash;
};

// The password whose hash (core::hashPassword) the save of `f` stores,
// hashed before the save holds the accounts' lock: none when the save
// keeps the stored one.
std::optional<QString> passwordToHash(const AccountForm& f);

// Inserts or updates the account (insertAccount, updateAccount).
SaveResult saveAccount(core::Link& link, const AccountForm& f, QString* refusal = nullptr);
// The box that refuses a name, in the words of the import's box: "<name>
// looks like the account "admin". Please enter a different name."
QString refusedNameText(const QString& userName, const QString& why);
// Done when the save went through; the remembered log-in then follows a
// retyped password of the logged-in user's account (when `remembered` is
// given). Otherwise refused (the name is taken, or the rule refuses it for
// `refusal`) or gone (the account was deleted), with the box every account
// window tells it in.
core::Outcome reportSave(SaveResult result, const AccountForm& f, core::SettingsMirror* remembered,
                         const QString& refusal = {});

} // namespace mirl::accounts
