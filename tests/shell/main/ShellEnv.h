#pragma once
// What the main-window tests share: the desktop hooks replaced by fakes (a
// timer fired by hand, a pointer that stays where the test puts it, recorded
// program starts and URLs, a recorded program end), a scripted prompt, a
// private window registry with fake windows that log what happens to them,
// and a scripted log-in dialog.

#include "core/Session.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/Services.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "tests/support/ScriptedPrompt.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace mirl::test {

class FakeTicker final : public windowhost::Ticker {
public:
    explicit FakeTicker(std::vector<FakeTicker*>& all);
    ~FakeTicker() override;
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    // One tick, when the timer runs.
    void fire();
    void fire(int times);

private:
    std::vector<FakeTicker*>& all_;
    int interval_ = 0;
};

// The rights a scripted log-in gives.
struct User {
    QString name = QStringLiteral("tester");
    bool admin = false, arch = false, add = false, scan = false, index = false, exp = false, ds = false,
         sp = false;
};

class ShellEnv {
public:
    ShellEnv();
    ~ShellEnv();

    core::Session& session() { return *session_; }
    windowhost::WindowRegistry registry;
    std::unique_ptr<ScriptedPrompt> prompt;

    // Recorded by the fakes, in order ("load frmSearch", "close frmSearch",
    // "exec frmAdmin", "LoadData 0", "login", "clearPassword", ...).
    QStringList events;
    QStringList urls;
    QStringList started; // program and arguments joined by " "
    QList<int> ends;     // codes given to endProgram
    QPoint pointer{200, 300};
    bool openUrlWorks = true;
    std::vector<FakeTicker*> tickers;

    // An embedded database on the session's connection, with one folder
    // and one document field unless `withFields` is false.
    void openDatabase(bool withFields = true);
    QStringList historyRows();

    // Fake windows under their names: plain MDI children, the workspace,
    // and modal dialogs (frmAdmin, frmArchive, frmViewMedia, frmDSLogin).
    void registerFakeWindows();
    // A designer whose unloading is refused when `refuse`.
    void registerDesigner(bool refuse);

    // Log-ins answered in order; an exhausted script cancels.
    using LoginStep = std::function<int(windowhost::WindowContext&)>;
    std::deque<LoginStep> logins;
    void registerLogin();
    // A log-in as `user` that runs the session start's calls on the main window.
    LoginStep acceptAs(const User& user);
    LoginStep cancel();

    std::unique_ptr<shell::mdiMain> makeMain();
    FakeTicker& timerOf(shell::mdiMain& m) { return static_cast<FakeTicker&>(m.Timer1()); }

private:
    std::unique_ptr<core::Session> session_;
    QString connStr_;
};

} // namespace mirl::test
