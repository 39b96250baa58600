// The WebDAV clients' HTTP layer against servers of our own on 127.0.0.1:
// answers no client may trust are refused, redirects are not followed,
// connections are kept and used again, a proxy is used when asked for, and
// downloads stay within the size the server announced and the disk's free
// space, leaving no file behind when refused. Each case is bounded in the
// process's memory (the peak each reached is printed) and ends by the bound
// it tests, which its failure names: the client's stall time and deadline
// are an hour wherever a case does not test them, so no case depends on the
// machine's speed.

#include "platform/base/PeerAction.h"
#include "platform/docushare/WebDavClient.h"
#include "platform/webdav/DavClient.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIODevice>
#include <QStorageInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace mirl;
using test::FakeServer;
using test::Peer;

namespace {

constexpr qint64 MB = 1 << 20;

QByteArray answer(const QByteArray& status, const QByteArray& body, const QByteArray& extra = {}) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra +
           "\r\n" + body;
}

QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

QUrl base(const FakeServer& server) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(server.port()));
}

// A document server that keeps its connections: every request on a
// connection is answered by `answer` (verb, request head), until the client
// hangs up or `answer` returns false. Counts connections and requests.
struct KeptServer {
    std::atomic<int> connections{0}, requests{0};
    std::function<bool(Peer&, const QByteArray&)> reply;
    FakeServer server{[this](Peer& p) {
        ++connections;
        while (true) {
            const QByteArray head = p.readHttpRequest();
            if (head.isEmpty()) return;
            ++requests;
            if (!reply(p, head)) return;
        }
    }};
    explicit KeptServer(std::function<bool(Peer&, const QByteArray&)> r) : reply(std::move(r)) {}
};

docushare::LogonParams logon(const QString& address) {
    docushare::LogonParams params;
    params.address = address;
    params.userName = QStringLiteral("u");
    params.password = QStringLiteral("p");
    return params;
}

// Logs on to `server` and lists the items of its root; none when either fails.
QList<docushare::Item> rootItems(docushare::WebDavClient& ds, const FakeServer& server) {
    QList<docushare::Item> items;
    if (ds.Logon(logon(base(server).toString())) != docushare::result::Ok ||
        ds.LoadChildren(QStringLiteral("Server"), items) != docushare::result::Ok)
        items.clear();
    return items;
}

// `dav` with `limits`, its stall time and deadline an hour: a bound no case
// comes near unless it tests it.
void unhurried(webdav::DavClient& dav, webdav::DavLimits limits = {}) {
    dav.setTimeout(test::kAnHourMs);
    limits.deadlineMs = test::kAnHourMs;
    dav.setLimits(limits);
}

void report(const char* what, const FakeServer& server) {
    std::printf("[ peak     ] %s: memory grew %.1f MB at most\n", what, double(server.peakRssGrowth()) / MB);
}

TEST(HostileHttpServer, AnswersNoClientMayTrustAreRefused) {
    const QByteArray xml = test::davMultistatus(test::davEntry("/dav/", "<D:displayname>x</D:displayname>"));
    const struct {
        const char* name;
        QByteArray wire;
        const char* expected;
    } cases[] = {
        {"two different lengths",
         "HTTP/1.1 207 Multi-Status\r\nContent-Length: 5\r\nContent-Length: " + QByteArray::number(xml.size()) +
             "\r\n\r\n" + xml,
         "two different lengths"},
        {"a list of two lengths",
         "HTTP/1.1 207 Multi-Status\r\nContent-Length: 5, " + QByteArray::number(xml.size()) + "\r\n\r\n" + xml,
         "two different lengths"},
        {"a length beside chunks",
         "HTTP/1.1 207 Multi-Status\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(xml) +
             "0\r\n\r\n",
         "both a length and a transfer coding"},
        {"a signed length", "HTTP/1.1 207 Multi-Status\r\nContent-Length: +5\r\n\r\n<a/>", "bad length"},
        {"no status line", "207 Multi-Status\r\nContent-Length: 4\r\n\r\n<a/>", "no HTTP answer"},
        {"letters for a status", "HTTP/1.1 2O7 Multi-Status\r\nContent-Length: 4\r\n\r\n<a/>", "no HTTP answer"},
        {"a four-digit status", "HTTP/1.1 2070 Multi-Status\r\nContent-Length: 4\r\n\r\n<a/>", "no HTTP answer"},
        {"an endless head",
         "HTTP/1.1 207 Multi-Status\r\n" + QByteArray("X-Filler: " + QByteArray(1000, 'f') + "\r\n").repeated(2000),
         "oversized headers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server([&](Peer& p) {
            if (!p.readHttpRequest().isEmpty()) p.send(c.wire);
        });
        webdav::DavClient dav;
        unhurried(dav);
        QList<webdav::DavEntry> entries;
        const auto a = dav.propfind(base(server), "0", {{QStringLiteral("DAV:"), QStringLiteral("displayname")}},
                                    entries);
        EXPECT_FALSE(a.ok());
        EXPECT_TRUE(a.failure.contains(QLatin1String(c.expected))) << a.failure.toStdString();
        EXPECT_TRUE(entries.isEmpty());
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 64 * MB); }
        report(c.name, server);
    }
}

