// Every window the programs register, opened as an administrator would on
// the demo database: it loads without an error box, and each caption, label,
// button and column header fits at the default font and at 150 %. A window a
// later subsystem registers is checked here without a line of its own.

#include "apps/RegisterAll.h"
#include "core/Session.h"
#include "docushare/DsSession.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/ui/Prompt.h"
#include "setup/demo/DemoInstallation.h"
#include "windowhost/Services.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/docushare/FakeServer.h"

#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <memory>

namespace mirl::test {

TEST(EveryWindow, LoadsWithoutABoxAndItsTextsFitAtTheDefaultFontAndHalfAsLargeAgain) {
    // The installation is the program folder, as in the demo.
    const QString root = homeDir();
    ASSERT_TRUE(demo::makeDemoInstallation(root, QStringLiteral("demo2004")));
    // Any box a window shows while it loads fails the test (ScriptedPrompt
    // below). Closing the main window ends the session first, so a child's
    // own closing code may find the connection closed: its boxes are only
    // logged.
    ui::PromptService* previous = ui::setPromptService(nullptr);
    windowhost::services().endProgram = [](int) {};
    windowhost::services().quitProgram = [](int) {};

    core::Session session;
    auto server = std::make_shared<docushare::FakeServer>();
    server->addCollection(0, QStringLiteral("Contracts"));
    docushare::LogonParams logon;
    logon.address = QStringLiteral("https://ds.example/");
    logon.userName = QStringLiteral("user");
    logon.password = QStringLiteral("secret");
    ASSERT_EQ(server->Logon(logon), docushare::result::Ok);
    // Closing a main window ends its session's connection, as the program's
    // end does: every window is opened on a connected session.
    const auto logIn = [&] {
        docushare::dsSession(session).DSServer = server;
        session.handover.DSLoggedIn = true;
        // A record form shows the current folder: the demo's first, made
        // when the demo has none.
        const auto firstFolder = [&] {
            db::Connection& conn = session.link.sharedConn();
            if (conn.scalar(QStringLiteral("select count(*) from tblMain")).toInt() == 0)
                conn.exec(QStringLiteral("insert into tblMain default values"));
            session.handover.CurrentMainID = conn.scalar(QStringLiteral("select min(MainID) from tblMain")).toInt();
        };
        if (session.link.sharedConn().isOpen()) return firstFolder();
        session.link.sharedConn().open(db::ConnectionString::forSQLiteFile(root + QStringLiteral("/db/Mirl.db")));
        session.link.DBKind = session.link.sharedConn().kind();
        session.link.ImageStoragePath = root + QStringLiteral("/Images/");
        session.settings.LoginUserName = QStringLiteral("mirluser");
        session.rights.LoggedIn = true;
        session.rights.PermAdmin = true;
        firstFolder();
    };
    logIn();

    apps::registerAllWindows();
    windowhost::WindowRegistry& registry = windowhost::WindowRegistry::global();
    const QStringList names = registry.windowNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // A dialog on its own; a child window in the main window, as the
        // program shows it.
        bool dialog = false;
        {
            logIn();
            ScriptedPrompt loading;
            auto main = std::make_unique<shell::mdiMain>(session, registry);
            windowhost::WindowContext ctx{session, *main};
            std::unique_ptr<QWidget> probe(registry.create(name, ctx));
            ASSERT_NE(probe, nullptr);
            dialog = qobject_cast<QDialog*>(probe.get()) != nullptr;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::unique_ptr<shell::mdiMain> owner;
        std::unique_ptr<windowhost::WindowContext> ctx;
        const auto make = [&]() -> QWidget* {
            logIn();
            ScriptedPrompt loading;
            if (dialog) {
                owner = std::make_unique<shell::mdiMain>(session, registry);
                ctx = std::make_unique<windowhost::WindowContext>(windowhost::WindowContext{session, *owner});
                return registry.create(name, *ctx);
            }
            auto* main = new shell::mdiMain(session, registry);
            main->ShowWindow(name);
            return main;
        };
        expectTextsFit(make);
        ctx.reset();
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    windowhost::resetServices();
    ui::setPromptService(previous);
}

} // namespace mirl::test
