#pragma once
// What the log-in and account tests share: a database of either kind, a
// session, the main window over a private registry of windows, and a
// scripted prompt, all taken down again after each test.

#include "core/Session.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedPrompt.h"

#include <QStringList>

#include <memory>

namespace mirl::test {

class MainWindowDbTest : public DbTest {
protected:
    void TearDown() override;

    core::Session& session() { return *session_; }
    shell::mdiMain& main() { return *main_; }
    windowhost::WindowContext& ctx() { return *ctx_; }

    // The main window on session(), over `registry` as filled so far.
    void makeMain();

    std::unique_ptr<ScriptedPrompt> prompt;
    windowhost::WindowRegistry registry;
    QStringList events; // logged by the fake windows
    std::unique_ptr<core::Session> session_;

private:
    std::unique_ptr<shell::mdiMain> main_;
    std::unique_ptr<windowhost::WindowContext> ctx_;
};

} // namespace mirl::test
