#pragma once
// What the account tests share: a database of either kind with the schema,
// a session whose shared connection is open on it, the main window over a
// private registry, a scripted prompt, and helpers to make groups and
// accounts and to act as the user on line edits.

#include "core/Session.h"
#include "shell/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "tests/support/Accounts.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedPrompt.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <ostream>

class QLineEdit;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace mirl::test {

// Types into a line edit as the user does: the validator has its say and
// the edit counts as the user's.
void type(QLineEdit* edit, const QString& text);

class UsersTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    core::Session& session() { return *session_; }
    shell::mdiMain& main() { return *main_; }
    shell::WindowContext& ctx() { return *ctx_; }

    // A group with or without the administer permission.
    int addGroup(const QString& name, bool admin);
    int addUser(const QString& name, const QString& fullName, const QString& password, const QVariant& grpID,
                int acctStat);
    // One column of one account.
    QVariant column(int userID, const QString& name);
    int countNamed(const QString& name);

    std::unique_ptr<ScriptedPrompt> prompt;
    shell::WindowRegistry registry;
    QStringList events; // logged by the fake windows
    int adminGroup = 0;

private:
    std::unique_ptr<core::Session> session_;
    std::unique_ptr<shell::mdiMain> main_;
    std::unique_ptr<shell::WindowContext> ctx_;
};

} // namespace mirl::test
