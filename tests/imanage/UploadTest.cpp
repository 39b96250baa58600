// The upload routine and its metadata helpers, against the in-memory server.
#include "imanage/Upload.h"
#include "imanage/ZorpConstants.h"
#include "tests/support/imanage/FakeImServer.h"
#include "imserver/ServerContent.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "windowhost/Outcomes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;

namespace {

// Server and database names under which the fake's stored documents and folders are looked up; the
// session in SetUp logs into this same server.
const QString kUploadServer = QStringLiteral("IMSERVER");
const QString kMain = QStringLiteral("MAIN");

// Overwrites all six metadata name and value slots of the shared module; QStringList::value gives
// an empty string past the list's end, so shorter lists clear the remaining slots and an empty
// list clears all six.
void setMeta(const QStringList& names, const QStringList& values) {
    JobMetaData& m = module().metaData;
    for (int i = 0; i < 6; ++i) {
        m.MetaDataNames[size_t(i)] = names.value(i);
        m.MetaDataValues[size_t(i)] = values.value(i);
    }
}

// Placeholders match only with the exact MetaData casing and a colon, the text after the colon is
// ignored, and when several appear the lowest slot wins: 6 and 1 give slot 1's ACME. A slot number
// outside 1 to 6, or a missing colon, leaves the text as it is.
TEST(ResolveMetaData, PlaceholdersTakeTheirValueExactCaseLowestFirst) {
    // Two names but six values: slots 3 to 5 get empty names and values, and slot 6 has a value
    // but no name. It still resolves, so '[MetaData6:]' gives SIX, but the choice list below
    // leaves it out.
    setMeta({"CUSTOMER", "INVOICE"}, {"ACME", "4711", "", "", "", "SIX"});
    struct Case {
        const char* text;
        const char* expected;
    } const cases[] = {
        {"Invoice [MetaData2: INVOICE]", "4711"},
        {"[metadata1: CUSTOMER]", "[metadata1: CUSTOMER]"},
        {"[MetaData6: X] and [MetaData1: Y]", "ACME"},
        {"[MetaData3: never filled]", ""},
        {"[MetaData6:]", "SIX"},
        {"[MetaData7: none]", "[MetaData7: none]"},
        {"[MetaData1 CUSTOMER]", "[MetaData1 CUSTOMER]"},
        {"plain text", "plain text"},
        {"", ""},
    };
    // A matching placeholder replaces the whole text, not just itself: 'Invoice [MetaData2:
    // INVOICE]' yields 4711 with the 'Invoice ' prefix dropped.
    for (const Case& c : cases)
        EXPECT_EQ(ResolveMetaData(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;

    // Choices are only the named slots, in slot order and written as placeholders, and in each
    // case shown the list ends with [BLANK].
    EXPECT_EQ(ListMetaDataChoices(), QStringList({"[MetaData1: CUSTOMER]", "[MetaData2: INVOICE]", "[BLANK]"}));
    // An empty values list clears every value, which shows that a named slot is offered even
    // without a value.
    setMeta({"", "", "", "", "", "LAST"}, {});
    EXPECT_EQ(ListMetaDataChoices(), QStringList({"[MetaData6: LAST]", "[BLANK]"}));
    // With no names at all, only [BLANK] remains.
    setMeta({}, {});
    EXPECT_EQ(ListMetaDataChoices(), QStringList({"[BLANK]"}));
}

// Each test starts from a reset module, a fake server with the example content, a logged-in
// session with its first database, and a small TIFF-signature file in a temporary directory, so an
// upload has a real file to read.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The module is process-wide state that setMeta and moduleRequest also use, so it is reset
        // before and after each test to keep metadata and paths from carrying over.
        module() = ZorpModule{};
        fake->addServer(exampleServer(kUploadServer));
        manager = fake->sessionManager();
        session = manager->sessions().add(kUploadServer);
        session->login(QStringLiteral("jdoe"), QStringLiteral("secret"));
        database = session->databases().front();
        path = dir.filePath(QStringLiteral("scan.tif"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("II*\0");
    }
    void TearDown() override { module() = ZorpModule{}; }

    // The baseline request sets only author, class and file type, the three fields the
    // missing-information test shows are required, plus the fixture's session objects. Tests
    // change single fields from here.
    UploadRequest request() {
        UploadRequest r;
        r.filePath = path;
        r.profile.author = QStringLiteral("asmith");
        r.profile.docClass = QStringLiteral("doc");
        r.profile.fileType = QStringLiteral("tiff");
        r.manager = manager;
        r.session = session;
        r.database = database;
        return r;
    }
    // The fake keeps documents in filing order, which the index checks in the new-folder test rely
    // on.
    QList<StoredDocument> docs() const { return fake->documents(kUploadServer, kMain); }
    // Destination takes folder ids, not paths, so tests translate a slash-separated path through
    // the fake.
    QString folder(const QString& p) const { return fake->folderId(kUploadServer, kMain, p); }

    std::shared_ptr<FakeImServer> fake = std::make_shared<FakeImServer>();
    std::shared_ptr<SessionManager> manager;
    std::shared_ptr<Session> session;
    std::shared_ptr<Database> database;
    QTemporaryDir dir;
    QString path;
    // Kept for the whole test so that boxes() can list every message box the uploads showed.
    // Answers are queued before the call that should show the box.
    test::ScriptedPrompt prompt;
};

TEST_F(UploadTest, EveryAttributeIsSetAndTheDocumentFiledInTheChosenFolderWithTheChosenSecurity) {
    setMeta({"CLIENT"}, {"GLOBEX"});
    UploadRequest r = request();
    // The mixed-case inputs show which attributes are normalised: class, subclass and file type
    // are stored upper case, while author, description, security and comments keep their case.
    r.profile.author = QStringLiteral("ASmith");
    r.profile.docClass = QStringLiteral("corr");
    r.profile.subClass = QStringLiteral("letter");
    r.profile.fileType = QStringLiteral("Tiff");
    r.profile.security = QStringLiteral("Private");
    r.profile.description = QStringLiteral("Signed copy");
    r.profile.comments = QStringLiteral("comment");
    for (int n = 1; n <= 12; ++n)
        r.profile.custom[size_t(n - 1)] = QStringLiteral("c%1").arg(n);
    // Custom 1 is replaced by a text with a placeholder; only the resolved GLOBEX is stored, as
    // ResolveMetaData returns it.
    r.profile.custom[0] = QStringLiteral("Client [MetaData1: CLIENT]");
    r.profile.custom29 = QStringLiteral("c29");
    r.profile.custom30 = QStringLiteral("c30");
    // Option 1 files into an existing folder given by id, so the new-folder name stays empty.
    r.destination = Destination{1, folder(QStringLiteral("Clients/Acme")), {}};

    // settle runs the upload to completion, and an empty result string means success.
    EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QString());
    ASSERT_EQ(docs().size(), 1);
    const StoredDocument d = docs().front();
    // Operator is the session's logged-in user, taken from the session and not from the profile's
    // author.
    QMap<int, QString> expected{{attr::Author, "ASmith"},   {attr::Operator, "jdoe"},
                                {attr::Class, "CORR"},      {attr::SubClass, "LETTER"},
                                {attr::Type, "TIFF"},       {attr::Description, "Signed copy"},
                                {attr::Security, "Private"}, {attr::Comments, "comment"},
                                {attr::Custom29, "c29"},    {attr::Custom30, "c30"}};
    for (int n = 1; n <= 12; ++n)
        expected[attr::custom(n)] = QStringLiteral("c%1").arg(n);
    expected[attr::custom(1)] = QStringLiteral("GLOBEX");
    EXPECT_EQ(d.attributes, expected);
    // The security text also sets the document's security level, not only its attribute.
    EXPECT_EQ(d.security, security::Private);
    EXPECT_EQ(d.file, path);
    EXPECT_EQ(d.folderIds, QStringList({folder(QStringLiteral("Clients/Acme"))}));
    // A successful upload shows no message box.
    EXPECT_TRUE(prompt.boxes().isEmpty());
}

TEST_F(UploadTest, DefaultDescriptionClassSecurityAndTheWorklist) {
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EQ(windowhost::settle(UploadToIManage(request())), QString());
    ASSERT_EQ(docs().size(), 1);
    const StoredDocument d = docs().front();
    const QString description = d.attributes.value(attr::Description);
    // With no description given, the upload writes this prefix with the operator's name, followed
    // by the current time in the system locale's short format.
    const QString prefix = QStringLiteral("Zorp Upload by jdoe ");
    ASSERT_TRUE(description.startsWith(prefix)) << description.toStdString();
    // The stamp is parsed back with the same locale format to check its shape. The two-minute
    // tolerance allows for a short format that may omit seconds.
    const QDateTime stamp = QLocale::system().toDateTime(description.mid(prefix.size()), QLocale::ShortFormat);
    ASSERT_TRUE(stamp.isValid()) << description.toStdString();
    EXPECT_LE(qAbs(stamp.secsTo(before)), 120);
    // 'doc' from the baseline request is stored upper case.
    EXPECT_EQ(d.attributes.value(attr::Class), QStringLiteral("DOC"));
    // Optional fields left empty are left out of the attributes instead of being stored as empty
    // strings.
    EXPECT_FALSE(d.attributes.contains(attr::Security));
    EXPECT_FALSE(d.attributes.contains(attr::SubClass));
    EXPECT_FALSE(d.attributes.contains(attr::Comments));
    EXPECT_EQ(d.security, security::Public); // the class default
    // With no destination the document is imported but filed in no folder.
    EXPECT_TRUE(d.folderIds.isEmpty());
}

TEST_F(UploadTest, NewFolderIsMatchedExactlyOrCreated) {
    UploadRequest r = request();
    // Option 2 files into a subfolder of the given parent, named by the third member.
    r.destination = Destination{2, folder(QStringLiteral("Clients")), QStringLiteral("Acme")};
    // Acme already exists under Clients, so this upload reuses it, and the name list at the end
    // holds a single Acme.
    EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QString());
    r.destination.newFolder = QStringLiteral("ACME"); // differs in case only: a new folder
    EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QString());
    setMeta({"CASE"}, {"Case 12"});
    // The new-folder name goes through placeholder resolution, so the folder created is 'Case 12'.
    r.destination.newFolder = QStringLiteral("[MetaData1: CASE]");
    EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QString());
    // New folders come after the existing Acme and Globex, in the order they were created.
    EXPECT_EQ(fake->folderNames(kUploadServer, kMain, folder(QStringLiteral("Clients"))),
              QStringList({"Acme", "Globex", "ACME", "Case 12"}));
    const QList<StoredDocument> d = docs();
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0].folderIds, QStringList({folder(QStringLiteral("Clients/Acme"))}));
    EXPECT_EQ(d[1].folderIds, QStringList({folder(QStringLiteral("Clients/ACME"))}));
    EXPECT_EQ(d[2].folderIds, QStringList({folder(QStringLiteral("Clients/Case 12"))}));
}

