// Log-out by command and by inactivity, the end of the program, and the
// loading sequence when one of its steps fails.

#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "platform/db/Connection.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Edition.h"
#include "shell/mdiMain.h"
#include "tests/shell/main/ShellEnv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QDialog>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace mirl;
using test::ShellEnv;
using test::User;

namespace {

const QString kExpired = QStringLiteral("Your session has expired. Please login.");

User administrator() {
    User u;
    u.admin = true;
    return u;
}

QWidget* subWindowOf(QWidget* w) {
    return w ? w->parentWidget() : nullptr;
}

} // namespace

TEST(LogOut, IdlePointerForFifteenMinutes) {
    ShellEnv env;
    env.openDatabase();
    env.registerLogin();
    env.registerFakeWindows();
    env.session().rights.LogEnabled = env.session().rights.LogInOut = true;
    auto m = env.makeMain();
    test::FakeTicker& timer = env.timerOf(*m);

    QWidget about;
    about.setObjectName(QStringLiteral("frmAbout"));
    int ticksDuringLogIn = 0;
    env.logins.push_back(env.acceptAs(administrator()));
    const auto second = env.acceptAs(administrator());
    env.logins.push_back([&](windowhost::WindowContext& ctx) {
        // Every window but the main window and the about box is hidden.
        EXPECT_FALSE(subWindowOf(m->loadedWindow(QStringLiteral("frmSearch")))->isVisible());
        EXPECT_TRUE(about.isVisible());
        // The timer does not start a second log-out while the log-in is open.
        const int logins = int(env.events.count(QStringLiteral("login")));
        timer.fire(2000);
        ticksDuringLogIn = int(env.events.count(QStringLiteral("login"))) - logins;
        return second(ctx);
    });
    m->Load();
    about.show();
    EXPECT_EQ(timer.interval(), 900);
    EXPECT_TRUE(m->loadedWindow(QStringLiteral("frmSearch"))->isVisible());

    timer.fire();    // takes the pointer's position: it moved from 0,0
    timer.fire(999); // 14.985 minutes
    EXPECT_EQ(env.events.count(QStringLiteral("login")), 1);
    env.prompt->answer(ui::vbOK, kExpired);
    timer.fire();
    EXPECT_EQ(env.events.count(QStringLiteral("login")), 2);
    EXPECT_EQ(ticksDuringLogIn, 0);
    ASSERT_FALSE(env.prompt->boxes().isEmpty());
    EXPECT_EQ(ui::iconOf(env.prompt->boxes().last().style), ui::vbExclamation);
    // The password box was emptied after the dialog's loading.
    const qsizetype second_login = env.events.lastIndexOf(QStringLiteral("login"));
    EXPECT_EQ(env.events.at(second_login - 1), "clearPassword");
    EXPECT_EQ(env.historyRows(), QStringList{"Desktop Client - Inactivity Log Out"});
    // Logged in again: the search window is back and the timer runs.
    EXPECT_TRUE(m->loadedWindow(QStringLiteral("frmSearch"))->isVisible());
    EXPECT_TRUE(m->mnuSearch2->isChecked());
    EXPECT_EQ(timer.interval(), 900);
    EXPECT_EQ(env.session().handover.IdleState.IdleMs, 0);
}

