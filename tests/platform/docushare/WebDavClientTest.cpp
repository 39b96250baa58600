// The WebDAV client against the Apache server that scripts/test starts
// (MIRL_TEST_DAV); curl reads back what the client wrote.

#include "platform/docushare/WebDavClient.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::docushare;

namespace {

// Each test talks to the real server given by MIRL_TEST_DAV, with its account from the two other
// variables.
class WebDavTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = qEnvironmentVariable("MIRL_TEST_DAV");
        user = qEnvironmentVariable("MIRL_TEST_DAV_USER");
        password = qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD");
        // Under CI a missing server is a failure, so the suite cannot pass by skipping everything;
        // elsewhere the tests are skipped.
        if (root.isEmpty()) {
            if (test::runningUnderCi()) FAIL() << "MIRL_TEST_DAV is not set (scripts/test.d/webdav.sh)";
            GTEST_SKIP() << "no WebDAV server (source scripts/test.d/webdav.sh)";
        }
        // Each test works in a collection of its own.
        address = root + QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                  QLatin1Char('/');
        // MKCOL answers 201 when it creates the collection; a fresh UUID name keeps each test's
        // items apart from other runs and tests.
        ASSERT_EQ(curl({QStringLiteral("-X"), QStringLiteral("MKCOL"), address}, true),
                  QStringLiteral("201"));
        // The map file keeps item numbers between clients, so it must be fresh too: a stale one
        // could hand out numbers of items from another run.
        mapFile = test::freshDir(QStringLiteral("map")) + QStringLiteral("/items.db");
    }

    // curl's output, or with `status` only the HTTP status.
    QString curl(QStringList args, bool status = false) {
        // With status set, the body goes to /dev/null and -w prints only the HTTP code, so the
        // result is a string such as "201".
        QStringList all{QStringLiteral("-s"), QStringLiteral("-u"), user + QLatin1Char(':') + password};
        if (status)
            all << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w")
                << QStringLiteral("%{http_code}");
        QProcess p;
        p.start(QStringLiteral("curl"), all + args);
        // The wait is bounded by the suite's remaining time; whatever curl wrote by then is
        // returned.
        p.waitForFinished(test::msLeft());
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    LogonParams params(const QString& pwd) const {
        LogonParams p;
        p.address = address;
        p.userName = user;
        p.password = pwd;
        return p;
    }

    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // the client comes back even when its log-on failed.
    std::unique_ptr<WebDavClient> loggedOn() {
        auto s = std::make_unique<WebDavClient>(mapFile);
        EXPECT_EQ(s->Logon(params(password)), result::Ok);
        return s;
    }

    QString root, user, password, address, mapFile;
};

TEST_F(WebDavTest, LogonAcceptsTheAccountAndRefusesOthers) {
    WebDavClient s(mapFile);
    QList<Item> items;
    EXPECT_EQ(s.LoadChildren(QStringLiteral("Server"), items), result::NotLoggedOn);

    // A refused log-on returns the server's HTTP status as the code and leaves the client logged
    // off.
    EXPECT_EQ(s.Logon(params(QStringLiteral("wrong"))), 401);
    EXPECT_FALSE(s.IsLoggedOn());
    EXPECT_EQ(s.LoadChildren(QStringLiteral("Server"), items), result::NotLoggedOn);

    LogonParams missing = params(password);
    missing.address = address + QStringLiteral("nothing-here/");
    // A collection that does not exist on the server gives its 404.
    EXPECT_EQ(s.Logon(missing), 404);
    LogonParams bad = params(password);
    bad.address = QStringLiteral("http://");
    bad.options = 1;
    EXPECT_EQ(s.Logon(bad), result::BadAddress);
    // A proxy is used only when switched on; one that does not answer fails the log-on.
    LogonParams proxied = params(password);
    // The proxy address alone changes nothing: log-on succeeds while useProxy is false, and only
    // once it is true does the unanswering proxy fail it.
    proxied.proxyAddress = QStringLiteral("http://127.0.0.1:1/");
    EXPECT_EQ(s.Logon(proxied), result::Ok);
    proxied.useProxy = true;
    EXPECT_GE(s.Logon(proxied), result::NetworkBase);
    // A failed log-on also drops the session the earlier one had set up.
    EXPECT_FALSE(s.IsLoggedOn());

    EXPECT_EQ(s.Logon(params(password)), result::Ok);
    EXPECT_TRUE(s.IsLoggedOn());
    EXPECT_EQ(s.LoadChildren(QStringLiteral("Server"), items), result::Ok);
    EXPECT_TRUE(items.isEmpty());
}

