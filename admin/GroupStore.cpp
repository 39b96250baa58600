/*
 * Stores groups in tblgrp, their permission flags in tblperm and membership as tbluser.grpid,
 * where 0 means no group. kFlags fixes each flag's checkbox, caption and column, and a Flags
 * position always means the same kFlags entry. Reading goes through the link's shared connection
 * and recordset. saveGroup and deleteGroup make all their changes inside one transaction.
 */
#include "admin/GroupStore.h"

#include "core/Session.h"
#include "core/accounts/UserAccounts.h"
#include "core/fields/FieldLists.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QStringList>

namespace mirl::admin::groups {
namespace {

// The order of these entries sets the Flags indices and the column order that flagColumns and
// writePermissions use.
const std::array<FlagDef, kFlagCount> kFlags{{
    {"chkAdmin", "Administration", "doadmin"},
    {"chkAdd", "Add", "doadd"},
    {"chkArch", "Archive", "doarch"},
    {"chkDel", "Delete", "dodel"},
    {"chkEdit", "Edit", "doedit"},
    {"chkEmail", "Email", "doemail"},
    {"chkScan", "Scan", "doscan"},
    {"chkIndex", "Index", "doindex"},
    {"chkExp", "Export", "doexp"},
    {"chkDS", "DocuShare", "dods"},
    {"chkMV", "MirlVault", "domv"},
    {"chkIM", "iManage", "doim"},
    {"chkSP", "SharePoint", "dosp"},
    {"chkWF", "Workflow", "dowf"},
}};

// Gives the columns joined by commas, "doadmin,doadd,...,dowf", in kFlags order.
QString flagColumns() {
    QStringList names;
    for (const FlagDef& f : kFlags)
        names << QLatin1String(f.column);
    return names.join(QLatin1Char(','));
}

// Reads the columns by position, so each query must select userid, username and grpid in that
// order.
QList<UserEntry> users(core::Link& link, const QString& sql, const QVariantList& values) {
    const db::Recordset rs = link.sharedConn().query(sql, values);
    QList<UserEntry> out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out.append({rs.valueAt(r, 0).toInt(), rs.valueAt(r, 1).toString(), rs.valueAt(r, 2).toInt()});
    return out;
}

// First tries an update whose values are the fourteen flags followed by the group number for the
// where clause.
void writePermissions(db::Connection& conn, int grpID, const Flags& flags) {
    QVariantList values;
    QStringList sets;
    for (int i = 0; i < kFlagCount; ++i) {
        sets << QLatin1String(kFlags[i].column) + QStringLiteral("=?");
        values << int(flags[i]);
    }
    values << grpID;
    const int changed =
        conn.exec(QStringLiteral("update tblperm set ") + sets.join(QStringLiteral(", ")) +
                      QStringLiteral(" where grpid=?"),
                  values);
    if (changed > 0) return;
    // A group without a permission row gets one, so its flags are not lost.
    values.removeLast();
    values.prepend(grpID);
    conn.exec(QStringLiteral("insert into tblperm (grpid,") + flagColumns() +
                  QStringLiteral(") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              values);
}

} // namespace

const std::array<FlagDef, kFlagCount>& flagTable() {
    return kFlags;
}

// The shared recordset is closed before the query and again on both paths, so it is never left
// open. Without a tblperm row, hasPermRow stays false and the flags keep their defaults.
std::optional<GroupRecord> readGroup(core::Link& link, int grpID) {
    db::Connection& conn = link.sharedConn();
    db::Recordset& rs = link.sharedRS();
    core::CloseRS(link);
    rs = conn.query(QStringLiteral("select grpid, grpname, grpdesc from tblgrp where grpid=?"), {grpID});
    if (rs.bof() || rs.eof()) {
        core::CloseRS(link);
        return std::nullopt;
    }
    GroupRecord g;
    g.GrpID = rs.toInt(QStringLiteral("grpid"));
    g.GrpName = rs.text(QStringLiteral("grpname"));
    g.GrpDesc = rs.text(QStringLiteral("grpdesc"));
    core::CloseRS(link);
    const db::Recordset perm = conn.query(
        QStringLiteral("select grpid, ") + flagColumns() + QStringLiteral(" from tblperm where grpid=?"), {grpID});
    if (!perm.bof() && !perm.eof()) {
        g.hasPermRow = true;
        for (int i = 0; i < kFlagCount; ++i)
            g.flags[i] = accounts::flagOn(perm, kFlags[i].column);
    }
    return g;
}

QList<UserEntry> membersOf(core::Link& link, int grpID) {
    return users(link, QStringLiteral("select userid, username, grpid from tbluser where grpid=? order by username"),
                 {grpID});
}

QList<UserEntry> usersWithoutGroup(core::Link& link) {
    return users(link, QStringLiteral("select userid, username, grpid from tbluser where grpid=0 order by username"),
                 {});
}

// The name check applies only to a new group and returns NameTaken before anything is written.
SaveResult saveGroup(core::Link& link, GroupSave& g) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn);
    if (g.GrpID == 0) {
        if (!conn.scalar(QStringLiteral("select grpid from tblgrp where grpname=?"), {g.GrpName}).isNull())
            return SaveResult::NameTaken;
        // The new number is written back into g.GrpID; the members and permissions below, and the
        // caller, use it.
        g.GrpID = int(conn.insertReturningId(
            QStringLiteral("insert into tblgrp (grpname,grpdesc,createdate) values(?,?,?)"),
            {g.GrpName, g.GrpDesc, conn.dialect().dateValue(QDateTime::currentDateTime())},
            QStringLiteral("grpid")));
    } else {
        conn.exec(QStringLiteral("update tblgrp set grpname=?, grpdesc=? where grpid=?"),
                  {g.GrpName, g.GrpDesc, g.GrpID});
    }
    writePermissions(conn, g.GrpID, g.flags);
    for (int user : g.members)
        conn.exec(QStringLiteral("update tbluser set grpid=? where userid=?"), {g.GrpID, user});
    // Only accounts still in this group are taken out of it.
    for (int user : g.removed)
        conn.exec(QStringLiteral("update tbluser set grpid=0 where userid=? and grpid=?"), {user, g.GrpID});
    t.commit();
    return SaveResult::Saved;
}

// Inside one transaction, removes the group's row, permission row and tblowner rows and moves its
// members to no group (0).
void deleteGroup(core::Link& link, int grpID) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn);
    conn.exec(QStringLiteral("delete from tblgrp where grpid=?"), {grpID});
    conn.exec(QStringLiteral("delete from tblperm where grpid=?"), {grpID});
    conn.exec(QStringLiteral("update tbluser set grpid=0 where grpid=?"), {grpID});
    conn.exec(QStringLiteral("delete from tblowner where grpid=?"), {grpID});
    t.commit();
}

// A null scalar means no permission row with doadmin=1, so only such a row grants administration.
bool grantsAdmin(core::Link& link, int grpID) {
    return !link.sharedConn()
                .scalar(QStringLiteral("select doadmin from tblperm where grpid=? and doadmin=1"), {grpID})
                .isNull();
}

} // namespace mirl::admin::groups