// A server that is there says why an exchange with it failed: a header line
// past what libcurl takes, and an answer that does not come within the stall
// time, are no server out of reach.
TEST(HostileHttpServer, FailuresOfAServerThatIsThereNameTheirCause) {
    const struct {
        const char* name;
        std::function<void(Peer&)> answer;
        int stallMs;
        int networkError;
        const char* expected;
    } cases[] = {
        {"a header line of 200 MB",
         [](Peer& p) {
             if (p.send("HTTP/1.1 207 Multi-Status\r\nX-Filler: "))
                 p.sendRepeated(QByteArray(MB, 'f'), 200 * MB);
         },
         test::kAnHourMs, 399, "The server's answer has an oversized header line."},
        {"no answer within the stall time",
         [](Peer& p) {
             while (p.wait(100)) {
             }
         },
         1000, 4, "The server did not answer within 1 seconds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server([&](Peer& p) {
            if (!p.readHttpRequest().isEmpty()) c.answer(p);
        });
        webdav::DavClient dav;
        unhurried(dav);
        dav.setTimeout(c.stallMs);
        QList<webdav::DavEntry> entries;
        const auto a = dav.propfind(base(server), "0",
                                    {{QStringLiteral("DAV:"), QStringLiteral("displayname")}}, entries);
        EXPECT_FALSE(a.ok());
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.networkError, c.networkError);
        EXPECT_EQ(a.failure, QLatin1String(c.expected));
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 64 * MB); }
        report(c.name, server);
    }
}

