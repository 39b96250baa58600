/*
 * Brings the DocuShare tests up on top of the workspace fixture. SetUp registers the DocuShare
 * windows, makes a fresh fake server, points the server factory at it and grants the DocuShare
 * right; TearDown unloads the browser if it was loaded, then clears the factory before the base
 * tears down. Between the two, logOn puts the session on that server without a dialog, and browser
 * opens the window and waits for the peer tasks it starts.
 */
#include "tests/docushare/DsFixture.h"

#include "docushare/DsSession.h"
#include "docushare/RegisterWindows.h"
#include "docushare/frmDocuShare.h"
#include "platform/db/Connection.h"
#include "platform/ui/PeerTask.h"

#include <QTreeWidgetItemIterator>

namespace mirl::test {

void DsTest::SetUp() {
    WorkspaceTest::SetUp();
    // A skipped or failed base setup returns before `server` is made, and TearDown relies on it
    // still being null.
    if (IsSkipped() || HasFailure()) return;
    docushare::registerWindows(registry);
    server = std::make_shared<docushare::FakeServer>();
    // The lambda reads the member on each call, so a test that resets or replaces `server` changes
    // what the next log-on gets.
    docushare::setServerFactory([this]() -> std::shared_ptr<docushare::Server> { return server; });
    s().rights.PermDS = true;
}

void DsTest::TearDown() {
    // `server` is set only when the fixture came up (a skipped database kind has no main window).
    if (server && main().loadedWindow(QStringLiteral("frmDocuShare")))
        main().UnloadWindow(QStringLiteral("frmDocuShare"));
    // Cleared so that no later test's factory still captures this fixture's `this` after it is
    // destroyed.
    docushare::setServerFactory({});
    WorkspaceTest::TearDown();
}

void DsTest::logOn() {
    docushare::LogonParams p;
    p.address = QStringLiteral("https://ds.example/");
    p.userName = QStringLiteral("user");
    p.password = QStringLiteral("secret");
    // A fatal assertion here only returns from logOn; the calling test goes on unless it checks
    // for failure itself.
    ASSERT_EQ(server->Logon(p), docushare::result::Ok);
    // Sets the session state a successful dialog log-on leaves, the server object and the
    // logged-on flag, without showing anything.
    docushare::dsSession(s()).DSServer = server;
    s().handover.DSLoggedIn = true;
}

docushare::frmDocuShare& DsTest::browser() {
    auto* w = qobject_cast<docushare::frmDocuShare*>(main().ShowWindow(QStringLiteral("frmDocuShare")));
    EXPECT_NE(w, nullptr);
    // The window lists the server as it opens.
    ui::PeerTask::waitForAll();
    return *w;
}

QTreeWidgetItem* DsTest::nodeNamed(QTreeWidget* tree, const QString& text) {
    // The iterator walks the whole tree depth first, so a match at any depth counts, and only
    // column 0 is compared.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text) return *it;
    return nullptr;
}

QStringList DsTest::childTexts(QTreeWidgetItem* node) {
    QStringList out;
    // A null node gives an empty list rather than a crash.
    for (int i = 0; node && i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

int DsTest::historyRows(const QString& funct) {
    // Funct is bound as a parameter; the count comes back as a variant and is turned into an int.
    return conn().scalar(QStringLiteral("SELECT count(*) FROM tblHistory WHERE Funct = ?"), {funct}).toInt();
}

} // namespace mirl::test
