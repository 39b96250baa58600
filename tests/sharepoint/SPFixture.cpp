/*
 * Sets up the SharePoint test fixture. Each test gets a schema with a CASENO folder field, a fresh
 * store directory, and a reset module pointing at both. TearDown resets the module and the portal
 * factory again, so the next test starts clean. Helpers add fields, folders and local documents
 * (the documents through core::writeDocument), and point the module at either the fake portal or a
 * WebDAV server reached with curl. upload and import run a drop with a view that settles every
 * box, wait for all peer tasks, and return the outcome the drop reported.
 */
#include "tests/sharepoint/SPFixture.h"

#include "core/records/DocumentWriter.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/sharepoint/FakePortal.h"
#include "platform/ui/PeerTask.h"
#include "sharepoint/Import.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/Upload.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace mirl::test {

using namespace sharepoint;

void SPTest::SetUp() {
    DbTest::SetUp();
    // A skipped or failed base setup leaves no database to build on, so nothing further is
    // attempted.
    if (IsSkipped() || HasFailure()) return;
    buildSchema();
    // Folders get a CASENO column and a matching definition row. The folder listings show that
    // field as their row text.
    conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") +
                conn().dialect().fieldColumn(QStringLiteral("CASENO"), db::type::VarWChar, 20));
    conn().exec(QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
                {QStringLiteral("CASENO"), QStringLiteral("Text"), 20});
    store = freshDir(QStringLiteral("store"));
    // The module is reset to defaults before its connection and store are set, so nothing from an
    // earlier test remains in it.
    module() = SPModule{};
    SPModule& m = module();
    // The module's own connection, opened on the test database's connection string and kept apart
    // from the fixture's conn().
    m.SPConn = std::make_shared<db::Connection>();
    m.SPConn->open(connectionString());
    m.SPImageRoot = store;
}

void SPTest::TearDown() {
    module() = SPModule{};
    setPortalFactory({});
    DbTest::TearDown();
}

void SPTest::addDocField(const QString& name, const QString& type, int size) {
    // Integer and Date/Time map to their own column codes, and any other type name becomes a
    // variable-length text column.
    const int code = type == QLatin1String("Integer") ? db::type::Integer
                     : type == QLatin1String("Date/Time") ? db::type::Date
                                                            : db::type::VarWChar;
    conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") + conn().dialect().fieldColumn(name, code, size));
    conn().exec(QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
                {name, type, size});
}

qint32 SPTest::addFolder(const QString& caseNo) {
    // Returns the MainID of the new row, with the case number stored in the quoted CASENO column.
    return qint32(conn().insertReturningId(QStringLiteral("INSERT INTO tblMain (") +
                                               conn().dialect().quoteField(QStringLiteral("CASENO")) +
                                               QStringLiteral(") VALUES (?)"),
                                           {caseNo}, QStringLiteral("MainID")));
}

qint32 SPTest::addLocalDoc(qint32 mainID, const QString& fileName, const QByteArray& content, qint32 chain) {
    const QString file = freshDir(QStringLiteral("src")) + QLatin1Char('/') + fileName;
    QFile f(file);
    // A failed open or a short write is reported as a test failure, and the document is still
    // written from whatever the file holds.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) ADD_FAILURE() << "cannot write " << file.toStdString();
    f.close();
    core::NewDocument doc;
    doc.mainID = mainID;
    doc.file = core::openOwnFile(file);
    doc.chain = chain;
    // The chain argument passes straight to the writer, and the new document's DocID is returned.
    return core::writeDocument(conn(), store, doc).docID;
}

FakePortal& SPTest::useFake() {
    fake = std::make_shared<FakePortal>();
    SPModule& m = module();
    m.SPLocation = fake->location();
    m.LoginUserSP = QStringLiteral("CORP\\jdoe");
    m.LoginPasswordSP = QStringLiteral("secret");
    // The fake is logged into before the module receives it, so tests start past the log-in. The
    // module carries the same user and password.
    fake->openFolder(fake->root(), m.LoginUserSP, m.LoginPasswordSP);
    m.SPPortal = fake;
    return *fake;
}