TEST_F(UploadTest, MissingRequiredInformationImportsNothing) {
    // Slot 1 has a name but no value, so an author made only of its placeholder resolves to empty
    // and counts as missing.
    setMeta({"WHO"}, {});
    for (auto change : std::initializer_list<std::function<void(ProfileTexts&)>>{
             [](ProfileTexts& p) { p.author.clear(); },
             [](ProfileTexts& p) { p.author = QStringLiteral("[MetaData1: WHO]"); },
             [](ProfileTexts& p) { p.docClass.clear(); },
             [](ProfileTexts& p) { p.fileType.clear(); },
         }) {
        UploadRequest r = request();
        change(r.profile);
        // Each failing upload shows the same OK-only box, so one answer is queued per case.
        prompt.answer(ui::vbOK, QStringLiteral("Missing Required Information"));
        EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QStringLiteral("Failed"));
    }
    // None of the four cases gets as far as importing.
    EXPECT_TRUE(docs().isEmpty());
    for (const test::RecordedBox& b : prompt.boxes()) {
        EXPECT_EQ(b.text, QStringLiteral("Missing Required Information"));
        EXPECT_EQ(b.title, QStringLiteral("VedoDirudoz"));
        EXPECT_EQ(b.style, ui::vbOKOnly);
    }
}

