// What the DocuShare windows hand their logic, driven without a window:
// the browser's listings and the keys of their nodes, the local rows, the
// log-on with the entries and with the stored settings, and what the
// settings dialogs store.

#include "cipher/PassPhrase.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "docushare/Browser.h"
#include "docushare/DsLogon.h"
#include "docushare/DsSession.h"
#include "docushare/SiteSettings.h"
#include "platform/ui/PeerTask.h"
#include "tests/support/TestEnv.h"
#include "tests/support/docushare/FakeServer.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Outcomes.h"

namespace mirl::test {
namespace {

using docushare::FakeServer;
using docushare::Listing;

// Drives the DocuShare logic on the workspace rows fixture, without any window; the factory hands
// out the `server` member, and resetting it makes the client count as missing.
class DsLogicTest : public WorkspaceRowsTest {
protected:
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // Captures `this`, so the factory reads `server` as it stands at each log-on.
        docushare::setServerFactory([this]() -> std::shared_ptr<docushare::Server> { return server; });
    }
    void TearDown() override {
        docushare::setServerFactory({});
        WorkspaceRowsTest::TearDown();
    }
    // Unlike DsTest::logOn this sends no address and leaves the logged-on flag untouched; only the
    // session's server object is set.
    void logOnDirectly() {
        docushare::LogonParams p;
        p.userName = QStringLiteral("user");
        p.password = QStringLiteral("secret");
        ASSERT_EQ(server->Logon(p), docushare::result::Ok);
        docushare::dsSession(s()).DSServer = server;
    }
    // A listing to its end; its boxes settled.
    Listing listed(const std::function<void(std::function<void(core::Result<Listing>)>)>& list) {
        // If the listing never calls back, `got` stays default-constructed.
        Listing got;
        list([&](core::Result<Listing> r) {
            windowhost::settle(std::move(r.outcome));
            got = r.value;
        });
        // Listings run on peer tasks, so the value is only there once every task has finished.
        ui::PeerTask::waitForAll();
        return got;
    }
    // Each collection becomes "key=title", so one string checks both, e.g. "5DSKEYCollection-3=A".
    static QStringList keys(const Listing& l) {
        QStringList out;
        for (const docushare::CollectionNode& c : l.collections)
            out << c.key + QLatin1Char('=') + c.title;
        return out;
    }

