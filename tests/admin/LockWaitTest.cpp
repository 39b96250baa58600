// The console's commands that write, met by another station's change of
// what they write, on both database kinds: after a moment the window says
// what it waits for, keeps painting and takes no other command; the
// command goes through once the other lets go; Cancel, or the bound,
// writes nothing (the bound in the command's box, in busy words).

#include "tests/admin/AdminEnv.h"

#include "admin/frmAccessLog.h"
#include "admin/frmAuth.h"
#include "admin/frmGroup.h"
#include "admin/frmRet.h"
#include "admin/frmUser.h"
#include "platform/db/Transaction.h"
#include "platform/directory/Directory.h"
#include "platform/ui/PeerTask.h"
#include "tests/support/HashesAside.h"
#include "tests/support/LockScene.h"
#include "tests/support/directory/FakeDirectory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace mirl::test {
namespace {

// Same dynamic_cast as elsewhere: a reference cast throws on a dialog of another type rather than
// returning null.
template <class Dialog> Dialog& as(QDialog& d) {
    return dynamic_cast<Dialog&>(d);
}

// The user's last step, which the other station's change meets.
using Met = std::function<void(const std::function<void()>& last)>;

} // namespace

// The setup gives ann in Staff to delete, an empty Temps group to delete and dina in the fake
// directory's corp domain to import.
class ConsoleWaits : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
        addGroup(conn(), QStringLiteral("Temps"), Rights{});
        addUser(conn(), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("pw"), staff, 1);
        dir.addUser(QStringLiteral("corp"), QStringLiteral("dina"));
        // The console looks users up in the fake directory until TearDown clears it.
        directory::setDirectory(&dir);
    }
    void TearDown() override {
        // Cleared before the base teardown, while dir, a member, is still alive.
        directory::setDirectory(nullptr);
        AdminTest::TearDown();
    }
    // Reads a single integer from the given query.
    int count(const QString& sql) { return conn().scalar(sql).toInt(); }

    directory::FakeDirectory dir;
};

