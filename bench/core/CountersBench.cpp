// Many stations drawing from the site's two counters at once: N station
// processes (16 by default), each with its own connection to one PostgreSQL
// database, reserve page numbers and Bates numbers in turn, as the scanning
// and indexing stations do. Each reservation is timed on the station; the
// run reports the median and the 99th percentile of each counter's
// reservations, and checks every number: the blocks handed out cover
// 0.. (pages) and 1.. (Bates) once each, with no number twice and none
// lost, and the stored counters end at the totals.
//
//   bench/durable-pg.sh build/bench/core/bench_counters [--stations 16]
//       [--reservations 200] [--rounds 5]
//
// MIRL_TEST_PG names the server; it must keep the durable settings (a
// commit waits for its flush, as on a site's server). Unset, the program
// starts its own through bench/durable-pg.sh. Exits 1 when a check
// fails. `bench_counters station CONNECTION ID COUNT` is one station.

#include "bench/support/BenchDatabase.h"
#include "bench/support/ServedBench.h"
#include "core/store/Bates.h"
#include "core/store/Counters.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Schema.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace mirl;

namespace {

struct Block {
    qint64 first = 0, last = 0;
};

// One station: waits for "go" on its input, then alternates the two
// counters `count` times each, printing "P|B first last microseconds".
int station(const QString& connection, int id, int count) {
    db::Connection c;
    c.open(connection);
    QTextStream in(stdin);
    if (in.readLine() != QLatin1String("go")) return 2;
    using clock = std::chrono::steady_clock;
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const int pages = 1 + (i + id) % 4;
        auto t0 = clock::now();
        const qint64 first = core::reserveSeq(c, pages);
        auto t1 = clock::now();
        out += QByteArrayLiteral("P ") + QByteArray::number(first) + ' ' + QByteArray::number(first + pages - 1) +
               ' ' + QByteArray::number(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()) +
               '\n';
        t0 = clock::now();
        const core::BatesReservation r = core::reserveBatesNumbers(c, 1 + (i * 7 + id) % 5);
        t1 = clock::now();
        out += QByteArrayLiteral("B ") + QByteArray::number(r.first) + ' ' + QByteArray::number(r.last) + ' ' +
               QByteArray::number(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()) + '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

// "" when `blocks` cover from .. from + n - 1 once each, else what is wrong.
std::string coverage(std::vector<Block> blocks, qint64 from, qint64* next) {
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.first < b.first; });
    *next = from;
    for (const Block& b : blocks) {
        if (b.last < b.first) return "an empty block at " + std::to_string(b.first);
        if (b.first < *next) return "number " + std::to_string(b.first) + " handed out twice";
        if (b.first > *next) return "numbers " + std::to_string(*next) + ".." + std::to_string(b.first - 1) + " lost";
        *next = b.last + 1;
    }
    return {};
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

struct Round {
    double pageMedian, pageP99, batesMedian, batesP99, load;
};

Round runRound(bench::BenchDatabase& b, const QString& connection, int stations, int count) {
    b.conn().exec(QStringLiteral("UPDATE tblSeq SET NextNum = 0"));
    b.conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '0'"));
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < stations; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("station"), connection, QString::number(i), QString::number(count)});
        if (!p->waitForStarted()) throw std::runtime_error("a station did not start");
        procs.push_back(std::move(p));
    }
    double load0 = 0, load1 = 0;
    ::getloadavg(&load0, 1);
    // Every station has connected before any starts: the lines go out together.
    for (auto& p : procs)
        p->write("go\n");
    std::vector<Block> pages, bates;
    std::vector<double> pageUs, batesUs;
    for (auto& p : procs) {
        p->closeWriteChannel();
        if (!p->waitForFinished(600000) || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            throw std::runtime_error("a station failed");
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        int taken = 0;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 4) continue;
            const Block blk{f[1].toLongLong(), f[2].toLongLong()};
            (f[0] == "P" ? pages : bates).push_back(blk);
            (f[0] == "P" ? pageUs : batesUs).push_back(f[3].toDouble());
            ++taken;
        }
        if (taken != 2 * count) throw std::runtime_error("a station reported " + std::to_string(taken) + " reservations");
    }
    ::getloadavg(&load1, 1);
    qint64 nextPage = 0, nextBates = 0;
    std::string wrong = coverage(pages, 0, &nextPage);
    if (wrong.empty()) wrong = coverage(bates, 1, &nextBates);
    if (!wrong.empty()) throw std::runtime_error(wrong);
    const qint64 storedPage = b.conn().scalar(QStringLiteral("SELECT NextNum FROM tblSeq")).toLongLong();
    const qint64 storedBates = b.conn().scalar(QStringLiteral("SELECT batesnumber FROM tblBates")).toLongLong();
    if (storedPage != nextPage || storedBates != nextBates - 1)
        throw std::runtime_error("the stored counters (" + std::to_string(storedPage) + ", " +
                                 std::to_string(storedBates) + ") are not the numbers handed out");
    return {percentile(pageUs, 0.5) / 1e3, percentile(pageUs, 0.99) / 1e3, percentile(batesUs, 0.5) / 1e3,
            percentile(batesUs, 0.99) / 1e3, (load0 + load1) / 2};
}

int intOption(const QStringList& args, const QString& name, int fallback) {
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "station") != 0) bench::serveUnlessNamed("MIRL_TEST_PG", "bench/durable-pg.sh", argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.value(1) == QLatin1String("station") && args.size() == 5)
            return station(args[2], args[3].toInt(), args[4].toInt());
        const int stations = intOption(args, QStringLiteral("--stations"), 16);
        const int count = intOption(args, QStringLiteral("--reservations"), 200);
        const int rounds = intOption(args, QStringLiteral("--rounds"), 5);
        const QString server = qEnvironmentVariable("MIRL_TEST_PG");
        if (server.isEmpty()) throw std::runtime_error("MIRL_TEST_PG names no server (see bench/durable-pg.sh)");
        bench::BenchPrompt quiet;
        ui::setPromptService(&quiet);
        auto b = bench::makePostgres<bench::BenchDatabase>(server);
        const QString connection =
            db::ConnectionString(server).withValue(QStringLiteral("Database"), b->pgDatabase);
        std::printf("%d stations, %d page and %d Bates reservations each, per round\n", stations, count, count);
        std::printf("round  page median ms  page p99 ms  Bates median ms  Bates p99 ms  Bates/page p99  load\n");
        std::vector<double> ratios;
        for (int r = 1; r <= rounds; ++r) {
            const Round x = runRound(*b, connection, stations, count);
            ratios.push_back(x.batesP99 / x.pageP99);
            std::printf("%5d  %14.2f  %11.2f  %15.2f  %12.2f  %14.2f  %4.1f\n", r, x.pageMedian, x.pageP99,
                        x.batesMedian, x.batesP99, ratios.back(), x.load);
            std::fflush(stdout);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("Bates p99 / page p99: min %.2f, median %.2f, max %.2f; every number checked\n", ratios.front(),
                    ratios[ratios.size() / 2], ratios.back());
        b.reset();
        ui::setPromptService(nullptr);
        return 0;
    } catch (const MirlError& e) {
        std::fprintf(stderr, "bench_counters: %s\n", qPrintable(e.description()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_counters: %s\n", e.what());
        return 1;
    }
}
