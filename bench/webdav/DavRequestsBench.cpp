// 200 small WebDAV requests against the local Apache server of
// scripts/test.d/webdav.sh (MIRL_TEST_DAV, MIRL_TEST_DAV_USER,
// MIRL_TEST_DAV_PASSWORD): 100 PROPFINDs of a 1 KB document and 100 GETs of
// it, one after the other, as the document windows send them. What a
// request costs besides the server's own work is the connection: a client
// that keeps it open pays one handshake for the lot.
//
//   source scripts/lib.sh; source scripts/test.d/webdav.sh
//   build/bench/webdav/bench_dav_requests
//   eval "$DAV_STOP"

#include "bench/support/BenchMain.h"
#include "bench/support/BenchUsage.h"
#include "platform/webdav/DavClient.h"

#include <QCoreApplication>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace mirl;

namespace {

constexpr int kRequests = 200;

QUrl g_doc;

void login(webdav::DavClient& dav) {
    dav.setCredentials(qEnvironmentVariable("MIRL_TEST_DAV_USER"), qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD"));
}

void BM_SmallRequests(benchmark::State& state) {
    for (auto _ : state) {
        bench::RunUsage usage;
        usage.start();
        webdav::DavClient dav;
        login(dav);
        qint64 bytes = 0;
        for (int i = 0; i < kRequests / 2; ++i) {
            QList<webdav::DavEntry> entries;
            const auto p = dav.propfind(g_doc, "0", {{QStringLiteral("DAV:"), QStringLiteral("getcontentlength")}},
                                        entries);
            const auto g = dav.send("GET", g_doc);
            if (!p.ok() || entries.size() != 1 || !g.ok()) {
                state.SkipWithError("a request failed");
                return;
            }
            bytes += g.body.size();
        }
        usage.stop(state);
        if (bytes != qint64(kRequests / 2) * 1024) state.SkipWithError("the documents did not arrive whole");
    }
}

} // namespace

int main(int argc, char** argv) {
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
    const auto put = dav.send("PUT", g_doc, QByteArray(1024, 'b'));
    if (!put.ok()) {
        fprintf(stderr, "the document could not be stored: %d %s\n", put.status, qPrintable(put.failure));
        return 1;
    }
    benchmark::RegisterBenchmark("Dav/200SmallRequests", BM_SmallRequests)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    dav.send("DELETE", g_doc);
    return 0;
}
