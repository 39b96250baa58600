// The unattended mode against the in-memory document server: its log-in and
// a pass filing device jobs through the real upload routine, without a box.

#include "imanage/PollServer.h"
#include "FakeClock.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmZorpMain.h"
#include "tests/support/imanage/FakeImServer.h"
#include "platform/settings/Registry.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;
using settings::Hive;
using settings::Registry;

namespace {

// kServer is the only server the fake knows and the module logs in to, so sessions and stored
// documents are all looked up under this name.
const QString kServer = QStringLiteral("IMSERVER");

// Each test gets a new fake server, a new empty job folder and a settings key with its values
// removed. SetUp installs the fake's session factory and TearDown puts back the factory it
// replaced, so later tests in the run do not reach this fake.
class PollServerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeImServer> fake = std::make_shared<FakeImServer>();
    // previous keeps the factory that setSessionManagerFactory returns, so TearDown can restore
    // it.
    SessionManagerFactory previous;
    QString folder = test::freshDir(QStringLiteral("jobs"));
    // key is the settings subkey the pass reads its links from, for example nrCustom1. SetUp
    // deletes every value under it, so links stored by another test cannot change which custom
    // fields a pass fills.
    QString key = pollSettingsRoot() + QStringLiteral("\\Zorp_0");

    void SetUp() override {
        fake->addServer(exampleServer(kServer, QStringLiteral("scanner")));
        fake->setOsAccount(QStringLiteral("scanner"));
        // The factory must be in place before any log-in, because LoginToServer builds its session
        // manager through it.
        previous = setSessionManagerFactory(fake->factory());
        // The global module is reset first so no session, folder or flag survives from an earlier
        // test. Then the fields the unattended mode reads are filled: server, log-in type 1 with
        // iUserID and iPassword, destination option "0" and the job folder.
        module() = ZorpModule{};
        module().SettingsRoot = pollSettingsRoot();
        module().iServer = kServer;
        module().iType = 1;
        module().iUserID = QStringLiteral("jdoe");
        module().iPassword = QStringLiteral("secret");
        module().iDestOpt = QStringLiteral("0");
        module().JobFolder = folder;
        for (const QString& name : Registry::valueNames(Hive::CurrentUser, key))
            Registry::remove(Hive::CurrentUser, key, name);
    }
    void TearDown() override {
        setSessionManagerFactory(previous);
        module() = ZorpModule{};
    }
    // Writes bytes to a file in the job folder. ASSERT_TRUE returns only from this helper, so a
    // failed open skips the write but lets the calling test go on.
    void file(const QString& name, const QByteArray& bytes) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes the pair of files a device job is made of. For job("DOC0001", "TIF", "Acme") it
    // writes DOC0001.XST, with one metadata entry naming Client with value Acme, and DOC0001.TIF,
    // holding "scan DOC0001".
    void job(const QString& base, const QString& docExt, const char* client) {
        file(base + QStringLiteral(".XST"),
             QByteArray("[description xrx_dscrpt_metadata]\nentry_1{\n"
                        "MetaDataFieldName = \"Client\";\nMetaDataValue = \"") +
                 client + "\";\nend\n");
        file(base + QLatin1Char('.') + docExt, "scan " + base.toLatin1());
    }
};

// The second log-in yields a new session object while the manager still holds only one, so a
// log-in replaces the server's earlier session. A wrong password raises an error and leaves no
// working session, and no message box appears at any point.
TEST_F(PollServerTest, EachLogInReplacesTheServersSessionAndShowsNoBox) {
    test::ScriptedPrompt prompt;
    LoginToServer();
    ASSERT_TRUE(module().workingSession);
    EXPECT_TRUE(module().workingSession->connected());
    EXPECT_EQ(module().workingSession->userId(), QStringLiteral("jdoe"));
    // first keeps a shared pointer to the first session, so the next log-in's session can be
    // compared with it by identity.
    const auto first = module().workingSession;

    module().iType = 0; // the operating-system account
    LoginToServer();
    EXPECT_NE(module().workingSession, first);
    EXPECT_EQ(module().workingSession->userId(), QStringLiteral("jdoe"));
    EXPECT_EQ(module().sessionManager->sessions().count(), 1);

    module().iType = 1;
    module().iPassword = QStringLiteral("wrong");
    // errorOf runs the call and returns the error number it raised. A non-zero result shows that
    // the failed log-in reports by error and not by a box.
    EXPECT_NE(test::errorOf([] { LoginToServer(); }), 0);
    EXPECT_FALSE(module().workingSession);
    EXPECT_TRUE(prompt.boxes().isEmpty());
}

