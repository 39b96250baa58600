#pragma once
// What the console reads and deletes of accounts and groups, without a
// window, and what it refuses so that administrators cannot lock everybody
// out: deleting one's own account or the Administrators group, and any save
// (an edit as much as a deletion) that takes away the last account able to
// log in to the administration program. Every value is bound; failures
// throw MirlError.

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::admin {

struct UserListRow {
    int UserID = 0;
    QString UserName;
    QString FullName;
    QString UserDesc;
    QDateTime CreateDate; // invalid when empty
    int AcctStat = 0;
};
// The accounts for the console, ordered by `orderBy` (a column of tbluser,
// checked; "username" when empty).
QList<UserListRow> listUsers(core::Link& link, const QString& orderBy = QString());

struct GroupListRow {
    int GrpID = 0;
    QString GrpName;
    QString GrpDesc;
    QDateTime CreateDate;
};
// The groups, by number unless `orderBy` names a column of tblgrp.
QList<GroupListRow> listGroups(core::Link& link, const QString& orderBy = QString());

// The text a date column shows in the console's lists ("" when empty).
QString dateText(const QDateTime& value);

// Why deleting these accounts is refused, or nothing when it may go ahead.
// `selfUserID` is the logged-in administrator's account.
std::optional<QString> userDeletionRefused(const QList<int>& userIDs, int selfUserID);
// Deletes the accounts in one transaction (all or none).
void deleteUsers(core::Link& link, const QList<int>& userIDs);

// Why deleting the group is refused, or nothing.
std::optional<QString> groupDeletionRefused(core::Link& link, int grpID);

// The accounts that can log in to the administration program: active, in a
// group with the Administration right, with a password the log-in can check.
int administrators(core::Link& link);
// Runs a save in one transaction and keeps it unless it takes away the last
// account that can log in to the administration program; false when it was
// undone (nothing written). Every save of accounts and groups goes through
// here. Throws what the save throws, with nothing written.
bool keepsAnAdministrator(core::Link& link, const std::function<void()>& save);
// What the user is told when a save was undone for that.
QString lastAdministratorText();

} // namespace mirl::admin
