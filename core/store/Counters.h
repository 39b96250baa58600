#pragma once
// The site-wide counters several stations draw from: the page counter
// (tblSeq.NextNum, the number of the next page file) and the Bates counter
// (tblBates.batesnumber, the last number stamped). Each has one row; numbers
// are reserved with one atomic statement, so two stations never get the same
// number and every reservation is one unbroken block.

#include <QString>
#include <QVariantList>
#include <QtGlobal>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::core {

enum class Counter { Page, Bates };

// Reserves `count` (1 or more) page numbers and returns the first; the block
// is first .. first + count - 1. Creates the counter row (from 0) when the
// table has none. Throws MirlError.
qint64 reserveSeq(db::Connection& conn, int count);

// The name of the page file that page number `counter` gives: 8 upper-case
// hex digits (the rightmost 8 of a longer number) and ".tif".
QString pageFileName(qint64 counter);

// Creates the counter's row when its table has none (the page counter at 0,
// the Bates settings switched off). Two stations racing here make one row.
// True when this call made it.
bool seedCounter(db::Connection& conn, Counter which);

// Runs `update`, an UPDATE ... RETURNING whose first column is the counter
// after the update, as one statement (committed at once unless the caller
// holds a transaction) and returns its rows,
// positioned on the highest counter (a table that holds several rows
// advances them all; the highest never hands a number out twice). Shared by
// the page and the Bates counters.
db::Recordset runReservation(db::Connection& conn, const QString& update, const QVariantList& values);

// Leaves each counter table with at most one row: several rows (a schema
// utility run twice) become the row with the highest counter. Part of the
// log-in schema check.
void collapseCounterRows(db::Connection& conn);

} // namespace mirl::core