TEST_F(PollServerTest, APassFilesEachJobsOwnDocumentWithItsMetadata) {
    test::ScriptedPrompt prompt; // no box may appear
    // Linking custom field 1 to the metadata named "client" matches the XST's "Client" entry
    // regardless of case. The filed values come back upper-cased, for example "Acme" is filed as
    // "ACME".
    Registry::set(Hive::CurrentUser, key, QStringLiteral("nrCustom1"), QStringLiteral("client"));
    job(QStringLiteral("DOC0001"), QStringLiteral("TIF"), "Acme");
    job(QStringLiteral("DOC0002"), QStringLiteral("pdf"), "Globex");
    job(QStringLiteral("DOC0003"), QStringLiteral("xyz"), "Acme"); // a type the server does not know
    job(QStringLiteral("DOC0004"), QStringLiteral("TIF"), "Acme");

    test::FakeClock clock;
    // The poller is driven by the fake clock, uses the real upload routines from
    // connectorPollServer, and gets a callback that ignores the text it is passed.
    JobPoller poller(clock, connectorPollServer(), [](const QString&) {});
    // One timer tick runs one whole pass. DOC0001 and DOC0002 are filed, DOC0003 is refused, and
    // DOC0004 is left, giving filed 2, ended set and one problem whose text begins with the XST
    // name.
    poller.mainTimer_Timer();
    const PassReport& r = poller.lastPass();
    EXPECT_EQ(r.filed, 2);
    EXPECT_TRUE(r.ended);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].startsWith(QStringLiteral("DOC0003.XST: Missing Required Information")))
        << r.problems[0].toStdString();
    EXPECT_TRUE(prompt.boxes().isEmpty());

    // Documents are filed in database MAIN in the order of the pass. The .TIF job is filed with
    // type TIFF, class DOC and the log-in user id as author.
    const QList<StoredDocument> docs = fake->documents(kServer, QStringLiteral("MAIN"));
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[0].originalName, QStringLiteral("DOC0001.TIF"));
    EXPECT_EQ(docs[0].attributes.value(attr::Author), QStringLiteral("jdoe"));
    EXPECT_EQ(docs[0].attributes.value(attr::Class), QStringLiteral("DOC"));
    EXPECT_EQ(docs[0].attributes.value(attr::Type), QStringLiteral("TIFF"));
    EXPECT_EQ(docs[0].attributes.value(attr::custom(1)), QStringLiteral("ACME"));
    EXPECT_EQ(docs[1].originalName, QStringLiteral("DOC0002.pdf"));
    EXPECT_EQ(docs[1].attributes.value(attr::custom(1)), QStringLiteral("GLOBEX"));

    // The filed jobs left the folder; the refused one and those after it stay.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("DOC0003.XST"), QStringLiteral("DOC0003.xyz"),
                           QStringLiteral("DOC0004.TIF"), QStringLiteral("DOC0004.XST")}));

    // A job whose custom value the field does not accept is refused by the
    // server; the text comes back instead of a box.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("DOC0003.XST"))));
    // Only the next importFile call fails. With DOC0003.XST gone, this pass reaches DOC0004, and
    // the server's refusal text comes back in the pass report.
    fake->failNext(QStringLiteral("importFile"), imerr::ProfileRefused, QStringLiteral("refused"));
    poller.mainTimer_Timer();
    ASSERT_EQ(poller.lastPass().problems.size(), 1);
    EXPECT_TRUE(poller.lastPass().problems[0].contains(QStringLiteral("refused")));
    EXPECT_TRUE(prompt.boxes().isEmpty());
    // The failure applied to one call, so the following pass files DOC0004, and MAIN then holds
    // three documents.
    poller.mainTimer_Timer();
    EXPECT_EQ(poller.lastPass().filed, 1);
    EXPECT_EQ(fake->documents(kServer, QStringLiteral("MAIN")).size(), 3);
}

// links[n] names the metadata that feeds custom field n, matched without regard to case. The value
// is "[MetaDataK: NAME]", where K is the one-based position in MetaDataNames; MATTER at index 2
// gives "[MetaData3: MATTER]". Link 2 fills custom[1] and link 29 fills custom29. Link 5,
// "Nothing", matches no name and leaves custom[4] empty.
TEST_F(PollServerTest, TheProfileLinksCustomFieldsByMetadataName) {
    PollProfileSettings s;
    s.docClass = QStringLiteral("CORR");
    s.links[2] = QStringLiteral("Matter");
    s.links[29] = QStringLiteral("office");
    s.links[5] = QStringLiteral("Nothing");
    JobMetaData meta;
    meta.MetaDataNames = {QStringLiteral("CLIENT"), QString(), QStringLiteral("MATTER"), QString(), QString(),
                          QStringLiteral("OFFICE")};
    const ProfileTexts p = pollProfile(s, meta, QStringLiteral("jdoe"), QStringLiteral("TIFF"));
    EXPECT_EQ(p.author, QStringLiteral("jdoe"));
    EXPECT_EQ(p.docClass, QStringLiteral("CORR"));
    EXPECT_EQ(p.fileType, QStringLiteral("TIFF"));
    EXPECT_EQ(p.custom[1], QStringLiteral("[MetaData3: MATTER]"));
    EXPECT_EQ(p.custom29, QStringLiteral("[MetaData6: OFFICE]"));
    EXPECT_TRUE(p.custom[4].isEmpty());
    EXPECT_TRUE(p.custom[0].isEmpty());
    EXPECT_TRUE(p.description.isEmpty());
}

} // namespace
