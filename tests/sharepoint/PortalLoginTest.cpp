// The log-in and the transfer window's listings, driven without a window:
// the module state each step leaves, and the boxes of its failures.

#include "platform/ui/PeerTask.h"
#include "sharepoint/PortalBrowser.h"
#include "sharepoint/SPLogin.h"
#include "sharepoint/SPModule.h"
#include "tests/sharepoint/SPFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/sharepoint/FakePortal.h"
#include "windowhost/Outcomes.h"

using namespace mirl;
using namespace mirl::sharepoint;

namespace {

// Tests the log-in and the portal listings by calling the window's logic directly. Each step
// starts on a peer task, the test waits for all peer tasks, and the outcome is then settled so
// that its boxes reach the scripted prompt. The expected answer must be queued on the prompt
// before each step. After each step, the module's SPFolder, SPPortal and SPConn are inspected to
// see what the step left behind. The log-in suite is instantiated for SQLite only.
class SPPortalLogicTest : public test::SPTest {
protected:
    using Opened = core::Result<std::optional<PortalFolder>>;
    // Opens `address` to its end; the boxes settled.
    std::optional<PortalFolder> open(const QString& address, const QString& tag) {
        std::optional<PortalFolder> got;
        openPortalFolder(task, address, tag, [&](Opened r) {
            windowhost::settle(std::move(r.outcome));
            // The result's value is taken whether or not the outcome failed, so the caller tells
            // success from failure by whether a folder came back.
            got = r.value;
        });
        // Blocks until the open and its callback have run, so got is filled in before it is
        // returned.
        ui::PeerTask::waitForAll();
        return got;
    }
    // A task with no parent window, named SP_DLL. That name is the box title expected for the
    // forced failure in the log-in test.
    ui::PeerTask task{nullptr, QStringLiteral("SP_DLL"), 0};
    test::ScriptedPrompt prompt;
};

class SPLoginLogicTest : public SPPortalLogicTest {};

TEST_P(SPLoginLogicTest, ConnectingOpensTheRootOrSaysWhyNot) {
    const auto portal = std::make_shared<FakePortal>();
    // The factory hands out this one fake, so the test can force errors on it and compare it with
    // the module's pointer.
    setPortalFactory([portal] { return portal; });
    // Outer spaces are trimmed and the trailing slashes collapse to one, so "  …/legal// " gives
    // "…/legal/".
    EXPECT_EQ(tidyAddress(QStringLiteral("  http://portal.test/sites/legal// ")),
              QStringLiteral("http://portal.test/sites/legal/"));
    // A trailing backslash is removed, and no slash is put in its place.
    EXPECT_EQ(tidyAddress(QStringLiteral("http://portal.test\\")), QStringLiteral("http://portal.test"));
    EXPECT_EQ(takeUser(QStringLiteral(" CORP\\jdoe ")), QStringLiteral("CORP\\jdoe"));
    // takeUser both returns the trimmed user and stores it in the module.
    EXPECT_EQ(module().LoginUserSP, QStringLiteral("CORP\\jdoe"));

    const auto connect = [&] {
        // Starts as Cancelled, so a connect whose callback never runs reads as neither Done nor
        // Failed.
        core::Outcome::Kind kind = core::Outcome::Kind::Cancelled;
        SPConnected(task, [&](core::Outcome o) { kind = windowhost::settle(std::move(o)); });
        ui::PeerTask::waitForAll();
        return kind;
    };
    takeEntries(QStringLiteral("CORP\\jdoe"), QStringLiteral("wrong"), portal->location());
    module().SPFolder = PortalFolder{};
    // A wrong password gives a box titled Login with the portal's text. No folder is kept, but the
    // portal the factory made stays in the module.
    prompt.answer(ui::vbOK, QStringLiteral("Permission denied."));
    EXPECT_EQ(connect(), core::Outcome::Kind::Failed);
    EXPECT_EQ(prompt.boxes().last().title, QStringLiteral("Login"));
    EXPECT_FALSE(module().SPFolder) << "a failed log-in leaves no folder";
    EXPECT_EQ(module().SPPortal, portal);

    // A forced general failure on open gives a box titled with the task's name instead of Login.
    portal->force(FakePortal::Op::Open, portal::Failed);
    prompt.answer(ui::vbOK, QStringLiteral("SPConnected: -2147467259 - "));
    EXPECT_EQ(connect(), core::Outcome::Kind::Failed);
    EXPECT_EQ(prompt.boxes().last().title, QStringLiteral("SP_DLL"));
    // Without clearing, every later open on this fake would fail as well.
    portal->clearForced();

    portal->addFolder(portal->root(), QStringLiteral("Cases"));
    takeEntries(QStringLiteral("CORP\\jdoe"), QStringLiteral("secret"), portal->location());
    EXPECT_EQ(connect(), core::Outcome::Kind::Done);
    ASSERT_TRUE(module().SPFolder);
    // The Cases folder added before this connect now lists under the root.
    EXPECT_EQ(module().SPFolder->subFolders.size(), 1);
}

TEST_P(SPPortalLogicTest, TheLogInsFolderIsTakenOnceAndTheRootOpensItAgain) {
    FakePortal& p = useFake();
    // A subfolder named SharePoint, used below to check that it is treated as an ordinary folder
    // and not as the root.
    const QString named = p.addFolder(p.root(), QStringLiteral("SharePoint"));
    p.addDocument(p.root(), QStringLiteral("a.doc"), "a", QStringLiteral("A"));

    // No log-in folder yet: the window's tag names the step.
    prompt.answer(ui::vbOK, QStringLiteral("DisplayRoot: 91 - Object variable or With block variable not set"));
    // Before any open there is no log-in folder, so taking one fails with a box tagged by the
    // given step name.
    EXPECT_FALSE(windowhost::settle(takeLoginFolder(QStringLiteral("DisplayRoot"))));

    // An empty address opens the root, which also stores it as the log-in's folder.
    const std::optional<PortalFolder> root = open(QString(), QStringLiteral("TVWDBL"));
    ASSERT_TRUE(root);
    ASSERT_TRUE(module().SPFolder) << "the root is the log-in's folder again";
    const std::optional<PortalFolder> taken = windowhost::settle(takeLoginFolder(QStringLiteral("DisplayRoot")));
    ASSERT_TRUE(taken);
    // Taking the folder also clears it, so a second take fails until the root is opened again.
    EXPECT_FALSE(module().SPFolder) << "released once taken";
    // Only documents with a title or a file name are listed.
    PortalFolder shown = *taken;
    // Together with a.doc, the two added items make three. Only the one given a title joins a.doc
    // in the listing; the item with neither a title nor a file name is dropped.
    shown.items << PortalItem{} << PortalItem{};
    shown.items.last().title = QStringLiteral("Titled");
    EXPECT_EQ(listedItems(shown).size(), 2);

    // A folder named like the root is a folder; the root's key is the root.
    EXPECT_EQ(selectedFolder(named), named);
    // The root node's key maps to the portal root address, while a folder address is returned as
    // it stands.
    EXPECT_EQ(selectedFolder(QString::fromLatin1(kServerKey)), p.root());
    EXPECT_TRUE(open(named, QStringLiteral("DispSubs")));
    EXPECT_FALSE(module().SPFolder) << "another folder is not the log-in's";

    p.force(FakePortal::Op::Open, portal::NotFound);
    prompt.answer(ui::vbOK, QStringLiteral("DispSubs: -2147217895 - "));
    EXPECT_FALSE(open(named, QStringLiteral("DispSubs")));
    // With no portal in the module, opening the root fails and loggedIn reports false.
    module().SPPortal.reset();
    prompt.answer(ui::vbOK, QStringLiteral("TVWDBL: 91 - "));
    EXPECT_FALSE(open(QString(), QStringLiteral("TVWDBL")));
    EXPECT_FALSE(loggedIn());
}

TEST_P(SPPortalLogicTest, LocalRowsAndTheirBoxes) {
    const qint32 folder = addFolder(QStringLiteral("1042"));
    const qint32 empty = addFolder(QStringLiteral("7"));
    addLocalDoc(folder, QStringLiteral("a.txt"), "a");

    const core::Result<QList<LocalRow>> folders = folderRows();
    EXPECT_TRUE(folders.outcome.isDone());
    ASSERT_EQ(folders.value.size(), 2);
    // The row text is the folder field's name, then :=, then its value, so folder 1042 shows as
    // CASENO:=1042.
    EXPECT_EQ(folders.value[0].text, QStringLiteral("CASENO:=1042"));
    EXPECT_EQ(documentRows(folder).value.size(), 1);

    prompt.answer(ui::vbOK, QStringLiteral("No documents available for this folder."));
    // A folder without documents yields no rows and an information box.
    EXPECT_TRUE(windowhost::settle(documentRows(empty)).isEmpty());
    EXPECT_EQ(ui::iconOf(prompt.boxes().last().style), ui::vbInformation);

    // Without the connection: the field list's box, then the step's; the
    // window goes on with no rows.
    module().SPConn.reset();
    // Without the connection, two boxes come in order: first the field list's, then the one for
    // the step that asked for it.
    prompt.answer(ui::vbOK, QStringLiteral("Connection - 3704 - "))
        .answer(ui::vbOK, QStringLiteral("DisplayChild: Connection - 3704 - "));
    EXPECT_TRUE(windowhost::settle(documentRows(folder)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, SPLoginLogicTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);
MIRL_DB_TEST_SUITE(SPPortalLogicTest);

} // namespace
