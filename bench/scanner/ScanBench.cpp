// A feeder's run of pages scanned by the program (Scanner::startScan: its
// device helper, the wire, the page coder and the file) beside the same
// pages through the standard tools: SANE's own front end (scanimage --batch,
// TIFF pages) and libtiff's tiffcp joining them with the same compression
// (-c zip:2, Deflate with the predictor, as the program writes). Each side
// is timed by the wall clock and by the CPU time of all it ran for the scan:
// the program's call, on every thread, with the helper processes it ran (this
// process's CPU time and its children's, before and after); the tools'
// processes, from wait4.
//
// The pages: SANE's test backend (a SANE_CONFIG_DIR of its own), ten grey
// 8-bit pages of 200 x 200 mm at 300 dpi from its feeder (5.6 MB each), in
// its default picture ("Solid black") and in "Grid". Each run's file is
// checked before it counts: ten pages, each Deflate with the predictor,
// every page's pixels those of a reference scan made once by scanimage.
// At the end a table gives each side's medians a page and the ratios of
// the program's figures to the tools', run by run.
//
//   bench_scan [--benchmark_filter=...] [--benchmark_repetitions=8]

#include "bench/support/BenchMain.h"
#include "platform/scanner/Scanner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int kPages = 10; // what the test backend's feeder holds
constexpr int kDpi = 300;
constexpr int kSideMm = 200;

struct Picture {
    const char* name; // in the benchmark's name
    const char* sane; // the test backend's name for it
};
const Picture kPictures[] = {{"SolidBlack", "Solid black"}, {"Grid", "Grid"}};

// What one side's run cost: the wall clock, and the CPU time of the
// processes it ran (each with the children it waited for).
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs `args` with its output in `log`; its cost, or "" in `wrong` and the
// log's end when it did not end well.
Cost run(const QStringList& args, const QString& log, std::string& wrong) {
    std::vector<QByteArray> owned;
    std::vector<char*> argv;
    for (const QString& a : args)
        owned.push_back(QFile::encodeName(a));
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const QByteArray logName = QFile::encodeName(log);
    posix_spawn_file_actions_addopen(&files, 1, logName.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    Cost cost;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        wrong = args[0].toStdString() + " cannot be started";
        return cost;
    }
    int status = 0;
    rusage used{};
    while (::wait4(pid, &status, 0, &used) < 0 && errno == EINTR) {
    }
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost.cpu = seconds(used.ru_utime) + seconds(used.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        wrong = args[0].toStdString() + " failed: " + f.readAll().right(2000).toStdString();
    }
    return cost;
}

// A page as it decodes, and how it is stored.
struct PageSeen {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, predictor = 0, bits = 0, samples = 0;
    QByteArray digest; // of its rows
};

QList<PageSeen> pagesOf(const QString& path) {
    QList<PageSeen> pages;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t) return pages;
    do {
        PageSeen p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &p.predictor);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        QByteArray row(TIFFScanlineSize(t), '\0');
        for (uint32_t y = 0; y < p.height; ++y) {
            if (TIFFReadScanline(t, row.data(), y, 0) < 0) {
                p.digest = "unreadable";
                break;
            }
            hash.addData(row);
        }
        if (p.digest.isEmpty()) p.digest = hash.result();
        pages.append(p);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// All this process and the children it waited for have run.
double cpuSoFar() {
    double s = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        ::getrusage(who, &u);
        s += seconds(u.ru_utime) + seconds(u.ru_stime);
    }
    return s;
}

// The program's scan into `out`.
Cost scan(const QString& out, const QString& picture, std::string& wrong) {
    using mirl::scanner::Scanner;
    Scanner s;
    s.setSource(QStringLiteral("test:0"));
    s.setOption(QStringLiteral("mode"), QStringLiteral("Gray"));
    s.setOption(QStringLiteral("depth"), 8);
    s.setOption(QStringLiteral("source"), QStringLiteral("Automatic Document Feeder"));
    s.setOption(QStringLiteral("test-picture"), picture);
    s.setOption(QStringLiteral("resolution"), kDpi);
    s.setOption(QStringLiteral("br-x"), kSideMm);
    s.setOption(QStringLiteral("br-y"), kSideMm);
    s.setDestinationFile(out);
    Cost cost;
    const double cpu = cpuSoFar();
    const auto t0 = std::chrono::steady_clock::now();
    const long code = s.startScan();
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost.cpu = cpuSoFar() - cpu;
    if (code != mirl::scanner::code::Ok)
        wrong = "the scan ended with " + std::to_string(code) + ": " + s.lastError().toStdString();
    return cost;
}

QStringList scanimage(const QString& picture, const QString& pattern) {
    return {QStringLiteral("scanimage"),
            QStringLiteral("--device-name=test:0"),
            QStringLiteral("--source=Automatic Document Feeder"),
            QStringLiteral("--mode=Gray"),
            QStringLiteral("--depth=8"),
            QStringLiteral("--resolution=%1").arg(kDpi),
            QStringLiteral("-x"),
            QString::number(kSideMm),
            QStringLiteral("-y"),
            QString::number(kSideMm),
            QStringLiteral("--test-picture=") + picture,
            QStringLiteral("--format=tiff"),
            QStringLiteral("--batch=") + pattern};
}