TEST_P(ConsoleWaits, EveryCommandThatWritesWaitsInSightForAnotherStationsChange) {
    // The logging flag as it starts, so the access-log road counts as written only when the flag
    // has changed.
    const int logAdd = count(QStringLiteral("select logadd from tbllogging"));
    // The account table is both what the other station holds and the word the wait shows.
    const QString accounts = QStringLiteral("tblUser");
    const struct Road {
        const char* name;
        QString table, mode, about; // what the other station holds, and the words of the wait
        QString bound;              // the start of the box the bound gives
        std::function<void(const Met& met)> take;
        // Tells whether the road's write reached the database.
        std::function<bool()> written;
        bool hashes = false; // a typed password is hashed, aside, before the wait
    } roads[] = {
        {"account-save", accounts, QStringLiteral("ROW EXCLUSIVE"), accounts,
         QStringLiteral("AUUser: -2147467259"),
         [&](const Met& met) {
             // Each road queues its dialog's steps, then gives the command that opens the dialog;
             // met wraps only the step that writes.
             modal->then("frmUser", [&](QDialog& d) {
                 auto& u = as<admin::frmUser>(d);
                 user::type(u.txtUserName, QStringLiteral("waiter"));
                 user::type(u.txtFullName, QStringLiteral("Waiter"));
                 user::type(u.txtPwd, QStringLiteral("pw"));
                 user::type(u.txtConfirmPwd, QStringLiteral("pw"));
                 // met runs this step inside a lock scene, so Create meets the held table, and a
                 // Close click during the wait must not close the window.
                 met([&] {
                     user::click(u.cmdCreate);
                     user::click(u.cmdClose);
                     EXPECT_TRUE(u.isVisible()) << "closed by a click while the save waited";
                 });
                 // Closes the dialog once the scene is over, whichever way it ended.
                 user::click(u.cmdClose);
             });
             choose({"Edit", "Users", "New User"});
         },
         [&] { return count(QStringLiteral("select count(*) from tbluser where username='waiter'")) == 1; },
         true},
        {"account-deletion", accounts, QStringLiteral("ROW EXCLUSIVE"), accounts,
         QStringLiteral("DelUser: -2147467259"),
         [&](const Met& met) {
             pressNode(QStringLiteral("Users"));
             pressEntry(row(QStringLiteral("ann")));
             // The confirmation is answered ahead of met, so only the deletion itself meets the
             // held table.
             prompt->answer(ui::vbYes,
                            QStringLiteral("Are you sure you want to delete the selected user(s)?"));
             met([&] { choose({"Edit", "Users", "Delete User(s)"}); });
         },
         [&] { return count(QStringLiteral("select count(*) from tbluser where username='ann'")) == 0; }},
        {"group-save", accounts, QStringLiteral("ROW EXCLUSIVE"), accounts,
         QStringLiteral("AddGrp: -2147467259"),
         [&](const Met& met) {
             modal->then("frmGroup", [&](QDialog& d) {
                 auto& g = as<admin::frmGroup>(d);
                 user::type(g.txtGrpName, QStringLiteral("Waiters"));
                 met([&] { user::click(g.cmdCreate); });
                 // A save that went through may already have closed the dialog, so Close is
                 // clicked only while it is still shown.
                 if (g.isVisible()) user::click(g.cmdClose);
             });
             choose({"Edit", "Groups", "New Group"});
         },
         [&] { return count(QStringLiteral("select count(*) from tblgrp where grpname='Waiters'")) == 1; }},
        {"group-deletion", accounts, QStringLiteral("ROW EXCLUSIVE"), accounts,
         QStringLiteral("DelGrp: -2147467259"),
         [&](const Met& met) {
             pressNode(QStringLiteral("Groups"));
             pressEntry(row(QStringLiteral("Temps")));
             prompt->answer(ui::vbYes, QStringLiteral("Are you sure you want to delete the group Temps?"));
             met([&] { choose({"Edit", "Groups", "Delete Group"}); });
         },
         [&] { return count(QStringLiteral("select count(*) from tblgrp where grpname='Temps'")) == 0; }},
        // The bound's box told, the mode is saved all the same.
        {"directory-import", accounts, QStringLiteral("ROW EXCLUSIVE"), accounts,
         QStringLiteral("AddUser: -2147467259"),
         [&](const Met& met) {
             modal->then("frmAuth", [&](QDialog& d) {
                 auto& a = as<admin::frmAuth>(d);
                 clickBox(a.optAuth1);
                 pick(a.cboDomains, QStringLiteral("corp"));
                 // Waits for the background work that lists corp's accounts, so lvwAD holds dina
                 // before it is checked.
                 ui::PeerTask::waitForAll();
                 ASSERT_EQ(a.lvwAD->topLevelItemCount(), 1);
                 user::click(a.lvwAD, a.lvwAD->topLevelItem(0));
                 // The space key toggles the clicked entry, marking dina for import.
                 user::pressHere(Qt::Key_Space);
                 met([&] { user::click(a.cmdSave); });
                 if (a.isVisible()) user::click(a.cmdClose);
             });
             choose({"Edit", "Authentication Settings"});
         },
         [&] { return count(QStringLiteral("select count(*) from tbluser where username='dina'")) == 1; }},
        {"retention-save", QStringLiteral("tblRetLookup"), QStringLiteral("SHARE ROW EXCLUSIVE"), QString(),
         QStringLiteral("AddRet:-2147467259"),
         [&](const Met& met) {
             modal->then("frmRet", [&](QDialog& d) {
                 auto& r = as<admin::frmRet>(d);
                 // Retention is switched on only when it is off, since a second click would turn
                 // it off again.
                 if (!r.chkEnRet->isChecked()) clickBox(r.chkEnRet);
                 user::click(r.cmdAdd);
                 user::type(r.txtFolType, QStringLiteral("Waiting"));
                 user::type(r.txtPeriod, QStringLiteral("30"));
                 met([&] { user::click(r.cmdEdit); });
                 user::click(r.cmdClose);
             });
             choose({"Edit", "Retention Settings"});
         },
         [&] {
             return count(QStringLiteral("select count(*) from tblretlookup where foltype='Waiting'")) == 1;
         }},
        {"access-log-save", QStringLiteral("tblLogging"), QStringLiteral("SHARE ROW EXCLUSIVE"), QString(),
         QStringLiteral("UpdateLog: -2147467259"),
         [&](const Met& met) {
             modal->then("frmAccessLog", [&](QDialog& d) {
                 auto& f = as<admin::frmAccessLog>(d);
                 // Toggling Add changes logadd, which the road's written check compares with
                 // logAdd.
                 clickBox(f.chk[2]); // Add
                 met([&] { user::click(f.cmdOK); });
                 if (f.isVisible()) user::click(f.cmdCancel);
             });
             choose({"Edit", "Access Logging"});
         },
         [&] { return count(QStringLiteral("select logadd from tbllogging")) != logAdd; }},
    };
    for (const Road& road : roads)
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            // Each pass must start with the road's write not yet made.
            ASSERT_FALSE(road.written());
            // Counts the password hashing done during this pass only.
            const HashesAside hashes;
            const bool letGo = way.end == LockScene::End::LetGo;
            // take runs the road's steps and passes met, which builds the lock scene around the
            // last step.
            road.take([&](const std::function<void()>& last) {
                LockScene scene(connectionString(), road.table, road.mode, road.about);
                // For the bound, OK is queued for the box reading the bound text plus the busy
                // words, and answering it makes the scene let go.
                if (way.end == LockScene::End::Bound)
                    prompt->answer(ui::vbOK,
                                   road.bound + QStringLiteral(" - ") + db::tableBusyText(road.about),
                                   [&] { scene.letGo(); });
                // The last step runs while the other station still holds the table.
                last();
                // The scene ends as the way says; only a let-go end gets a name for its wait.
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            });
            EXPECT_FALSE(modal->pending());
            EXPECT_FALSE(prompt->pending());
            // Only a let-go end writes; Cancel and the bound write nothing.
            EXPECT_EQ(road.written(), letGo);
            EXPECT_EQ(hashes.all() > 0, road.hashes);
            // Any hashing was done off the window thread, so the window keeps painting.
            EXPECT_EQ(hashes.onWindowThread(), 0);
        }
}

// Runs this suite once for each database kind.
MIRL_DB_TEST_SUITE(ConsoleWaits);

} // namespace mirl::test