TEST_F(UploadTest, FailuresAreReportedAndNothingIsClaimed) {
    struct Case {
        const char* what;
        std::function<void(UploadRequest&)> arrange;
        const char* box;
        const char* result;
        int imported;
    };
    // Each case gives the expected box text, the result string, and how many documents it leaves
    // on the server.
    const Case cases[] = {
        {"no session", [](UploadRequest& r) { r.session.reset(); }, "not logged in", "Failed", 0},
        {"session not connected",
         [&](UploadRequest& r) {
             // Connect-after-login is turned off only while this session logs in, which gives a
             // logged-in but unconnected session. It is turned back on so later cases are
             // unaffected.
             fake->setConnectAfterLogin(false);
             r.session = manager->sessions().add(kUploadServer);
             r.session->login(QStringLiteral("jdoe"), QStringLiteral("secret"));
             fake->setConnectAfterLogin(true);
         },
         "not logged in", "Failed", 0},
        {"database missing", [](UploadRequest& r) { r.database.reset(); }, "choose a database", "Failed", 0},
        {"import gives nothing", [&](UploadRequest&) { fake->importReturnsNothing(); }, "did not import",
         "Failed", 0},
        {"server refuses the profile", [](UploadRequest& r) { r.profile.docClass = QStringLiteral("nope"); },
         "ErrorCode: -2147221005: Description: \"NOPE\" is not a document class", "Failed", 0},
        {"file gone", [&](UploadRequest& r) { r.filePath = dir.filePath(QStringLiteral("gone.tif")); },
         "ErrorCode: -2147221006", "Failed", 0},
        {"no folder chosen", [](UploadRequest& r) { r.destination = Destination{1, {}, {}}; },
         "select a destination folder", "Failed", 0},
        {"no new-folder name",
         [&](UploadRequest& r) { r.destination = Destination{2, folder(QStringLiteral("Clients")), {}}; },
         "name of the folder to create", "Failed", 0},
        {"folder that does not exist",
         [](UploadRequest& r) { r.destination = Destination{1, QStringLiteral("IMSERVER:MAIN:F999"), {}}; },
         "ErrorCode: -2147221003", "Failed", 0},
        {"filing refused",
         [&](UploadRequest& r) {
             // Filing is the last step: the import has already stored the document, so the result
             // is NotFiled and one document remains.
             r.destination = Destination{1, folder(QStringLiteral("Scans")), {}};
             fake->failNext(QStringLiteral("addDocument"), 70, QStringLiteral("Permission denied"));
         },
         "ErrorCode: 70: Description: Permission denied", "NotFiled", 1},
    };
    // The fake keeps documents across cases within this test, so each check compares against the
    // running total.
    int stored = 0;
    for (const Case& c : cases) {
        UploadRequest r = request();
        c.arrange(r);
        prompt.answer(ui::vbOK, QString::fromUtf8(c.box));
        // A case that still imports shows a second box with the document number after the error
        // box, so its answer is queued second.
        if (c.imported)
            prompt.answer(ui::vbOK, QStringLiteral("imported as number"));
        EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QString::fromUtf8(c.result)) << c.what;
        stored += c.imported;
        EXPECT_EQ(docs().size(), stored) << c.what;
    }
}

TEST_F(UploadTest, TheModuleRequestUsesTheWorkingSessionAndCurrentDatabase) {
    module().UploadFilePath = path;
    module().sessionManager = manager;
    module().workingSession = session;
    // This picks the session's third database rather than the first one used elsewhere; the
    // document landing under LEGAL and not MAIN shows the request used it.
    module().currentDatabase = session->databases().at(2);
    ProfileTexts p;
    p.author = QStringLiteral("jdoe");
    p.docClass = QStringLiteral("contract");
    p.fileType = QStringLiteral("acrobat");
    p.custom[2] = QStringLiteral("three");
    p.custom30 = QStringLiteral("thirty");
    // moduleRequest takes the file path, manager, session and database from the module's fields;
    // only the profile and destination come from the caller.
    const UploadRequest r = moduleRequest(p, Destination{});
    EXPECT_EQ(r.filePath, path);
    EXPECT_EQ(r.session, session);
    EXPECT_EQ(windowhost::settle(UploadToIManage(r)), QString());
    EXPECT_EQ(fake->documents(kUploadServer, QStringLiteral("LEGAL")).size(), 1);
    // Nothing reaches MAIN, the database the fixture's own request would use.
    EXPECT_TRUE(docs().isEmpty());
}

} // namespace