// A redirect is an answer, not an address to follow: the credentials stay
// with the server they were typed for. Only http and https are spoken.
TEST(HostileHttpServer, RedirectsAreNotFollowedAndOtherSchemesNotSpoken) {
    KeptServer elsewhere([](Peer& p, const QByteArray&) { return p.send(answer("200 OK", "secret")); });
    KeptServer server([&](Peer& p, const QByteArray&) {
        return p.send(answer("302 Found", {}, "Location: " + base(elsewhere.server).toEncoded() + "x\r\n"));
    });
    webdav::DavClient dav;
    dav.setCredentials(QStringLiteral("ann"), QStringLiteral("pw"));
    const auto a = dav.send("GET", base(server.server).resolved(QUrl(QStringLiteral("doc.pdf"))));
    EXPECT_EQ(a.status, 302);
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(elsewhere.connections, 0);

    for (const char* url : {"ftp://127.0.0.1/dav/", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
        const auto refused = dav.send("GET", QUrl(QString::fromLatin1(url)));
        EXPECT_EQ(refused.status, 0) << url;
        EXPECT_NE(refused.networkError, 0) << url;
    }
}

// One session keeps its connection: a run of requests opens it once.
TEST(HostileHttpServer, ARunOfRequestsUsesOneConnection) {
    const QByteArray xml =
        test::davMultistatus(test::davEntry("/dav/", "<D:resourcetype><D:collection/></D:resourcetype>") +
                    test::davEntry("/dav/a.pdf", "<D:getcontentlength>3</D:getcontentlength>"));
    KeptServer server([&](Peer& p, const QByteArray& head) {
        return p.send(head.startsWith("PROPFIND") ? answer("207 Multi-Status", xml) : answer("200 OK", "abc"));
    });
    docushare::WebDavClient ds(test::freshDir(QStringLiteral("kept")) + QStringLiteral("/items.db"));
    const QList<docushare::Item> items = rootItems(ds, server.server);
    ASSERT_EQ(items.size(), 1);
    const QString file = test::freshDir(QStringLiteral("kept-files")) + QStringLiteral("/a.pdf");
    ASSERT_EQ(ds.Download(items[0].handle, file), docushare::result::Ok) << ds.lastError().toStdString();
    EXPECT_EQ(QFileInfo(file).size(), 3);
    EXPECT_EQ(server.requests, 4); // log-on, listing, the download's size and its body
    EXPECT_EQ(server.connections, 1);
}

// "Use Proxy" with a host and port sends every request through that proxy.
TEST(HostileHttpServer, TheProxyOfTheLogOnCarriesTheRequests) {
    std::atomic<int> proxied{0};
    QByteArray firstLine;
    FakeServer proxy([&](Peer& p) {
        while (true) {
            const QByteArray head = p.readHttpRequest();
            if (head.isEmpty()) return;
            if (proxied++ == 0) firstLine = head.left(head.indexOf("\r\n"));
            const QByteArray xml = test::davMultistatus(test::davEntry("/dav/", "<D:resourcetype><D:collection/></D:resourcetype>"));
            if (!p.send(answer("207 Multi-Status", xml))) return;
        }
    });
    docushare::WebDavClient ds(test::freshDir(QStringLiteral("proxy")) + QStringLiteral("/items.db"));
    docushare::LogonParams params = logon(QStringLiteral("http://127.0.0.1:9/dav/")); // nothing listens there
    params.useProxy = true;
    params.proxyAddress = QStringLiteral("http://127.0.0.1:%1/").arg(proxy.port());
    ASSERT_EQ(ds.Logon(params), docushare::result::Ok) << ds.lastError().toStdString();
    EXPECT_EQ(proxied, 1);
    EXPECT_EQ(firstLine, QByteArray("PROPFIND http://127.0.0.1:9/dav/ HTTP/1.1"));
}

// A download is held to the size the server announced for the document and
// to the free space of its disk; a refused one leaves no file.
TEST(HostileHttpServer, DownloadsStayWithinTheAnnouncedSizeAndTheFreeSpace) {
    const auto listing = [](qint64 size) {
        const QByteArray inner = size < 0 ? QByteArray("<D:displayname>d</D:displayname>")
                                          : "<D:getcontentlength>" + QByteArray::number(size) + "</D:getcontentlength>";
        return answer("207 Multi-Status", test::davMultistatus(test::davEntry("/dav/doc.bin", inner)));
    };
    const auto endless = [](Peer& p) {
        if (!p.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return false;
        p.sendRepeated(chunk(QByteArray(MB, 'z')), 2048 * MB);
        return false;
    };
    const QString dir = test::freshDir(QStringLiteral("downloads"));
    // A margin no disk here can leave, whatever else the machine writes meanwhile.
    const qint64 beyond = QStorageInfo(dir).bytesTotal() + 1024 * MB;
    const struct {
        const char* name;
        qint64 announced;                                   // in the PROPFIND answer; -1 none
        std::function<bool(Peer&)> body;                    // the GET's answer
        qint64 margin;                                      // free space a download must leave
        const char* expected;
    } cases[] = {
        {"endless chunks for a document of 1000 bytes", 1000, endless, 0, "announced as 1000 bytes"},
        {"a length past the announced size", 1000,
         [](Peer& p) {
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n");
             return false;
         },
         0,
         "5000000 bytes for a document it announced as 1000"},
        {"a document larger than the room on the disk", 10 * MB,
         [](Peer& p) { return p.send(answer("200 OK", QByteArray(10 * MB, 'z'))); }, beyond, "would leave less than"},
        {"endless chunks of unannounced size", -1, endless, beyond, "would leave less than"},
        {"fewer bytes than announced", 10,
         [](Peer& p) { return p.send(answer("200 OK", "12345")); }, 0, "arrived with 5 of its 10 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeptServer server([&](Peer& p, const QByteArray& head) {
            return head.startsWith("PROPFIND") ? p.send(listing(c.announced)) : c.body(p);
        });
        webdav::DavClient dav;
        webdav::DavLimits limits;
        limits.freeSpaceMargin = c.margin;
        unhurried(dav, limits);
        const QString target = dir + QStringLiteral("/doc.bin");
        const auto a = dav.download(base(server.server).resolved(QUrl(QStringLiteral("doc.bin"))), target);
        EXPECT_FALSE(a.ok());
        EXPECT_TRUE(a.failure.contains(QLatin1String(c.expected))) << a.failure.toStdString();
        EXPECT_TRUE(QDir(dir).isEmpty()) << QDir(dir).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        if (test::kMemoryMeasured) { EXPECT_LT(server.server.peakRssGrowth(), 64 * MB); }
        report(c.name, server.server);
    }
}

// The document windows are told why a download failed.
TEST(HostileHttpServer, TheDocumentServerSaysWhyADownloadWasRefused) {
    const QByteArray collection = test::davMultistatus(
        test::davEntry("/dav/", "<D:resourcetype><D:collection/></D:resourcetype>") +
        test::davEntry("/dav/doc.bin", "<D:getcontentlength>4</D:getcontentlength>"));
    KeptServer server([&](Peer& p, const QByteArray& head) {
        if (head.startsWith("PROPFIND")) return p.send(answer("207 Multi-Status", collection));
        return p.send(answer("200 OK", QByteArray(64, 'z')));
    });
    const QString dir = test::freshDir(QStringLiteral("ds-download"));
    docushare::WebDavClient ds(dir + QStringLiteral("/items.db"));
    const QList<docushare::Item> items = rootItems(ds, server.server);
    ASSERT_EQ(items.size(), 1);
    const QString file = dir + QStringLiteral("/got.bin");
    EXPECT_EQ(ds.Download(items[0].handle, file), docushare::result::NetworkBase + int(webdav::err::BadAnswer));
    EXPECT_EQ(ds.lastError(), QStringLiteral("The server sends 64 bytes for a document it announced as 4 bytes."));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A server whose certificate does not verify gets no request (and no
// password): the refusal says so at once (the stall time and deadline are
// an hour), with libcurl's reason, and reads apart from a server that is
// not there at all.
TEST(HostileHttpServer, ACertificateThatDoesNotVerifyIsRefusedWithItsReason) {
    std::atomic<int> handshakes{0};
    FakeServer server([&](Peer& p) {
        if (p.startTls()) ++handshakes;
    });
    const QUrl https(QStringLiteral("https://127.0.0.1:%1/dav/").arg(server.port()));
    webdav::DavClient dav;
    unhurried(dav);
    QList<webdav::DavEntry> entries;
    const auto a = dav.propfind(https, "0", {{QStringLiteral("DAV:"), QStringLiteral("displayname")}}, entries);
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.networkError, 6);
    EXPECT_TRUE(a.failure.startsWith(QLatin1String("The server's certificate is not trusted (")))
        << a.failure.toStdString();
    EXPECT_TRUE(a.failure.contains(QLatin1String("SSL certificate problem"))) << a.failure.toStdString();
    EXPECT_EQ(handshakes, 0);

    // The document server's log-on keeps the reason for its window.
    docushare::WebDavClient ds(test::freshDir(QStringLiteral("tls")) + QStringLiteral("/items.db"));
    EXPECT_EQ(ds.Logon(logon(https.toString())), docushare::result::NetworkBase + 6);
    EXPECT_EQ(ds.lastError(), a.failure);
    // Nothing listens on port 9: the server is not there, which reads otherwise.
    EXPECT_EQ(ds.Logon(logon(QStringLiteral("https://127.0.0.1:9/dav/"))), docushare::result::NetworkBase + 1);
    EXPECT_TRUE(ds.lastError().startsWith(QLatin1String("The server cannot be reached ("))) << ds.lastError().toStdString();
    if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 64 * MB); }
    report("a certificate that does not verify", server);
}

