/*
 * Builds the SQL conditions and checks for folders that have fallen due, either through an archive
 * expiry date or through a retention period that has run out. archiveDue builds its query from
 * dueExpiryCondition, which in turn extends pendingExpiryCondition. retentionDue reads every rule
 * row through retentionRulesFrom and tests each row with retentionRunOut.
 */
#include "core/records/ExpiryRules.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

namespace mirl::core {

QString pendingExpiryCondition() {
    return QStringLiteral("tblArch.Arch = 0 and tblArch.MainID <> 0 and exists (select 1 from tblMain f, "
                          "tblDocuments d where f.MainID = tblArch.MainID and d.MainID = f.MainID)");
}

QString dueExpiryCondition(const db::SqlDialect& dialect, const QDate& today, QVariantList& values) {
    // Tomorrow's date with a strict "<" makes any time on today due. For today the 10th, the row
    // must be before the 11th at midnight, so the 10th at 23:59 counts.
    values << dialect.dateValue(today.addDays(1));
    return QStringLiteral("tblArch.ExpDate < ? and ") + pendingExpiryCondition();
}

bool archiveDue(db::Connection& conn, const QDate& today) {
    QVariantList values;
    const QString due = dueExpiryCondition(conn.dialect(), today, values);
    const db::Recordset rs =
        conn.query(QStringLiteral("select MainID from tblArch where ") + due + QStringLiteral(" limit 1"), values);
    return rs.recordCount() > 0;
}

QString retentionRulesFrom() {
    return QStringLiteral(" from tblmain f, tblret r, tblretlookup l where f.mainid = r.mainid"
                          " and r.foltypeid = l.foltypeid and l.useret = 1");
}

bool retentionRunOut(const QVariant& created, const QVariant& periodDays, const QDate& today) {
    const QDateTime start = db::SqlDialect::toDateTime(created);
    if (!start.isValid() || periodDays.isNull()) return false;
    bool ok = false;
    // The period is read through its trimmed text, so " 30 " gives 30, while text that is not a
    // number gives false. A fractional period such as 1.5 needs two whole days.
    const double days = periodDays.toString().trimmed().toDouble(&ok);
    if (!ok || days <= 0) return false;
    // Whole calendar days are counted and the start's time of day is ignored. Created on the 1st
    // with a period of 30, the period runs out on the 31st.
    return start.date().daysTo(today) >= days;
}

bool retentionDue(db::Connection& conn, const QDate& today) {
    const db::Recordset rs =
        conn.query(QStringLiteral("select r.datecreated, l.retperiod") + retentionRulesFrom());
    // Every rule row is fetched, and the loop stops at the first one that has run out.
    for (int row = 0; row < rs.recordCount(); ++row)
        if (retentionRunOut(rs.valueAt(row, 0), rs.valueAt(row, 1), today)) return true;
    return false;
}

} // namespace mirl::core
