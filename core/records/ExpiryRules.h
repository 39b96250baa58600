#pragma once
// When a folder is due: one rule each for the archive's expiry dates and for
// retention periods, shared by the administrator's log-in check and the
// windows that list the due folders, so that the check never opens a window
// with nothing to show.

#include <QDate>
#include <QString>
#include <QVariant>

namespace mirl::db {
class Connection;
class SqlDialect;
}

namespace mirl::core {

// The condition a tblArch row (written unaliased) meets to be listed by the
// archive: not archived yet, of an existing folder that holds a document
// (the archive run has nothing to move for an empty folder).
QString pendingExpiryCondition();

// The condition a tblArch row (written unaliased) meets to be due on
// `today`: listed as above, with its expiry date today or earlier, whatever
// its time of day. Appends its value to `values`. The archive window lists
// these rows, and a search hides their folders.
QString dueExpiryCondition(const db::SqlDialect& dialect, const QDate& today, QVariantList& values);

// Whether some listed row is due on `today`.
bool archiveDue(db::Connection& conn, const QDate& today);

// The tables and conditions of folders whose retention rule is in use, with
// the aliases f (tblMain), r (tblRet) and l (tblRetLookup); starts at
// " from".
QString retentionRulesFrom();

// Whether a period of `periodDays` days counted from `created` has run out on
// `today`. A folder without a start date, and a period that is null, not a
// number or not positive, never runs out.
bool retentionRunOut(const QVariant& created, const QVariant& periodDays, const QDate& today);

// Whether some folder's retention has run out on `today`.
bool retentionDue(db::Connection& conn, const QDate& today);

} // namespace mirl::core