// Counts what a transfer writes to it, and closes the transfer's window (it
// cancels the action) once `enough` bytes are in. That happens on the
// client's own thread, so the cancel comes after those bytes however the
// threads are scheduled.
class ClosingSink final : public QIODevice {
public:
    ClosingSink(PeerAction& action, qint64 enough) : action_(action), enough_(enough) { open(WriteOnly); }
    qint64 taken = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        taken += size;
        if (taken >= enough_) action_.cancel();
        return size;
    }

private:
    PeerAction& action_;
    qint64 enough_;
};

// A transfer cut short from outside (its window closed) ends at once and is
// a failure, never the part that came as a whole answer: a download leaves
// no file. The server sends 10 bytes of 1,000 and then waits as long as the
// client's stall time and deadline, an hour: only the cancel can end the
// transfer. The caller waits without an event loop: no timer of the program
// runs inside the wait.
TEST(HostileHttpServer, ACancelledTransferEndsAtOnceAsAFailureAndRunsNoTimer) {
    const QString dir = test::freshDir(QStringLiteral("cancelled"));
    for (const bool download : {false, true}) {
        const char* name = download ? "a download closed from another thread as it waits"
                                    : "a transfer closed once its first 10 bytes are in";
        SCOPED_TRACE(name);
        std::promise<void> started;
        std::promise<bool> hungUp; // whether the client hung up (rather than the server ending the wait)
        KeptServer server([&](Peer& p, const QByteArray& head) {
            if (head.startsWith("PROPFIND"))
                return p.send(answer("207 Multi-Status",
                                     test::davMultistatus(test::davEntry(
                                         "/dav/doc.bin", "<D:getcontentlength>1000</D:getcontentlength>"))));
            if (!p.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(10, 'z'))) return false;
            started.set_value();
            hungUp.set_value(!p.wait(test::kAnHourMs));
            return false;
        });
        webdav::DavClient dav;
        unhurried(dav);
        const QUrl url = base(server.server).resolved(QUrl(QStringLiteral("doc.bin")));
        PeerAction action;
        ClosingSink sink(action, 10);
        std::thread closer;
        if (download)
            closer = std::thread([&] {
                started.get_future().wait();
                action.cancel();
            });
        bool timerRan = false;
        QTimer::singleShot(0, [&] { timerRan = true; });
        QElapsedTimer t;
        t.start();
        webdav::DavClient::Answer a;
        {
            const PeerAction::Scope scope(action);
            a = download ? dav.download(url, dir + QStringLiteral("/doc.bin"))
                         : dav.send("GET", url, {}, {}, nullptr, &sink);
        }
        if (closer.joinable()) closer.join();
        EXPECT_FALSE(a.ok());
        EXPECT_EQ(a.networkError, 5);
        // From the other thread the cancel may come before the 10 bytes are read.
        if (download)
            EXPECT_TRUE(a.failure.startsWith(QLatin1String("The transfer was cancelled after "))) << a.failure.toStdString();
        else
            EXPECT_EQ(a.failure, QStringLiteral("The transfer was cancelled after 10 bytes."));
        EXPECT_TRUE(a.body.isEmpty());
        EXPECT_TRUE(QDir(dir).isEmpty());
        EXPECT_FALSE(timerRan);
        QCoreApplication::processEvents();
        EXPECT_TRUE(timerRan);
        // The connection goes with it. (The wait only guards against a hang:
        // the client hangs up as the transfer ends.)
        std::future<bool> gone = hungUp.get_future();
        ASSERT_EQ(gone.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(gone.get());
        std::printf("[ peak     ] %s: \"%s\" after %.1f s\n", name, a.failure.toUtf8().constData(),
                    t.elapsed() / 1000.0);
    }
}

} // namespace
