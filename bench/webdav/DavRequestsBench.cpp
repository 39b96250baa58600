// 200 small WebDAV requests against the local Apache server of
// scripts/test.d/webdav.sh (MIRL_TEST_DAV, MIRL_TEST_DAV_USER,
// MIRL_TEST_DAV_PASSWORD): 100 PROPFINDs of a 1 KB document and 100 GETs of
// it, one after the other, as the document windows send them. What a
// request costs besides the server's own work is the connection: a client
// that keeps it open pays one handshake for the lot. Every answer is
// checked (not timed): each PROPFIND gives the document's length, each GET
// its bytes.
//
//   build/bench/webdav/bench_dav_requests
//
// Without MIRL_TEST_DAV it starts a server of its own through bench/dav.sh.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchUsage.h"
#include "bench/support/ServedBench.h"
#include "platform/webdav/DavClient.h"

#include <QCoreApplication>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace mirl;

namespace {

constexpr int kRequests = 200;

QUrl g_doc;

// The document: 1 KB in which every byte's place shows, so a wrong byte,
// one missing or two swapped fail the check.
const QByteArray& documentBytes() {
    static const QByteArray bytes = [] {
        QByteArray b(1024, Qt::Uninitialized);
        for (int i = 0; i < b.size(); ++i)
            b[i] = char((i * 131 + i / 256) & 0xff);
        return b;
    }();
    return bytes;
}

void login(webdav::DavClient& dav) {
    dav.setCredentials(qEnvironmentVariable("MIRL_TEST_DAV_USER"), qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD"));
}

void BM_SmallRequests(benchmark::State& state) {
    for (auto _ : state) {
        bench::RunUsage usage;
        usage.start();
        webdav::DavClient dav;
        login(dav);
        QList<webdav::DavClient::Answer> got;
        QList<QList<webdav::DavEntry>> found;
        for (int i = 0; i < kRequests / 2; ++i) {
            QList<webdav::DavEntry> entries;
            const auto p = dav.propfind(
                g_doc, "0", {{QStringLiteral("DAV:"), QStringLiteral("getcontentlength")}}, entries);
            auto g = dav.send("GET", g_doc);
            if (!p.ok() || !g.ok()) {
                state.SkipWithError("a request failed");
                return;
            }
            got << std::move(g);
            found << std::move(entries);
        }
        usage.stop(state);
        // Every answer: the document's length for its one entry, and its bytes.
        const QString length = webdav::davKey(QStringLiteral("DAV:"), QStringLiteral("getcontentlength"));
        for (int i = 0; i < got.size(); ++i) {
            if (found[i].size() != 1 || found[i][0].props.value(length) != QLatin1String("1024")) {
                state.SkipWithError(
                    ("PROPFIND " + std::to_string(i + 1) + " does not give the document's length").c_str());
                return;
            }
            if (got[i].body != documentBytes()) {
                state.SkipWithError(
                    ("GET " + std::to_string(i + 1) + " did not bring the document's bytes").c_str());
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    bench::serveUnlessNamed("MIRL_TEST_DAV", "bench/dav.sh", argc, argv);
    bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    const QString root = qEnvironmentVariable("MIRL_TEST_DAV");
    if (root.isEmpty()) {
        fprintf(stderr, "MIRL_TEST_DAV is not set: source scripts/test.d/webdav.sh first\n");
        return 2;
    }
    g_doc = QUrl(root + QStringLiteral("bench-small.bin"));
    webdav::DavClient dav;
    login(dav);
    const auto put = dav.send("PUT", g_doc, documentBytes());
    if (!put.ok()) {
        fprintf(stderr, "the document could not be stored: %d %s\n", put.status, qPrintable(put.failure));
        return 1;
    }
    benchmark::RegisterBenchmark("Dav/200SmallRequests", BM_SmallRequests)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    const int code = bench::run();
    dav.send("DELETE", g_doc);
    return code;
}
