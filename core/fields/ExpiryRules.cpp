/*
 * Checks whether an archive run or a retention run has any work on a given day. archiveDue looks
 * for one expiry row in tblArch, not yet archived, dated before the next day, whose folder still
 * exists and holds at least one document. pendingExpiryCondition supplies that condition for other
 * queries too. retentionDue reads every retention rule whose lookup row has useret = 1 and stops
 * at the first whose period has run out.
 */
#include "core/fields/ExpiryRules.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

namespace mirl::core {

// The condition names tblArch unaliased, so the query that pastes it must select from tblArch
// under that name.
QString pendingExpiryCondition() {
    return QStringLiteral("tblArch.Arch = 0 and tblArch.MainID <> 0 and exists (select 1 from tblMain f, "
                          "tblDocuments d where f.MainID = tblArch.MainID and d.MainID = f.MainID)");
}

bool archiveDue(db::Connection& conn, const QDate& today) {
    // Binding the day after today keeps every expiry dated today, at any time of day, within
    // "before".
    const db::Recordset rs = conn.query(QStringLiteral("select MainID from tblArch where ExpDate < ? and ") +
                                            pendingExpiryCondition() + QStringLiteral(" limit 1"),
                                        {conn.dialect().dateValue(today.addDays(1))});
    return rs.recordCount() > 0;
}

// Starts with a space and has no select list, so a caller puts its own "select ..." columns before
// it.
QString retentionRulesFrom() {
    return QStringLiteral(" from tblmain f, tblret r, tblretlookup l where f.mainid = r.mainid"
                          " and r.foltypeid = l.foltypeid and l.useret = 1");
}

// A null or unreadable creation date, a missing, blank, zero or negative period all mean "not
// due". The period is read as trimmed text, so " 30 " counts as 30. With a creation 30 days before
// today, a period of 30 is due (30 >= 30) but 30.5 is not.
bool retentionRunOut(const QVariant& created, const QVariant& periodDays, const QDate& today) {
    const QDateTime start = db::SqlDialect::toDateTime(created);
    if (!start.isValid() || periodDays.isNull()) return false;
    bool ok = false;
    const double days = periodDays.toString().trimmed().toDouble(&ok);
    if (!ok || days <= 0) return false;
    return start.date().daysTo(today) >= days;
}

bool retentionDue(db::Connection& conn, const QDate& today) {
    const db::Recordset rs =
        conn.query(QStringLiteral("select r.datecreated, l.retperiod") + retentionRulesFrom());
    for (int row = 0; row < rs.recordCount(); ++row)
        if (retentionRunOut(rs.valueAt(row, 0), rs.valueAt(row, 1), today)) return true;
    return false;
}

} // namespace mirl::core
