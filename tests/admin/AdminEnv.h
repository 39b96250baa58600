#pragma once
// What the administration program's tests share: a database of either kind
// with the schema and an administrator whose password is known, a
// data-source store naming it, the program's session, a scripted prompt,
// scripted dialogs, and the console, which the test uses as its user does:
// clicks on the tree and the list, its menus and its pop-up menus.

#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "tests/support/Accounts.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/User.h"

#include <QDialog>
#include <QStringList>

#include <ostream>
#include <memory>

class QAbstractButton;
class QComboBox;

namespace mirl::test {

// A click on a check box's or option's own box: its label may not fill the
// width the layout gives it, and a click beside the label does nothing.
void clickBox(QAbstractButton* box);
// Opens the drop-down list and clicks the entry of that text ("" the empty one).
void pick(QComboBox* box, const QString& text);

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
    // A click of `button` on a tree node or a list entry (-1: the list's
    // empty space below its entries). A pop-up menu the right button opens
    // is noted in `popups` and closed again.
    void pressNode(const QString& key, Qt::MouseButton button = Qt::LeftButton);
    void pressEntry(int row, Qt::MouseButton button = Qt::LeftButton);
    // A double-click on a tree node or a list entry.
    void doubleClickNode(const QString& key);
    void doubleClickEntry(int row);
    // Chooses a row of the console's menus ({"Edit", "Groups", "Edit Group"}).
    void choose(const QStringList& path);
    // The list row whose text is `text`; -1 when none.
    int row(const QString& text);
    // Columns of the console list too narrow for what they show, as
    // "column: needs x px, has y"; empty when every cell shows whole.
    QStringList cutColumns();
    // Makes every `operation` ("insert", "update") on the table fail with `message`.
    void refuse(const QString& operation, const QString& table, const QString& message);

    QStringList popups; // pop-up menus opened ("mnuEdit")

    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<ScriptedModal> modal;

private:
    std::unique_ptr<admin::AdminSession> session_;
    std::unique_ptr<admin::frmManager> console_;
    int adminID_ = 0;
};

} // namespace mirl::test