    // Made with the fixture, so the factory already has a server when SetUp installs it.
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    ui::PeerTask task{nullptr, QStringLiteral("DSServer"), 0};
};

TEST_P(DsLogicTest, ListingsKeyTheirNodesWithTheCounter) {
    docushare::Browser b(s());
    // Not logged on: the root's box, nothing listed.
    prompt->answer(ui::vbOK, QStringLiteral("DisplayRoot: DSServer - "));
    EXPECT_FALSE(listed([&](auto shown) { b.listRoot(task, shown); }).loaded);

    logOnDirectly();
    const qint64 a = server->addCollection(0, QStringLiteral("A"));
    const qint64 inner = server->addCollection(a, QStringLiteral("Inner"));
    server->addDocument(a, QStringLiteral("Doc"));
    const qint64 other = server->addDocument(a, QStringLiteral("Odd"));
    // Odd's type is changed to TypeServer, so it is listed neither as a collection nor as a
    // document.
    server->edit(other)->type = docushare::TypeServer;
    const qint64 empty = server->addCollection(0, QStringLiteral("Empty"));

    // The root's children all become collections, keyed with the counter as
    // it stands, which the root listing leaves alone.
    b.KeyCounter = 5;
    const Listing root = listed([&](auto shown) { b.listRoot(task, shown); });
    EXPECT_EQ(keys(root), (QStringList{QStringLiteral("5DSKEYCollection-%1=A").arg(a),
                                       QStringLiteral("5DSKEYCollection-%1=Empty").arg(empty)}));
    // Still 5: the root listing keys with the counter but never raises it.
    EXPECT_EQ(b.KeyCounter, 5);

    // A collection: every child raises the counter, one of no known type too.
    const Listing in =
        listed([&](auto shown) { b.listCollection(task, QStringLiteral("Collection-%1").arg(a), shown); });
    EXPECT_EQ(keys(in), QStringList{QStringLiteral("5DSKEYCollection-%1=Inner").arg(inner)});
    ASSERT_EQ(in.documents.size(), 1);
    EXPECT_EQ(in.documents[0].title, QStringLiteral("Doc"));
    // 5 plus the three children Inner, Doc and Odd gives 8; Odd is counted although nothing is
    // listed for it, while Inner's key still carries 5.
    EXPECT_EQ(b.KeyCounter, 8);

    // Nothing to load shows nothing; another code says so.
    server->force(FakeServer::Op::LoadChildren, docushare::result::NothingToLoad);
    EXPECT_FALSE(listed([&](auto shown) { b.listCollection(task, QStringLiteral("Collection-1"), shown); }).loaded);
    // The forced code stays in force, so the collection listing and the root listing that follows
    // both fail with 500, each with its own text.
    server->force(FakeServer::Op::LoadChildren, 500);
    prompt->answer(ui::vbOK, QStringLiteral("Load Children failed with code: 500"));
    EXPECT_FALSE(listed([&](auto shown) { b.listCollection(task, QStringLiteral("Collection-1"), shown); }).loaded);
    prompt->answer(ui::vbOK, QStringLiteral("objServer.DSLoadChildren Failed 500"));
    EXPECT_FALSE(listed([&](auto shown) { b.listRoot(task, shown); }).loaded);

    // The local side: a folder without documents says so.
    const qint32 folder = addFolder();
    // One folder was added, so one local folder is listed.
    EXPECT_EQ(b.localFolders().value.size(), 1);
    const core::Result<QList<docushare::TreeRow>> none = b.folderDocuments(folder);
    EXPECT_TRUE(none.value.isEmpty());
    // The report is collected in the outcome rather than shown, and carries exactly one box.
    ASSERT_EQ(none.outcome.reports().size(), 1u);
    EXPECT_EQ(none.outcome.reports()[0].box.text, QStringLiteral("No documents available for this folder."));
    addDocument(folder);
    // With a document added, the same folder lists without any report.
    EXPECT_TRUE(b.folderDocuments(folder).outcome.isDone());
}

TEST_P(DsLogicTest, TheStoredLogOnAndTheEntriesLogOn) {
    s().settings.DSUserName = QStringLiteral("anne");
    // Stored enciphered; storedLogon must hand the plain text back.
    s().settings.DSPwd = cipher::encipherStored(QStringLiteral("pa ss"));
    s().settings.UseProxy = QStringLiteral("1");
    s().settings.ProxyHostName = QStringLiteral("proxy.local");
    docushare::LogonParams p = docushare::storedLogon(s().settings);
    // No DocuShareLocation is stored, so the address falls back to a bare scheme.
    EXPECT_EQ(p.address, QStringLiteral("http://")) << "no address stored";
    EXPECT_EQ(p.options, 1);
    EXPECT_EQ(p.password, QStringLiteral("pa ss"));
    // UseProxy "1" with a host but no port still leaves the proxy unused.
    EXPECT_FALSE(p.useProxy) << "a proxy without its port is not used";
    s().settings.DocuShareLocation = QStringLiteral("https://ds.example/");
    s().settings.ProxyPort = QStringLiteral("3128");
    p = docushare::storedLogon(s().settings);
    // Options goes from 1 to 0 once both the address and the port are stored.
    EXPECT_EQ(p.options, 0);
    EXPECT_EQ(p.proxyAddress, QStringLiteral("http://proxy.local:3128/"));

    const auto logOn = [&](const QString& password) {
        // Starts as Cancelled, so a log-on that never calls back is not mistaken for Done or
        // Failed.
        core::Outcome::Kind kind = core::Outcome::Kind::Cancelled;
        docushare::logOn(s(), task,
                         {QStringLiteral("https://ds.example/"), false, QStringLiteral("h"), QStringLiteral("1"),
                          QStringLiteral("user"), password},
                         [&](core::Outcome o) { kind = windowhost::settle(std::move(o)); });
        ui::PeerTask::waitForAll();
        return kind;
    };
    // Refused: logged off, but the new server object is the session's.
    s().handover.DSLoggedIn = true;
    prompt->answer(ui::vbOK, QStringLiteral("Login Failed! Please try again."));
    EXPECT_EQ(logOn(QStringLiteral("wrong")), core::Outcome::Kind::Failed);
    EXPECT_FALSE(s().handover.DSLoggedIn);
    EXPECT_EQ(docushare::dsSession(s()).DSServer, server);
    EXPECT_EQ(s().settings.DSUserName, QStringLiteral("anne")) << "nothing stored";

    // The fake server accepts "secret", so the entries are stored only now.
    EXPECT_EQ(logOn(QStringLiteral("secret")), core::Outcome::Kind::Done);
    EXPECT_TRUE(s().handover.DSLoggedIn);
    EXPECT_EQ(s().settings.DSUserName, QStringLiteral("user"));
    // The entries' proxy flag was false, so "0" is stored although a host and port were given.
    EXPECT_EQ(s().settings.UseProxy, QStringLiteral("0"));
    EXPECT_EQ(s().settings.ProxyHostName, QStringLiteral("h")) << "kept although not used";
    // The password is written to the registry under the DS2x key in enciphered form, and deciphers
    // back to what was typed.
    EXPECT_EQ(cipher::decipherStored(core::GetRegString(
                  core::HKEY_CURRENT_USER, core::SettingsRoot(ui::programTitle()) + QStringLiteral("\\DS2x"),
                  QStringLiteral("DSPwd"))),
              QStringLiteral("secret"));

    // No client: the task is not asked.
    server.reset();
    const int running = ui::PeerTask::runningCount();
    prompt->answer(ui::vbOK, QStringLiteral("DocuShare Windows Client needs to be installed on this workstation."));
    EXPECT_EQ(logOn(QStringLiteral("secret")), core::Outcome::Kind::Failed);
    // The running count is unchanged, showing that no peer task was started for the refused
    // log-on.
    EXPECT_EQ(ui::PeerTask::runningCount(), running);
    EXPECT_FALSE(s().handover.DSLoggedIn);
}

TEST_P(DsLogicTest, SettingsAreStoredInTheirOrderUpToARefusal) {
    s().handover.DSLoggedIn = true;
    const QString archive = freshDir(QStringLiteral("arch"));
    // Entries in order: address, top folder path, archive folder, archive days, and a flag; the
    // path names a folder that does not exist.
    core::Result<docushare::SiteEntry> r = docushare::acceptSite(
        s(), {QStringLiteral("https://ds.example/"), QStringLiteral("  /no-such-top-folder/mfd "), archive,
              QStringLiteral("30"), true});
    // The result names the entry that was refused, here the top folder.
    EXPECT_EQ(r.value, docushare::SiteEntry::Mfd);
    // Before the refusal: stored; after it: not.
    EXPECT_EQ(s().settings.ArchiveLocation, archive);
    EXPECT_EQ(s().settings.DocuShareLocation, QStringLiteral("https://ds.example/"));
    EXPECT_NE(s().settings.ArchiveDate, QStringLiteral("30"));
    // A refused save leaves the log-on state as it was.
    EXPECT_TRUE(s().handover.DSLoggedIn);

    // Blank entries with the flag off are accepted, and the change logs the session off.
    r = docushare::acceptSite(s(), {QStringLiteral("https://ds.example/"), QString(), QString(), QString(), false});
    EXPECT_TRUE(r.outcome.isDone());
    EXPECT_EQ(s().settings.ArchiveFunction, QStringLiteral("ARCHIVE"));
    EXPECT_FALSE(s().handover.DSLoggedIn);

    const struct {
        bool use;
        const char* host;
        const char* port;
        docushare::ProxyEntry missing;
    } cases[] = {
        {true, " ", "80", docushare::ProxyEntry::Host},
        {true, "cache", " ", docushare::ProxyEntry::Port},
        {false, " ", "", docushare::ProxyEntry::None},
        {true, "cache", "8080", docushare::ProxyEntry::None},
    };
    for (const auto& c : cases) {
        const core::Result<docushare::ProxyEntry> p = docushare::acceptProxy(
            s(), {c.use, QString::fromLatin1(c.host), QString::fromLatin1(c.port)});
        EXPECT_EQ(p.value, c.missing) << c.host << "|" << c.port;
        // Only the case that names no missing entry is Done.
        EXPECT_EQ(p.outcome.isDone(), c.missing == docushare::ProxyEntry::None);
    }
    // The end state comes from the last, complete case.
    EXPECT_EQ(s().settings.ProxyHostName, QStringLiteral("cache"));
    EXPECT_EQ(s().settings.UseProxy, QStringLiteral("1"));
}

// Run on SQLite only; dbKindName names the instance.
INSTANTIATE_TEST_SUITE_P(Db, DsLogicTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