// The idle log-out closes windows that dialogs may stand on: a tick inside
// a dialog's loop ends the dialog and logs out at the next tick, in the
// program's own loop. A question is never answered in the user's place.
TEST(LogOut, IdleEndsDialogsFirstAndLeavesQuestionsToTheUser) {
    ShellEnv env;
    env.openDatabase();
    env.registerLogin();
    env.logins = {env.acceptAs(administrator()), env.acceptAs(administrator())};
    auto m = env.makeMain();
    m->Load();
    test::FakeTicker& timer = env.timerOf(*m);
    const auto idleAlmostFifteenMinutes = [&] {
        env.session().handover.IdleState.LastX = env.pointer.x();
        env.session().handover.IdleState.IdleMs = 15 * 60 * 1000 - 900;
    };
    const auto logins = [&] { return env.events.count(QStringLiteral("login")); };
    // The program's own loop, with a dialog's loop or a question's on top.
    QEventLoop program;
    QTimer::singleShot(0, [&] {
        idleAlmostFifteenMinutes();
        QDialog dialog(m.get());
        QTimer::singleShot(0, [&] { timer.fire(); });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible()) << "the tick ended the dialog";
        EXPECT_EQ(logins(), 1) << "and did not log out inside its loop";

        idleAlmostFifteenMinutes();
        QMessageBox question(QMessageBox::Question, QStringLiteral("Annotations Made"), QStringLiteral("Save changes?"),
                             QMessageBox::Yes | QMessageBox::No, m.get());
        bool stillAsked = false;
        QTimer::singleShot(0, [&] {
            timer.fire(3);
            stillAsked = question.isVisible();
            question.reject();
        });
        question.exec();
        EXPECT_TRUE(stillAsked);
        EXPECT_EQ(logins(), 1);
        program.quit();
    });
    program.exec();
    // Back in the program's own loop, the next tick logs out.
    env.prompt->answer(ui::vbOK, kExpired);
    QTimer::singleShot(0, [&] {
        timer.fire();
        program.quit();
    });
    program.exec();
    EXPECT_EQ(logins(), 2);
}

