#pragma once
// The access-log switches, one row of tblLogging: the master switch and one
// switch per kind of action. 1 is on; a switch may also hold 2, which shows
// as a greyed check and counts as off everywhere. Every value is bound;
// failures throw MirlError.

#include "core/Outcome.h"

#include <array>
#include <optional>

class QObject;

namespace mirl::db {
struct CommandLock;
}

namespace mirl::core {
class Link;
}

namespace mirl::admin::accesslog {

inline constexpr int kSwitchCount = 12;

struct SwitchDef {
    const char* box;
    const char* caption;
    const char* column;
};
// In the order they are written: the master switch first.
const std::array<SwitchDef, kSwitchCount>& switchTable();

using Values = std::array<int, kSwitchCount>;

// The first row, or nothing when the table is empty. A value other than 0, 1
// or 2 (NULL included) reads as 0, so a damaged row can still be mended here.
std::optional<Values> load(core::Link& link);
// The master switch alone: on only when it holds 1; nothing when the table
// is empty (logging not set up yet).
std::optional<bool> masterSwitch(core::Link& link);
// Writes the values in one transaction: into every row, or a new row when
// the table is empty.
void save(core::Link& link, const Values& values);
// The access-log dialog's OK: save; "UpdateLog: ..." on failure.
core::Outcome UpdateLog(core::Link& link, const Values& values);
// Its box when the save failed with `e` before it began (its lock not had).
core::Outcome UpdateLogFailed(const MirlError& e);
// The lock a save of the switches takes before its first statement
// (db::runLocked), the window under `owner` showing the wait.
db::CommandLock switchesLock(QObject* owner);

} // namespace mirl::admin::accesslog
