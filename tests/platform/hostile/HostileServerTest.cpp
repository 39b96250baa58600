// The WebDAV client against servers of our own on 127.0.0.1 that answer as
// a broken or malicious server would (the IMAP client's are in
// HostileMailTest.cpp). Each answer must end in a clear MirlError (or a
// refusal the caller reports) that names the bound that ended it, with the
// process's memory held to the client's limits. The client's stall time
// and deadline are an hour but where a case sets one: only the bound a case
// tests can end it, however loaded the machine.

#include "platform/base/MirlError.h"
#include "platform/docushare/WebDavClient.h"
#include "platform/webdav/DavClient.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace mirl;
using test::FakeServer;
using test::Peer;

namespace {

constexpr qint64 MB = 1 << 20;

// ---------------------------------------------------------------------------
// WebDAV

QByteArray head(qint64 length, const QByteArray& status = "207 Multi-Status") {
    QByteArray h = "HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nConnection: close\r\n";
    h += length >= 0 ? "Content-Length: " + QByteArray::number(length) + "\r\n" : "Transfer-Encoding: chunked\r\n";
    return h + "\r\n";
}

QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// Answers every request with `answer`.
FakeServer::Script httpServer(std::function<void(Peer&)> answer) {
    return [=](Peer& p) {
        if (!p.readHttpRequest().isEmpty()) answer(p);
    };
}

QUrl base(const FakeServer& server) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(server.port()));
}

QList<webdav::PropName> displayName() {
    return {{QStringLiteral("DAV:"), QStringLiteral("displayname")}};
}

TEST(HostileWebDavServer, EveryAnswerEndsInAClearRefusalWithinLimitsAndDeadline) {
    const QByteArray ten = [] {
        QByteArray all;
        for (int i = 0; i < 10; ++i)
            all += test::davEntry("/dav/doc" + QByteArray::number(i) + ".pdf");
        return test::davMultistatus(all);
    }();
    const struct {
        const char* name;
        std::function<void(Peer&)> answer;
        std::function<void(webdav::DavLimits&)> limit;
        const char* expected;
    } cases[] = {
        {"a display name nested 200,000 deep",
         [](Peer& p) {
             const QByteArray body = test::davMultistatus(test::davEntry(
                 "/dav/x", "<D:displayname>" + QByteArray("<a>").repeated(200000) +
                               QByteArray("</a>").repeated(200000) + "</D:displayname>"));
             p.send(head(body.size()) + body);
         },
         {}, "nested more than 64 levels"},
        {"2 GB announced",
         [](Peer& p) {
             if (p.send(head(2048 * MB))) p.sendRepeated(QByteArray(MB, ' '), 2048 * MB);
         },
         [](webdav::DavLimits& l) { l.maxAnswer = 4 * MB; }, "larger than 4.0 MB"},
        {"an endless listing without a length",
         [](Peer& p) {
             if (!p.send(head(-1) + chunk("<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"))) return;
             const QByteArray many = chunk(test::davEntry("/dav/doc.pdf").repeated(4000));
             for (int i = 0; i < 100000 && p.send(many); ++i) {
             }
         },
         [](webdav::DavLimits& l) { l.maxAnswer = 16 * MB; }, "larger than 16.0 MB"},
        {"more entries than allowed",
         [](Peer& p) {
             const QByteArray body = test::davMultistatus(test::davEntry("/dav/doc.pdf").repeated(5000));
             p.send(head(body.size()) + body);
         },
         [](webdav::DavLimits& l) { l.maxEntries = 1000; }, "more than 1000 entries"},
        {"cut off half way",
         [&](Peer& p) { p.send(head(ten.size()) + ten.left(ten.indexOf("doc5"))); }, {}, "cut off"},
        {"cut off between chunks",
         [&](Peer& p) { p.send(head(-1) + chunk(ten.left(ten.indexOf("doc5")))); }, {}, "cut off"},
        {"one byte at a time",
         [](Peer& p) {
             if (!p.send(head(100000) + "<?xml version=\"1.0\"?>")) return;
             while (p.wait(20) && p.send(" ")) {
             }
         },
         [](webdav::DavLimits& l) { l.deadlineMs = 1000; }, "did not finish its answer within 1 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(httpServer(c.answer));
        webdav::DavClient dav;
        dav.setTimeout(test::kAnHourMs);
        webdav::DavLimits limits;
        limits.deadlineMs = test::kAnHourMs;
        if (c.limit) c.limit(limits);
        dav.setLimits(limits);
        QList<webdav::DavEntry> entries;
        QElapsedTimer t;
        t.start();
        const webdav::DavClient::Answer a = dav.propfind(base(server), "1", displayName(), entries);
        EXPECT_FALSE(a.ok());
        EXPECT_TRUE(a.failure.contains(QLatin1String(c.expected))) << a.failure.toStdString();
        EXPECT_TRUE(entries.isEmpty());
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 200 * MB); }
        std::printf("[ peak     ] %s: %.1f s, memory grew %.1f MB at most\n", c.name, t.elapsed() / 1000.0,
                    double(server.peakRssGrowth()) / MB);
    }
}

