#pragma once
// Retention folder types (tblRetLookup) and the site's retention switch,
// held on every row as UseRet. A new type takes the switch the site has
// (on when any type has it on, as the main program reads it), so it counts
// at once like the others. Every value is bound; each change is one
// transaction; failures throw MirlError.

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QObject;

namespace mirl::db {
struct CommandLock;
}

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::admin::retention {

inline constexpr int kEventBased = 1;
inline constexpr int kTimedBased = 2;
inline constexpr int kMaxPeriod = 999999;

struct FolderType {
    int FolTypeID = 0;
    QString FolType;
    QString RetPeriod; // as stored
    QVariant EventID;
    QVariant UseRet;
};
// Every type, in the order they were made.
QList<FolderType> list(core::Link& link);
// The site switch: on when any type has UseRet 1.
bool siteSwitch(core::Link& link);

// A period as typed: whole days from 1 to 999999, digits only; nothing
// otherwise (zero included).
std::optional<int> parsePeriod(const QString& text);

// The new type's number.
int add(core::Link& link, const QString& name, int period, int eventID);
void update(core::Link& link, int folTypeID, const QString& name, int period, int eventID);
// Deletes the type unless a folder uses it (checked in the same
// transaction); false when it is in use.
bool remove(core::Link& link, int folTypeID);
// Writes the switch into every type.
void accept(core::Link& link, bool on);
// The lock each change of the types takes before its first statement
// (db::runLocked), the window under `owner` showing the wait.
db::CommandLock typesLock(QObject* owner);

} // namespace mirl::admin::retention
