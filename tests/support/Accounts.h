#pragma once
// Groups and accounts for tests that log in or manage users: the built-in
// administrator's name and password, and rows added with bound values.

#include <QString>
#include <QVariant>

namespace mirl::db {
class Connection;
}

namespace mirl::test {

inline const QString kAdmin = QStringLiteral("mirluser");
inline const QString kAdminPassword = QStringLiteral("Secret1");

// Rights of a group made for a test.
struct Rights {
    bool admin = false, scan = false, index = false, add = false, arch = false, exp = false;
};

// A group and its permission row; returns its GrpID.
int addGroup(db::Connection& conn, const QString& name, const Rights& r);
// An account with a hashed password; returns its UserID.
int addUser(db::Connection& conn, const QString& name, const QString& fullName, const QString& password,
            const QVariant& grpID, int acctStat);

} // namespace mirl::test
