#pragma once
// What the account tests share: a database of either kind with the schema,
// a session whose shared connection is open on it, the main window over a
// private registry, a scripted prompt, and helpers to make groups and
// accounts.

#include "tests/shell/MainWindowDbTest.h"
#include "tests/support/Accounts.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <ostream>

namespace mirl::test {

class UsersTest : public MainWindowDbTest {
protected:
    void SetUp() override;

    // A group with or without the administer permission.
    int addGroup(const QString& name, bool admin);
    int addUser(const QString& name, const QString& fullName, const QString& password, const QVariant& grpID,
                int acctStat);
    // One column of one account.
    QVariant column(int userID, const QString& name);
    int countNamed(const QString& name);

    int adminGroup = 0;
};

} // namespace mirl::test
