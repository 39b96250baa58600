#pragma once
// What the log-in tests share: a database of either kind with the schema,
// an administrator whose password is known, a data-source store in the
// program folder naming it, the main window over a private registry of
// fake windows that log what happens to them, and a scripted prompt.

#include "core/settings/DSNStore.h"
#include "shell/frmODBCLogon.h"
#include "tests/shell/MainWindowDbTest.h"
#include "tests/support/Accounts.h"

#include <QPoint>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

namespace mirl::test {

// One log-in: what the user types and ticks before pressing Login.
struct LoginInput {
    QString user;
    QString password;
    bool remember = false;
};

class LoginTest : public MainWindowDbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Schema, the administrator's password and, unless told otherwise, one
    // folder and one document field.
    void buildDatabase(bool withFields = true);
    int addGroup(const QString& name, const Rights& r);
    void addUser(const QString& name, const QString& password, int grpID, int acctStat = 1);
    // A fresh store in the program folder: the `extra` entries, then "Main"
    // on the test database.
    void writeStore(const QList<core::DSNEntry>& extra = {});
    core::DSNEntry mainEntry() const;

    std::unique_ptr<shell::frmODBCLogon> openDialog();
    // Types and presses Login.
    void login(shell::frmODBCLogon& dlg, const LoginInput& in);
    QStringList history();

    // The log-in dialog the main window opens: the real one, in its own
    // modal loop, where the user types `logins` in order until it closes;
    // an exhausted script cancels.
    void registerScriptedLogin();
    std::deque<LoginInput> logins;
    // Where each scripted log-in showed: its centre less the main window's.
    QList<QPoint> loginOffsets;

    QList<int> ends; // program ends asked for
    QString imageDir;

private:
    bool scripted_ = false;
    std::function<int(QDialog&)> previousModal_;
};

} // namespace mirl::test