// An href that climbs out of the collection through an encoded "/" is no
// entry of it, so no later request (with the password) goes there.
TEST(HostileWebDavServer, AnEncodedClimbOutOfTheCollectionIsDropped) {
    FakeServer server(httpServer([](Peer& p) {
        const QByteArray body = test::davMultistatus(test::davEntry("/dav/") + test::davEntry("/dav/a.pdf") + test::davEntry("/dav/..%2Fsecret/x") +
                                            test::davEntry("/dav/sub/..%2f..%2F..%2Fetc/") + test::davEntry("/dav/b%2Fc.pdf"));
        p.send(head(body.size()) + body);
    }));
    webdav::DavClient dav;
    QList<webdav::DavEntry> entries;
    ASSERT_TRUE(dav.propfind(base(server), "1", displayName(), entries).ok());
    QStringList paths;
    for (const webdav::DavEntry& e : entries)
        paths << e.url.path(QUrl::FullyEncoded);
    EXPECT_EQ(paths, (QStringList{"/dav/", "/dav/a.pdf", "/dav/b%2Fc.pdf"}));
}

// A download goes to its file as it arrives: a big one leaves memory
// alone, and one cut off before its announced length is no document.
TEST(HostileWebDavServer, DownloadsStreamToTheirFileAndACutOffOneIsNone) {
    const QString dir = test::freshDir(QStringLiteral("dav"));
    {
        FakeServer server(httpServer([](Peer& p) {
            if (p.send(head(256 * MB, "200 OK"))) p.sendRepeated(QByteArray(MB, 'z'), 256 * MB);
        }));
        webdav::DavClient dav;
        QSaveFile out(dir + QStringLiteral("/big.bin"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const auto a = dav.send("GET", base(server).resolved(QUrl(QStringLiteral("big.bin"))), {}, {}, nullptr, &out);
        ASSERT_TRUE(a.ok()) << a.failure.toStdString();
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(QFileInfo(dir + QStringLiteral("/big.bin")).size(), 256 * MB);
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 64 * MB); }
    }
    {
        FakeServer server(httpServer([](Peer& p) {
            if (p.send(head(10 * MB, "200 OK"))) p.sendRepeated(QByteArray(MB, 'z'), 4 * MB);
        }));
        webdav::DavClient dav;
        QSaveFile out(dir + QStringLiteral("/cut.bin"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const auto a = dav.send("GET", base(server).resolved(QUrl(QStringLiteral("cut.bin"))), {}, {}, nullptr, &out);
        EXPECT_FALSE(a.ok());
        EXPECT_TRUE(a.failure.contains(QLatin1String("cut off"))) << a.failure.toStdString();
    }
}

// The document-server client reports a refused answer as a network failure
// and logs nothing on.
TEST(HostileWebDavServer, TheDocumentServerClientRefusesACutOffLogon) {
    FakeServer server(httpServer([](Peer& p) {
        const QByteArray body = test::davMultistatus(test::davEntry("/dav/", "<D:resourcetype><D:collection/></D:resourcetype>"));
        p.send(head(body.size() + 100) + body);
    }));
    docushare::WebDavClient ds(test::freshDir(QStringLiteral("map")) + QStringLiteral("/items.db"));
    docushare::LogonParams params;
    params.address = base(server).toString();
    params.userName = QStringLiteral("u");
    params.password = QStringLiteral("p");
    EXPECT_EQ(ds.Logon(params), docushare::result::NetworkBase + int(webdav::err::BadAnswer));
    EXPECT_FALSE(ds.IsLoggedOn());
}

} // namespace
