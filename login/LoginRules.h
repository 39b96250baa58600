#pragma once
// What the log-in dialog reads and decides without a window: the user row
// for a name and password, the group's permission flags, the access-log
// switches, the start-up checks of an administrator, the accounts an
// administrator is told of, and the viewer edition's working copy of the
// disc database.
//
// Every value is bound. Failures are thrown as MirlError for the dialog's
// handlers to show under their own tags.

#include "core/Outcome.h"
#include "core/accounts/History.h"
#include "core/accounts/UserAccounts.h"

#include <QDate>
#include <QString>

#include <optional>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::login {

// The account look-ups both log-ins share.
using accounts::AuthRow;
using accounts::UserRow;
using accounts::findOwnUser;
using accounts::findDirectoryUser;
using accounts::readAuthMode;

// The box that tells an administrator at log-in the accounts whose names
// count as one (accounts::accountsCountedAsOne); done without a box when
// there are none. A failure to read them is logged, and the log-in goes on.
core::Outcome tellAccountsCountedAsOne(core::Link& link);

// Sets the fourteen permission flags from the group's tblPerm row (all off
// without one); a flag is on when its column holds 1. The row is left in
// SharedRS2. Flags read before a failure keep their new values.
void loadPermissions(core::Session& s, int grpID);
using core::loadLogSwitches;

// True when the Archive window would list a folder due on `today`.
bool expiryDue(core::Link& link, const QDate& today);
// True when the retention window would list a folder whose period has run
// out on `today`.
bool retentionExpired(core::Link& link, const QDate& today);

// The viewer edition's working copy: closes the shared connection (it may
// be open on the copy), copies <program folder>/db/Mirl.db over
// <tempFolder>/mvwtemp.db, makes the copy writable by its owner and returns
// the copy's connection string. Throws MirlError when the disc database is
// missing or cannot be copied; an earlier copy is then left as it was.
QString makeViewerCopy(core::Link& link, const QString& tempFolder);

} // namespace mirl::login