TEST_F(WebDavTest, NestedCollectionsKeepTheirTextsAndNumbers) {
    auto s = loggedOn();
    // The ampersand and angle brackets must be escaped in the XML the client sends (checked at the
    // end), and the ü must survive as non-ASCII text.
    const Properties outer{QStringLiteral("Smith & Sons <2004>"), QStringLiteral("Summary ü"),
                           QStringLiteral("A longer description"), QStringLiteral("alpha beta")};
    Item a, b, twin;
    ASSERT_EQ(s->CreateCollection(0, outer, a), result::Ok);
    // The slash in "Inner/1" stays part of the title, as the listing below shows.
    ASSERT_EQ(s->CreateCollection(a.number, {QStringLiteral("Inner/1"), {}, {}, {}}, b), result::Ok);
    // A title already used makes a second collection, not an error.
    ASSERT_EQ(s->CreateCollection(0, outer, twin), result::Ok);
    EXPECT_NE(twin.number, a.number);

    EXPECT_EQ(a.type, TypeCollection);
    // The handle is "Collection-" followed by the item's number.
    EXPECT_EQ(a.handle, QStringLiteral("Collection-%1").arg(a.number));
    EXPECT_EQ(a.title, outer.title);
    EXPECT_EQ(a.summary, outer.summary);
    EXPECT_EQ(a.description, outer.description);
    EXPECT_EQ(a.keywords, outer.keywords);
    EXPECT_EQ(a.owner, user);

    QList<Item> top, inner;
    // "Server" lists the top level of the session's address: the outer collection and its twin.
    ASSERT_EQ(s->LoadChildren(QStringLiteral("Server"), top), result::Ok);
    ASSERT_EQ(top.size(), 2);
    ASSERT_EQ(s->LoadChildren(a.handle, inner), result::Ok);
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].handle, b.handle);
    EXPECT_EQ(inner[0].title, QStringLiteral("Inner/1"));
    QList<Item> none;
    EXPECT_EQ(s->LoadChildren(b.handle, none), result::Ok);
    EXPECT_TRUE(none.isEmpty());
    // A number no item has is UnknownItem, not an empty listing.
    EXPECT_EQ(s->LoadChildren(QStringLiteral("Collection-999999"), none), result::UnknownItem);

    // Another client on the same map file gives the same numbers.
    WebDavClient again(mapFile);
    ASSERT_EQ(again.Logon(params(password)), result::Ok);
    Item props;
    ASSERT_EQ(again.LoadProps(b.handle, props), result::Ok);
    EXPECT_EQ(props.number, b.number);
    EXPECT_EQ(props.title, QStringLiteral("Inner/1"));

    // What another WebDAV client sees.
    const QString xml = curl({QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"),
                              QStringLiteral("Depth: 1"), address});
    EXPECT_TRUE(xml.contains(QStringLiteral("Smith &amp; Sons &lt;2004&gt;"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("alpha beta")));
    EXPECT_TRUE(xml.contains(QString::fromLatin1(WebDavClient::kNamespace)));
}