TEST(LogOut, OnlySidewaysPointerMovementCounts) {
    struct Case {
        const char* name;
        int dx, dy;        // movement at every tick
        int moveOnceAt;    // a single sideways move at this tick (0: none)
        int ticksToLogOut; // the tick that logs out
    };
    const Case cases[] = {
        {"still", 0, 0, 0, 1000},
        {"up and down", 0, 5, 0, 1000},
        {"one sideways move", 0, 0, 400, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellEnv env;
        env.openDatabase();
        env.registerLogin();
        env.logins = {env.acceptAs(administrator()), env.acceptAs(administrator())};
        auto m = env.makeMain();
        m->Load();
        // The first tick compares with 0,0: start from there.
        env.pointer = QPoint(0, 0);
        test::FakeTicker& timer = env.timerOf(*m);
        int loggedOutAt = 0;
        for (int tick = 1; tick <= 2000 && !loggedOutAt; ++tick) {
            env.pointer += QPoint(c.dx, c.dy);
            if (tick == c.moveOnceAt) env.pointer += QPoint(1, 0);
            if (tick == c.ticksToLogOut) env.prompt->answer(ui::vbOK, kExpired);
            timer.fire();
            if (env.events.count(QStringLiteral("login")) == 2) loggedOutAt = tick;
        }
        EXPECT_EQ(loggedOutAt, c.ticksToLogOut);
    }
}

TEST(LogOut, CommandRowFollowsBothSwitches) {
    struct Case {
        bool enabled, inOut;
        QStringList rows;
    };
    const Case cases[] = {{true, true, {"Desktop Client - Log Out"}}, {false, true, {}}, {true, false, {}}};
    for (const Case& c : cases) {
        ShellEnv env;
        env.openDatabase();
        env.registerLogin();
        env.logins = {env.acceptAs(administrator()), env.acceptAs(administrator())};
        auto m = env.makeMain();
        m->Load();
        env.session().rights.LogEnabled = c.enabled;
        env.session().rights.LogInOut = c.inOut;
        m->mnuLogOut2->trigger();
        EXPECT_EQ(env.historyRows(), c.rows);
        EXPECT_TRUE(env.session().rights.ReLogin);
    }
}

TEST(LogOut, ClosesTheAdministrationPanel) {
    ShellEnv env;
    env.openDatabase();
    env.registerLogin();
    env.registerFakeWindows();
    env.logins = {env.acceptAs(administrator()), env.acceptAs(administrator())};
    auto m = env.makeMain();
    m->Load();
    m->LoadWindow(QStringLiteral("frmAdmin"))->show();
    ASSERT_TRUE(env.session().rights.AdminPanelOpen);
    m->LogOut(false);
    EXPECT_TRUE(env.events.contains(QStringLiteral("close frmAdmin")));
    EXPECT_FALSE(env.session().rights.AdminPanelOpen);
    EXPECT_EQ(m->loadedWindow(QStringLiteral("frmAdmin")), nullptr);
}

// Cancelling the log-in after a log-out closes the main window, whose close
// request writes its own log-out row; the Exit command writes nothing and
// saves nothing.
TEST(LogOut, WaysTheProgramEnds) {
    const QString key = core::SettingsRoot(QStringLiteral("Mirl 2004")) + QStringLiteral("\\DataSettings");
    const auto saved = [&] {
        return settings::Registry::exists(settings::Hive::CurrentUser, key,
                                          QStringLiteral("InitialSettings"));
    };
    {
        ShellEnv env;
        env.openDatabase();
        env.registerLogin();
        env.session().rights.LogEnabled = env.session().rights.LogInOut = true;
        env.logins = {env.acceptAs(administrator()), env.cancel()};
        auto m = env.makeMain();
        m->Load();
        m->mnuLogOut->trigger();
        EXPECT_EQ(env.historyRows(), (QStringList{"Desktop Client - Log Out", "Desktop Client - Log Out"}));
        EXPECT_EQ(env.ends, QList<int>{0});
        EXPECT_FALSE(m->isVisible());
        EXPECT_EQ(env.session().link.SharedConn, nullptr);
        EXPECT_TRUE(saved());
        settings::Registry::remove(settings::Hive::CurrentUser, key, QStringLiteral("InitialSettings"));
    }
    {
        ShellEnv env;
        env.openDatabase();
        env.registerLogin();
        env.session().rights.LogEnabled = env.session().rights.LogInOut = true;
        env.logins = {env.acceptAs(administrator())};
        auto m = env.makeMain();
        m->Load();
        m->mnuExit2->trigger();
        EXPECT_EQ(env.ends, QList<int>{0});
        EXPECT_EQ(env.session().link.SharedConn, nullptr);
        EXPECT_EQ(env.historyRows(), QStringList{});
        EXPECT_FALSE(saved());
    }
    {
        // Cancelling the first log-in: no row, since no switch is on yet.
        ShellEnv env;
        env.openDatabase();
        env.registerLogin();
        env.logins = {env.cancel()};
        auto m = env.makeMain();
        m->Load();
        EXPECT_EQ(env.ends, QList<int>{0});
        EXPECT_EQ(env.historyRows(), QStringList{});
        EXPECT_EQ(env.timerOf(*m).interval(), 0);
    }
}

// A failing step of the loading is reported; the viewer is still locked and
// the idle log-out still armed.
TEST(LogOut, LoadingFailureStillLocksAndArms) {
    ShellEnv env;
    windowhost::setEdition(windowhost::Edition::Viewer);
    env.openDatabase();
    env.session().link.sharedConn().exec(QStringLiteral("DROP TABLE tblDocDefinitions"));
    env.registerLogin();
    env.logins = {env.acceptAs(administrator())};
    auto m = env.makeMain();
    m->setCommandArguments({QStringLiteral("Default")});
    env.prompt->answer(ui::vbOK, "MDIFormLoad: ");
    m->Load();
    EXPECT_EQ(env.timerOf(*m).interval(), 900);
    EXPECT_FALSE(m->mnuTools->isEnabled());
    EXPECT_FALSE(m->button(1)->isEnabled());
    // The failed statement took the first one back with it.
    EXPECT_EQ(env.session()
                  .link.sharedConn()
                  .scalar(QStringLiteral("select count(*) from tblFolderDefinitions"))
                  .toInt(),
              1);
}

// Ending from the windows: no window's closing code runs, every window goes
// from the screen, and the event loops end so that main returns and the
// process cleans up after itself.
TEST(LogOut, QuittingEndsTheLoopsWithoutAnyWindowsClosingCode) {
    windowhost::resetServices();
    class Probe : public QWidget {
    public:
        bool closed = false;

    protected:
        void closeEvent(QCloseEvent* e) override {
            closed = true;
            QWidget::closeEvent(e);
        }
    } window;
    window.show();
    QEventLoop loop;
    QTimer::singleShot(0, [] { windowhost::services().quitProgram(3); });
    EXPECT_EQ(loop.exec(), 3);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.closed);
    // Loops started afterwards end at once too, until main has returned.
    QEventLoop later;
    EXPECT_NE(later.exec(), 0);
    // The rest of this process runs its loops again.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}
