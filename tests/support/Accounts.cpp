/*
 * Writes test groups and accounts straight into their tables with bound values. addGroup inserts
 * the group and then one permission row keyed by the new GrpID. addUser stores the password hashed
 * the same way the schema seed is hashed.
 */
#include "tests/support/Accounts.h"

#include "core/accounts/PasswordHash.h"
#include "platform/db/Connection.h"

namespace mirl::test {

int addGroup(db::Connection& conn, const QString& name, const Rights& r) {
    const qint64 id =
        conn.insertReturningId(QStringLiteral("INSERT INTO tblGrp (GrpName, GrpDesc) VALUES (?, ?)"),
                               {name, name}, QStringLiteral("GrpID"));
    // Six rights are bound from Rights; DoDel, DoEdit, DoEmail and the last five columns are
    // always 0.
    conn.exec(
        QStringLiteral("INSERT INTO tblPerm (GrpID, DoAdmin, DoAdd, DoArch, DoDel, DoEdit, DoEmail, DoScan, "
                       "DoIndex, DoExp, DoDS, DoIM, DoSP, DoWF, DoMV) "
                       "VALUES (?, ?, ?, ?, 0, 0, 0, ?, ?, ?, 0, 0, 0, 0, 0)"),
        {id, int(r.admin), int(r.add), int(r.arch), int(r.scan), int(r.index), int(r.exp)});
    return int(id);
}

int addUser(db::Connection& conn, const QString& name, const QString& fullName, const QString& password,
            const QVariant& grpID, int acctStat) {
    return int(conn.insertReturningId(
        QStringLiteral(
            "INSERT INTO tblUser (UserName, FullName, Pwd, GrpID, AcctStat) VALUES (?, ?, ?, ?, ?)"),
        {name, fullName, core::hashPassword(password), grpID, acctStat}, QStringLiteral("UserID")));
}

} // namespace mirl::test