TEST_F(WebDavTest, DocumentsGoUpAndDownAreFoundAndDeleted) {
    auto s = loggedOn();
    Item coll;
    ASSERT_EQ(s->CreateCollection(0, {QStringLiteral("Docs"), {}, {}, {}}, coll), result::Ok);

    const QString dir = test::freshDir(QStringLiteral("files"));
    const QString local = dir + QStringLiteral("/report 1.pdf");
    QByteArray content;
    // 70000 bytes is more than 64 KiB, and a cycle of 251 does not line up with power-of-two
    // blocks, so a dropped or repeated block would show in the comparison.
    for (int i = 0; i < 70000; ++i)
        content.append(char(i % 251));
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    Item first, second;
    ASSERT_EQ(s->Upload(coll.number, local,
                        {QStringLiteral("Annual report"), QStringLiteral("Sum"), QStringLiteral("Desc"),
                         QStringLiteral("finance")},
                        first),
              result::Ok);
    // The same file again is a new document under a name of its own.
    ASSERT_EQ(s->Upload(coll.number, local, {QStringLiteral("Copy"), {}, {}, {}}, second), result::Ok);
    EXPECT_EQ(first.type, TypeDocument);
    EXPECT_EQ(first.name, QStringLiteral("report 1.pdf"));
    EXPECT_EQ(second.name, QStringLiteral("report 1.pdf"));
    // The second upload keeps the local name in name, while validatedFileName is the name it got
    // on the server, with " (2)" added.
    EXPECT_EQ(second.validatedFileName, QStringLiteral("report 1 (2).pdf"));
    EXPECT_EQ(first.contentType, QStringLiteral("application/pdf"));
    // The content type comes from the .pdf extension, and size is the byte count of the upload.
    EXPECT_EQ(first.size, content.size());

    QList<Item> items;
    ASSERT_EQ(s->LoadChildren(coll.handle, items), result::Ok);
    EXPECT_EQ(items.size(), 2);
    // A document has no children to load, which is NothingToLoad rather than an empty list.
    EXPECT_EQ(s->LoadChildren(first.handle, items), result::NothingToLoad);

    const QString back = dir + QStringLiteral("/back.pdf");
    ASSERT_EQ(s->Download(first.handle, back), result::Ok);
    QFile in(back);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), content);
    // The file sits under the collection's title "Docs", with the space in its name escaped as
    // %20.
    EXPECT_EQ(curl({address + QStringLiteral("Docs/report%201.pdf")}).toLatin1().size(), content.size());

    const QDate today = QDate::currentDate();
    const auto crit = [](const char* title, const char* keywords, const char* type, std::optional<QDate> from,
                         std::optional<QDate> to) {
        SearchCriteria c;
        c.title = QString::fromLatin1(title);
        c.keywords = QString::fromLatin1(keywords);
        c.contentType = QString::fromLatin1(type);
        c.createdFrom = from;
        c.createdTo = to;
        return c;
    };
    // Title matching ignores case, several criteria must all match, and a creation range ending
    // yesterday finds neither document made today.
    const struct {
        const char* what;
        SearchCriteria c;
        int code;
        int count;
    } cases[] = {
        {"title part, any case", crit("ANNUAL", "", "", {}, {}), result::Ok, 1},
        {"keywords", crit("", "finance", "", {}, {}), result::Ok, 1},
        {"content type", crit("", "", "application/pdf", {}, {}), result::Ok, 2},
        {"created today", crit("", "", "", today, today), result::Ok, 2},
        {"created before", crit("", "", "", {}, today.addDays(-1)), result::NoResults, 0},
        {"two criteria", crit("copy", "finance", "", {}, {}), result::NoResults, 0},
    };
    for (const auto& c : cases) {
        QList<Item> found;
        EXPECT_EQ(s->Search(c.c, found), c.code) << c.what;
        EXPECT_EQ(found.size(), c.count) << c.what;
    }

    // The delete of the second document is started, and curl confirms its file is gone with a 404.
    EXPECT_EQ(s->Delete(second.number).initiate, result::Ok);
    EXPECT_EQ(curl({address + QStringLiteral("Docs/report%201%20(2).pdf")}, true), QStringLiteral("404"));
    // Its number is still accepted, but the server no longer has the file, so the completion
    // carries the 404.
    EXPECT_EQ(s->Delete(second.number).completion, 404);
    // A number the map never gave out fails already at initiation.
    EXPECT_EQ(s->Delete(987654321).initiate, result::UnknownItem);
    // A collection goes with what it holds.
    const DeleteResult gone = s->Delete(coll.number);
    EXPECT_EQ(gone.initiate, result::Ok);
    EXPECT_EQ(gone.completion, result::Ok);
    EXPECT_EQ(s->LoadChildren(QStringLiteral("Server"), items), result::Ok);
    EXPECT_TRUE(items.isEmpty());
    // A failed download leaves the target as it was.
    EXPECT_EQ(s->Download(first.handle, back), 404);
    in.close();
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), content);
}

} // namespace

// Hrefs come from the server: one that leaves the resource asked about is
// dropped, so no later request (with the account's password) goes there.
TEST(Multistatus, KeepsOnlyEntriesInsideTheRequestedResource) {
    // The answer is a multistatus of one response, marked as a collection, for the given href.
    const auto answer = [](const QString& href) {
        return QStringLiteral("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>%1</D:href><D:propstat>"
                              "<D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                              "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>")
            .arg(href)
            .toUtf8();
    };
    // Kept: the resource itself with or without the slash, paths below it, percent-encoded
    // letters, a relative href and an explicit default port. Dropped: the parent, a sibling
    // sharing the prefix, a path that leaves through "..", and another host, scheme or port.
    const QUrl requested(QStringLiteral("http://dav.example/Docs/Contracts/"));
    const struct {
        const char* href;
        bool kept;
    } cases[] = {
        {"/Docs/Contracts/", true},
        {"/Docs/Contracts", true},
        {"/Docs/Contracts/Lease%202004.pdf", true},
        {"/Docs/%43ontracts/Smith%20&amp;%20Sons%20%3c1%3e/", true},
        {"Annex/", true},
        {"http://dav.example:80/Docs/Contracts/a", true},
        {"/Docs/", false},
        {"/Docs/Contracts2/a", false},
        {"/Docs/Contracts/../Other/", false},
        {"http://elsewhere.example/Docs/Contracts/a", false},
        {"https://dav.example/Docs/Contracts/a", false},
        {"http://dav.example:8080/Docs/Contracts/a", false},
    };
    for (const auto& c : cases) {
        const QList<DavEntry> entries = parseMultistatus(answer(QString::fromLatin1(c.href)), requested);
        EXPECT_EQ(entries.size(), c.kept ? 1 : 0) << c.href;
        // A kept entry must also keep its collection flag from the response.
        if (c.kept && !entries.isEmpty()) {
            EXPECT_TRUE(entries.first().collection) << c.href;
        }
    }
}
