#pragma once
// The sweep after a log-in: files that placements and removals left behind
// (their markers name them) go unless a row names them.

#include <QString>

namespace mirl::db {
class Connection;
} // namespace mirl::db

namespace mirl::core {

// Files placed for rows that were never committed (their program was killed
// before keep()), files whose rows a removal deleted (RemovedFiles) and
// files a row was re-pointed away from that could not be deleted then
// (pagefiles::deleteReplacedFile), in the store and in the recorded archive
// roots that count: each goes unless a row names it, and its marker goes; a
// folder left with nothing but its lock file goes with it. A file whose
// program still runs holds its lock and is left alone, and so is a marker
// whose removal still runs (its lock held: that removal may yet commit),
// and one whose folder lies past a link (for a sweep that finds it again).
// Returns how many files went. For the start after a log-in.
int removeAbandonedPlacements(db::Connection& conn, const QString& storeRoot);

} // namespace mirl::core
