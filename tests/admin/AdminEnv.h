#pragma once
// What the administration program's tests share: a database of either kind
// with the schema and an administrator whose password is known, a
// data-source store naming it, the program's session, a scripted prompt,
// and the console with its dialogs driven by the test.

#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "tests/support/Accounts.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedPrompt.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <ostream>
#include <memory>

// Texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace mirl::test {

class AdminTest : public DbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    admin::AdminSession& session() { return *session_; }
    // The administrator's account number.
    int adminID() const { return adminID_; }
    // A store in the program folder whose one entry, "Main", is the test database.
    void writeStore();
    // The session connected as the logged-in administrator, and the console on it.
    void connectAsAdmin();
    admin::frmManager& console();
    // Forgets the console (after it closed).
    void resetConsole();
    // A press of `button` on a tree node or a list entry (-1: empty space).
    void pressNode(const QString& key, Qt::MouseButton button = Qt::LeftButton);
    void pressEntry(int row, Qt::MouseButton button = Qt::LeftButton);
    // The list row whose text is `text`; -1 when none.
    int row(const QString& text);

    // What the next modal dialog does when the console shows it; an
    // exhausted queue fails the test.
    std::deque<std::function<void(QDialog&)>> dialogs;
    QStringList popups; // context menus opened ("mnuEdit")

    std::unique_ptr<ScriptedPrompt> prompt;

private:
    std::unique_ptr<admin::AdminSession> session_;
    std::unique_ptr<admin::frmManager> console_;
    int adminID_ = 0;
};

} // namespace mirl::test
