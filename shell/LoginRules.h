#pragma once
// What the log-in dialog reads and decides without a window: the user row
// for a name and password, the group's permission flags, the access-log
// switches, the start-up checks of an administrator, and the viewer
// edition's working copy of the disc database.
//
// Every value is bound. Failures are thrown as MirlError for the dialog's
// handlers to show under their own tags.

#include <QDate>
#include <QString>

#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::shell {

// The columns of a tblUser row the log-in goes on with.
struct UserRow {
    int UserID = 0;
    QString UserName;
    QString FullName;
    int GrpID = 0;
    int AcctStat = 0;
};

// The first account of that name (names compare without case) whose stored
// password hash the password matches; none when no such row exists. The
// password is never compared as text with the stored value.
std::optional<UserRow> findOwnUser(core::Session& s, const QString& userName, const QString& password);
// The first account of that name, without a password (Windows log-in).
std::optional<UserRow> findUserByName(core::Session& s, const QString& userName);

// The authentication mode of the database: the first tblAuth row, or none
// (own log-in) when the table is empty or not there yet.
struct AuthRow {
    int AuthMode = 1;
    QString AuthDom; // enciphered
};
std::optional<AuthRow> readAuthMode(core::Session& s);

// Sets the fourteen permission flags from the group's tblPerm row (all off
// without one); a flag is on when its column holds 1. The row is left in
// SharedRS2. Flags read before a failure keep their new values.
void loadPermissions(core::Session& s, int grpID);
// Sets the eleven log switches from the first tblLogging row (all off
// without one).
void loadLogSwitches(core::Session& s);

// True when some document's expiry date is `today` or earlier and it is not
// archived yet.
bool expiryDue(core::Session& s, const QDate& today);
// True when some folder's retention period (days from its retention row's
// DateCreated, by its folder type's rule while that rule is in use) has run
// out on `today`.
bool retentionExpired(core::Session& s, const QDate& today);

// The viewer edition's working copy: closes the shared connection (it may
// be open on the copy), copies <program folder>/db/Mirl.db over
// <tempFolder>/mvwtemp.db, makes the copy writable by its owner and returns
// the copy's connection string. Throws MirlError when the disc database is
// missing or cannot be copied; an earlier copy is then left as it was.
QString makeViewerCopy(core::Session& s, const QString& tempFolder);

} // namespace mirl::shell
