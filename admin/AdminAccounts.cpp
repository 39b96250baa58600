/*
 * Reads the account and group lists for the console and guards deletions and saves so the
 * administration program stays reachable. Both lists query through the link's shared recordset,
 * closing it before and after, and copy each row into a plain struct. Console runs the refusal
 * checks before any write. keepsAnAdministrator then wraps the write itself, counting
 * administrators before and after the save.
 */
#include "admin/AdminAccounts.h"

#include "core/Session.h"
#include "core/accounts/UserAccounts.h"
#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QLocale>

namespace mirl::admin {
namespace {

QDateTime dateOf(const db::Recordset& rs, const QString& column) {
    return db::SqlDialect::toDateTime(rs.value(column));
}

// The ordering column: one of the table's own, else the default.
QString orderColumn(core::Link& link, const QString& table, const QString& orderBy, const QString& def) {
    // An empty orderBy takes the default untouched. Any other name must pass checkedIdentifier and
    // exist as a column of the table, else a MirlError with db::err::ItemNotFound is thrown before
    // any query runs.
    if (orderBy.isEmpty()) return def;
    const QString column = db::SqlDialect::checkedIdentifier(orderBy);
    if (!link.sharedConn().hasColumn(table, column))
        throw MirlError(db::err::ItemNotFound, QStringLiteral("Mirl"),
                        QStringLiteral("Item cannot be found in the collection: %1").arg(orderBy));
    return column;
}

} // namespace

QString dateText(const QDateTime& value) {
    return value.isValid() ? QLocale().toString(value, QLocale::ShortFormat) : QString();
}

QList<UserListRow> listUsers(core::Link& link, const QString& orderBy) {
    const QString order = orderColumn(link, QStringLiteral("tbluser"), orderBy, QStringLiteral("username"));
    db::Recordset& rs = link.sharedRS();
    // The shared recordset is closed before reuse and again after the rows are copied, so it is
    // left closed for the next caller.
    core::CloseRS(link);
    rs = link.sharedConn().query(
        QStringLiteral("select userid, username, fullname,userdesc,createdate,acctstat from tbluser order by ") +
        order + QStringLiteral(", userid"));
    QList<UserListRow> out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out.append({rs.toInt(QStringLiteral("userid")), rs.text(QStringLiteral("username")),
                    rs.text(QStringLiteral("fullname")), rs.text(QStringLiteral("userdesc")),
                    dateOf(rs, QStringLiteral("createdate")), rs.toInt(QStringLiteral("acctstat"))});
    core::CloseRS(link);
    return out;
}

QList<GroupListRow> listGroups(core::Link& link, const QString& orderBy) {
    const QString order = orderColumn(link, QStringLiteral("tblgrp"), orderBy, QStringLiteral("grpid"));
    db::Recordset& rs = link.sharedRS();
    core::CloseRS(link);
    rs = link.sharedConn().query(QStringLiteral("select grpid,grpname,grpdesc,createdate from tblgrp order by ") +
                              order + QStringLiteral(", grpid"));
    QList<GroupListRow> out;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        out.append({rs.toInt(QStringLiteral("grpid")), rs.text(QStringLiteral("grpname")),
                    rs.text(QStringLiteral("grpdesc")), dateOf(rs, QStringLiteral("createdate"))});
    core::CloseRS(link);
    return out;
}

// Only the caller's own account is refused; an empty list, or any list without selfUserID, passes.
std::optional<QString> userDeletionRefused(const QList<int>& userIDs, int selfUserID) {
    if (userIDs.contains(selfUserID))
        return QStringLiteral("You cannot delete your own account while you are logged in with it.");
    return std::nullopt;
}

void deleteUsers(core::Link& link, const QList<int>& userIDs) {
    db::Connection& conn = link.sharedConn();
    db::Transaction t(conn, QStringLiteral("tblUser"));
    for (int id : userIDs)
        accounts::deleteAccount(link, id);
    t.commit();
}

std::optional<QString> groupDeletionRefused(core::Link& link, int grpID) {
    // A grpID with no row gives a null name, which reads as empty and is not refused; the name
    // match ignores letter case.
    const QVariant name = link.sharedConn().scalar(QStringLiteral("select grpname from tblgrp where grpid=?"), {grpID});
    if (name.toString().compare(QLatin1String("Administrators"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The Administrators group cannot be deleted.");
    return std::nullopt;
}

// Counts active accounts whose group has a permission row with doadmin=1 and whose pwd begins with
// the argon2id prefix; the status and the like pattern are bound values.
int administrators(core::Link& link) {
    // Imported and locked accounts hold no hash, so no password opens them.
    return link.sharedConn()
        .scalar(
            QStringLiteral("select count(*) from tbluser u, tblperm p where p.grpid=u.grpid and p.doadmin=1 "
                           "and u.acctstat=? and u.pwd like ?"),
            {accounts::kActive, QStringLiteral("$argon2id$%")})
        .toInt();
}

bool keepsAnAdministrator(core::Link& link, const std::function<void()>& save) {
    db::Connection& conn = link.sharedConn();
    // A save of accounts or groups: a lock not had in time is told as the
    // accounts' (the file kind meets it as the transaction begins).
    db::Transaction t(conn, QStringLiteral("tblUser"));
    // Guarded saves take turns on the administrators' permission rows, so two
    // stations cannot each take away one of the last two administrators.
    conn.exec(QStringLiteral("update tblperm set doadmin=1 where doadmin=1"));
    // Counted after the update above, inside the same transaction as the save and the second
    // count.
    const int before = administrators(link);
    save();
    // A site that had none already is not refused every other change.
    if (before > 0 && administrators(link) == 0) return false;
    t.commit();
    return true;
}

QString lastAdministratorText() {
    return QStringLiteral(
        "This would take away the last active administrator, and nobody could log in to the "
        "administration program. Another active account must belong to a group with the "
        "Administration right first.");
}

} // namespace mirl::admin