bool SPTest::useWebDav() {
    const QString root = qEnvironmentVariable("MIRL_TEST_DAV");
    davUser = qEnvironmentVariable("MIRL_TEST_DAV_USER");
    davPassword = qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD");
    if (root.isEmpty()) {
        // Under CI a missing server counts as a failure; elsewhere the test is skipped. GTEST_SKIP
        // returns from the function it appears in, so it is wrapped in a lambda that returns void.
        if (runningUnderCi()) ADD_FAILURE() << "MIRL_TEST_DAV is not set (scripts/test.d/webdav.sh)";
        else [] { GTEST_SKIP() << "no WebDAV server (source scripts/test.d/webdav.sh)"; }();
        return false;
    }
    // Each test works on a site of its own.
    const QString location = root + QStringLiteral("sp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // MKCOL answered with 201 means the collection was created. Both the site and its Documents
    // collection must be created.
    if (curl({QStringLiteral("-X"), QStringLiteral("MKCOL"), location + QLatin1Char('/')}, true) != QLatin1String("201") ||
        curl({QStringLiteral("-X"), QStringLiteral("MKCOL"), documentsRoot(location) + QLatin1Char('/')}, true) !=
            QLatin1String("201")) {
        ADD_FAILURE() << "cannot make the test site";
        return false;
    }
    SPModule& m = module();
    m.SPLocation = location;
    m.LoginUserSP = davUser;
    m.LoginPasswordSP = davPassword;
    m.SPPortal = createPortal();
    // Logging in on the Documents root leaves the portal ready before the test body runs.
    m.SPPortal->openFolder(documentsRoot(location), davUser, davPassword);
    return true;
}

// With status set, the body is discarded and only the HTTP status code is printed, so the return
// reads like "201". Otherwise the response body is returned. The wait is bounded by the suite's
// remaining time.
QString SPTest::curl(const QStringList& args, bool status) const {
    QStringList all{QStringLiteral("-s"), QStringLiteral("-u"), davUser + QLatin1Char(':') + davPassword};
    if (status)
        all << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w") << QStringLiteral("%{http_code}");
    QProcess p;
    p.start(QStringLiteral("curl"), all + args);
    p.waitForFinished(test::msLeft());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString SPTest::officeProperty(const QString& address, const QString& name) const {
    const QString body = QStringLiteral("<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\" xmlns:o=\"%1\">"
                                        "<D:prop><o:%2/></D:prop></D:propfind>")
                             .arg(QLatin1String(portal::kOfficeNamespace), name);
    // Depth 0 asks for the properties of the address itself, not its children. The address is
    // percent-encoded before it reaches curl.
    const QString xml = curl({QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"),
                              QStringLiteral("Depth: 0"), QStringLiteral("--data"), body, QUrl(address).toString(QUrl::FullyEncoded)});
    const QRegularExpression re(QLatin1Char('<') + QStringLiteral("[A-Za-z0-9]+:") + name +
                                QStringLiteral("[^>]*>([^<]*)</"));
    const QRegularExpressionMatch m = re.match(xml);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<none>");
}

} // namespace mirl::test

namespace mirl::test {

namespace {

// The window's side of a drop: a task of the test's own, and every box
// settled as the window settles it.
class TestDropView final : public sharepoint::DropView {
public:
    // The drop's work runs on this view's own task, which upload and import wait on through
    // waitForAll.
    ui::PeerTask& dropTask() override { return task; }
    void tell(core::Outcome o) override { windowhost::settle(std::move(o)); }
    // No window: a lock is waited for as a statement waits.
    QObject* waitsUnder() override { return nullptr; }
    // Unlike the log-in tests' task, this one is made per drop, as each helper builds a fresh
    // view.
    ui::PeerTask task{nullptr, QStringLiteral("SP_DLL"), 0};
};

} // namespace

sharepoint::UploadOutcome SPTest::upload(const sharepoint::UploadDrop& drop) {
    TestDropView view;
    sharepoint::UploadOutcome out;
    bool finished = false;
    // The returned outcome covers starting the drop and is settled at once. The finishing callback
    // runs later on the task, which is why waitForAll comes before finished is checked.
    view.tell(sharepoint::ListView1_OLEDragDrop(view, drop, [&](const sharepoint::UploadOutcome& o) {
        out = o;
        finished = true;
    }));
    ui::PeerTask::waitForAll();
    // If the callback never ran, the test fails, and a default outcome is returned.
    EXPECT_TRUE(finished);
    return out;
}

sharepoint::ImportOutcome SPTest::import(const sharepoint::ImportDrop& drop) {
    TestDropView view;
    sharepoint::ImportOutcome out;
    bool finished = false;
    // Works like upload, but for a drop on the local tree.
    view.tell(sharepoint::SPTV_OLEDragDrop(view, drop, [&](const sharepoint::ImportOutcome& o) {
        out = o;
        finished = true;
    }));
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(finished);
    return out;
}

} // namespace mirl::test
