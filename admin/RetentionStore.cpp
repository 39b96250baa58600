/*
 * Reads and writes tblRetLookup on the link's shared connection. list and siteSwitch are single
 * queries. add, update, remove and accept each open a Transaction and commit only after their
 * statements, so an exception thrown earlier never reaches the commit. Every value goes in as a
 * bound parameter, and parsePeriod is the one check that touches no database.
 */
#include "admin/RetentionStore.h"

#include "core/Session.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

namespace mirl::admin::retention {

QList<FolderType> list(core::Link& link) {
    const db::Recordset rs = link.sharedConn().query(
        QStringLiteral("select foltypeid, foltype, retperiod, eventid, useret from tblretlookup order by foltypeid"));
    QList<FolderType> out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out.append({rs.valueAt(r, 0).toInt(), rs.valueAt(r, 1).toString(), rs.valueAt(r, 2).toString(),
                    rs.valueAt(r, 3), rs.valueAt(r, 4)});
    return out;
}

bool siteSwitch(core::Link& link) {
    // The scalar is null when no row has UseRet 1, which gives off.
    return !link.sharedConn().scalar(QStringLiteral("select foltypeid from tblretlookup where useret=1")).isNull();
}

std::optional<int> parsePeriod(const QString& text) {
    // More than six characters cannot be a period of at most 999999, and checking the length first
    // keeps toInt from overflowing. For example, "000123" gives 123, while "12a", "-5" and "0"
    // give nothing.
    if (text.isEmpty() || text.size() > 6) return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int days = text.toInt();
    if (days < 1 || days > kMaxPeriod) return std::nullopt;
    return days;
}

int add(core::Link& link, const QString& name, int period, int eventID) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn);
    // The switch is read inside the same transaction, so the new row copies the value the other
    // types hold.
    const int useRet = siteSwitch(link) ? 1 : 0;
    const qint64 id = conn.insertReturningId(
        QStringLiteral("insert into tblretlookup (foltype,retperiod,eventid,useret) values(?,?,?,?)"),
        {name, period, eventID, useRet}, QStringLiteral("foltypeid"));
    t.commit();
    return int(id);
}

void update(core::Link& link, int folTypeID, const QString& name, int period, int eventID) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn);
    conn.exec(QStringLiteral("update tblretlookup set foltype=?, retperiod=?, eventid=? where foltypeid=?"),
              {name, period, eventID, folTypeID});
    t.commit();
}

bool remove(core::Link& link, int folTypeID) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn);
    // The in-use check and the delete share one transaction; a type that is in use returns false
    // before the commit.
    if (!conn.scalar(QStringLiteral("select foltypeid from tblret where foltypeid=?"), {folTypeID}).isNull())
        return false;
    conn.exec(QStringLiteral("delete from tblretlookup where foltypeid=?"), {folTypeID});
    t.commit();
    return true;
}

void accept(core::Link& link, bool on) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn);
    // There is no where clause, so every type gets the same UseRet.
    conn.exec(QStringLiteral("update tblretlookup set useret=?"), {on ? 1 : 0});
    t.commit();
}

db::CommandLock typesLock(QObject* owner) {
    // A write lock on tblRetLookup, with `owner` showing the wait.
    return {{QStringLiteral("tblRetLookup")}, db::LockKind::Writes, owner};
}

} // namespace mirl::admin::retention