// The pages scanimage makes of a picture, made once: what both sides' files must hold.
const QList<PageSeen>& reference(const Picture& picture) {
    static std::map<std::string, QList<PageSeen>> made;
    QList<PageSeen>& pages = made[picture.name];
    if (!pages.isEmpty()) return pages;
    QTemporaryDir dir;
    std::string wrong;
    run(scanimage(QString::fromUtf8(picture.sane), dir.filePath(QStringLiteral("p%d.tif"))),
        dir.filePath(QStringLiteral("log")), wrong);
    for (int n = 1; n <= kPages && wrong.empty(); ++n) {
        const QList<PageSeen> one = pagesOf(dir.filePath(QStringLiteral("p%1.tif").arg(n)));
        if (one.size() != 1) wrong = "scanimage made no page " + std::to_string(n);
        pages += one;
    }
    if (!wrong.empty()) {
        std::fprintf(stderr, "bench: the reference scan failed: %s\n", wrong.c_str());
        std::exit(1);
    }
    return pages;
}

// What is wrong with a side's file, or "".
std::string check(const QString& path, const Picture& picture) {
    const QList<PageSeen>& want = reference(picture);
    const QList<PageSeen> got = pagesOf(path);
    if (got.size() != want.size())
        return "the file holds " + std::to_string(got.size()) + " pages, not " + std::to_string(want.size());
    for (int i = 0; i < got.size(); ++i) {
        const std::string page = "page " + std::to_string(i + 1) + ": ";
        const PageSeen& g = got[i];
        if (g.width != want[i].width || g.height != want[i].height || g.bits != 8 || g.samples != 1)
            return page + "not the scanner's grey page";
        if (g.compression != COMPRESSION_ADOBE_DEFLATE || g.predictor != PREDICTOR_HORIZONTAL)
            return page + "not Deflate with the predictor";
        if (g.digest != want[i].digest) return page + "its pixels are not the scanner's";
    }
    return {};
}

enum class Side { Program, Tools };

// Every run's cost, by picture and side, in the order they ran.
std::map<std::string, std::map<Side, std::vector<Cost>>> costs;

void scanFeeder(benchmark::State& state, Side side, const Picture& picture) {
    reference(picture); // made before any run is timed
    const QString sane = QString::fromUtf8(picture.sane);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("log"));
        const QString out = dir.filePath(QStringLiteral("out.tif"));
        std::string wrong;
        Cost cost;
        if (side == Side::Program) {
            cost = scan(out, sane, wrong);
        } else {
            cost = run(scanimage(sane, dir.filePath(QStringLiteral("p%d.tif"))), log, wrong);
            QStringList join{QStringLiteral("tiffcp"), QStringLiteral("-c"), QStringLiteral("zip:2")};
            for (int n = 1; n <= kPages; ++n)
                join << dir.filePath(QStringLiteral("p%1.tif").arg(n));
            if (wrong.empty()) {
                const Cost joined = run(join << out, log, wrong);
                cost.wall += joined.wall;
                cost.cpu += joined.cpu;
            }
        }
        state.SetIterationTime(cost.wall);
        if (!mirl::bench::untimedCheck(state, [&] { return wrong.empty() ? check(out, picture) : wrong; }))
            break;
        state.counters["wall_ms"] = cost.wall * 1e3;
        state.counters["cpu_ms"] = cost.cpu * 1e3;
        state.counters["cpu_ms_page"] = cost.cpu * 1e3 / kPages;
        state.counters["file_mb"] = double(QFileInfo(out).size()) / (1 << 20);
        costs[picture.name][side].push_back(cost);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Each side's medians a page, and the program's figures over the tools',
// the n-th run of one side against the n-th of the other.
void printRatios() {
    std::printf("\n%-11s %-8s %12s %12s\n", "picture", "side", "wall ms/page", "cpu ms/page");
    for (auto& [name, sides] : costs) {
        for (const Side side : {Side::Program, Side::Tools}) {
            std::vector<double> wall, cpu;
            for (const Cost& c : sides[side]) {
                wall.push_back(c.wall * 1e3 / kPages);
                cpu.push_back(c.cpu * 1e3 / kPages);
            }
            std::printf("%-11s %-8s %12.1f %12.1f\n", name.c_str(),
                        side == Side::Program ? "program" : "tools", median(wall), median(cpu));
        }
        const std::vector<Cost>& ours = sides[Side::Program];
        const std::vector<Cost>& tools = sides[Side::Tools];
        std::vector<double> wall, cpu;
        for (size_t i = 0; i < std::min(ours.size(), tools.size()); ++i) {
            wall.push_back(ours[i].wall / tools[i].wall);
            cpu.push_back(ours[i].cpu / tools[i].cpu);
        }
        if (wall.empty()) continue;
        std::printf("%-11s program / tools: wall %.2f (%.2f to %.2f), cpu %.2f (%.2f to %.2f), %zu runs\n",
                    name.c_str(), median(wall), *std::min_element(wall.begin(), wall.end()),
                    *std::max_element(wall.begin(), wall.end()), median(cpu),
                    *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()),
                    wall.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    mirl::bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    // The test backend, and only it, for both sides.
    QTemporaryDir sane;
    QFile conf(sane.filePath(QStringLiteral("dll.conf")));
    if (!sane.isValid() || !conf.open(QIODevice::WriteOnly) || conf.write("test\n") != 5) {
        std::fprintf(stderr, "bench: cannot write SANE's configuration\n");
        return 1;
    }
    conf.close();
    ::setenv("SANE_CONFIG_DIR", QFile::encodeName(sane.path()).constData(), 1);
    for (const Picture& picture : kPictures)
        for (const Side side : {Side::Program, Side::Tools})
            benchmark::RegisterBenchmark(
                (std::string("ScanFeeder/") + (side == Side::Program ? "Program/" : "Tools/") + picture.name)
                    .c_str(),
                [side, &picture](benchmark::State& state) { scanFeeder(state, side, picture); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    const int code = mirl::bench::run();
    printRatios();
    return code;
}
