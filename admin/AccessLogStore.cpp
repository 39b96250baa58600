/*
 * Reads and writes the one row of access-log switches in tbllogging. kSwitches is the single list
 * that fixes the column order of every select, insert and update, and also the index of each value
 * in Values. load reads every switch and masterSwitch reads only the first column. save writes
 * them all in one transaction, and UpdateLog wraps it into an Outcome labelled "UpdateLog".
 * switchesLock names the table lock a caller takes before save runs.
 */
#include "admin/AccessLogStore.h"

#include "core/Session.h"
#include "core/accounts/UserAccounts.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

#include <QStringList>

namespace mirl::admin::accesslog {
namespace {

// Entry i matches Values[i] and the i-th column of each statement built from columns(), so
// reordering or adding an entry changes what every stored value means; the count must stay
// kSwitchCount.
const std::array<SwitchDef, kSwitchCount> kSwitches{{
    {"chkLogging", "Enable access logging", "enabled"},
    {"chkAdmin", "Administration", "logadmin"},
    {"chkAdd", "Add", "logadd"},
    {"chkArch", "Archive", "logarch"},
    {"chkDel", "Delete", "logdel"},
    {"chkUpdate", "Update", "logupdate"},
    {"chkDS", "DocuShare", "logds"},
    {"chkIM", "iManage", "logim"},
    {"chkSP", "SharePoint", "logsp"},
    {"chkWF", "Workflow", "logwf"},
    {"chkLogInOut", "Log In/Out", "loginout"},
    {"chkMV", "MirlVault", "logmv"},
}};

QStringList columns() {
    QStringList out;
    for (const SwitchDef& d : kSwitches)
        out << QLatin1String(d.column);
    return out;
}

} // namespace

const std::array<SwitchDef, kSwitchCount>& switchTable() {
    return kSwitches;
}

std::optional<Values> load(core::Link& link) {
    const db::Recordset rs =
        link.sharedConn().query(QStringLiteral("select ") + columns().join(QLatin1Char(',')) +
                             QStringLiteral(" from tbllogging"));
    if (rs.recordCount() == 0) return std::nullopt;
    Values v{};
    for (int i = 0; i < kSwitchCount; ++i) {
        const QVariant value = rs.valueAt(0, i);
        bool ok = false;
        // A NULL leaves ok false and a non-number fails toInt, so both fall to 0 below; a stored 3
        // passes toInt but fails the range test and also reads as 0.
        const int n = value.isNull() ? 0 : value.toInt(&ok);
        v[i] = ok && n >= 0 && n <= 2 ? n : 0;
    }
    return v;
}

std::optional<bool> masterSwitch(core::Link& link) {
    const db::Recordset rs = link.sharedConn().query(QStringLiteral("select enabled from tbllogging"));
    if (rs.recordCount() == 0) return std::nullopt;
    return accounts::flagOn(rs, "enabled");
}

void save(core::Link& link, const Values& values) {
    db::Connection& conn = link.sharedConn();
    QVariantList bound;
    for (int v : values)
        bound << v;
    db::Transaction t(conn);
    // The count chooses insert or update inside the same transaction as the write. The update has
    // no where clause, so it writes every row; the insert's twelve placeholders match
    // kSwitchCount.
    if (conn.scalar(QStringLiteral("select count(*) from tbllogging")).toInt() == 0) {
        conn.exec(QStringLiteral("insert into tbllogging (") + columns().join(QLatin1Char(',')) +
                      QStringLiteral(") values(?,?,?,?,?,?,?,?,?,?,?,?)"),
                  bound);
    } else {
        QStringList sets;
        for (const QString& c : columns())
            sets << c + QStringLiteral("=?");
        conn.exec(QStringLiteral("update tbllogging set ") + sets.join(QStringLiteral(", ")), bound);
    }
    t.commit();
}

core::Outcome UpdateLog(core::Link& link, const Values& values) {
    try {
        save(link, values);
        return {};
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("UpdateLog"), e);
    }
}

core::Outcome UpdateLogFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("UpdateLog"), e);
}

db::CommandLock switchesLock(QObject* owner) {
    return {{QStringLiteral("tblLogging")}, db::LockKind::Writes, owner};
}

} // namespace mirl::admin::accesslog
