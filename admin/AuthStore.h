#pragma once
// The authentication mode and directory source of the database: one row of
// tblAuth. Every value is bound; failures throw MirlError.

#include <QString>

class QObject;

namespace mirl::db {
struct CommandLock;
}

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::admin::auth {

inline constexpr int kOwnLogin = 1;
inline constexpr int kDirectoryLogin = 2;

// The stored mode as it stands; 1 when the table has no row.
int storedMode(core::Link& link);
// The stored directory source, deciphered and trimmed; "" when none.
QString savedDomain(core::Link& link);
// Replaces the row (in one transaction) with the mode, the domain
// enciphered, the logged-in user and the time.
void saveMode(core::Session& s, int mode, const QString& domain);
// The lock saveMode takes before its first statement (db::runLocked),
// the window under `owner` showing the wait.
db::CommandLock modeLock(QObject* owner);

} // namespace mirl::admin::auth
