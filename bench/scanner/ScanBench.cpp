// A feeder's run of pages scanned by the program (Scanner::startScan: its
// device helper, the wire, the page coder and the file) beside the same
// pages through the standard tools: SANE's own front end (scanimage --batch,
// one uncompressed TIFF a page, in one strip) and libtiff's tiffcp joining
// them with Deflate (-c zip:2, with the predictor, which the program uses
// where it codes a page's first strip smaller) in tiffcp's own default strips of about 8 KB (3 rows
// of a 2362-pixel grey page, 1 of a colour one). Each side is timed by the
// wall clock and by the CPU time of all it ran for the scan: the program's
// call, on every thread, with the helper processes it ran (this process's
// CPU time and its children's, before and after); the tools' processes,
// from wait4. Memory: the program's resident memory at its highest during
// the call above where it stood (the kernel's high-water mark, reset
// first), in MB and in pages; the tools' largest process at its highest
// (each forked, not spawned into the bench's memory, whose high-water mark
// the kernel would count as the tool's; what the bench held at the fork,
// some 10 MB, is the least it can show).
//
// The pages, ten a run from a feeder:
// - SANE's test backend (a SANE_CONFIG_DIR of its own): grey 8-bit pages of
//   200 x 200 mm at 300 dpi (5.6 MB each), in its default picture ("Solid
//   black") and in "Grid": clean pictures.
// - A scanner host of the bench's own (the tests' ScanHost, in a process
//   of its own, reached through SANE's network backend by both sides):
//   typed pages on paper (PaperPages.h), "Mild noise" and "Noisy text", in
//   grey and in colour at the same size, the colour "Mild noise" also at
//   600 dpi (64 MB a page, two told apart); and ten colour A4 pages at 600
//   dpi (104 MB each) of "Mild noise", two told apart, for the memory a scan
//   holds.
// Each run's file is checked before it counts: ten pages, each Deflate,
// every page's pixels those the scanner sent. A tool that runs
// past a bound far above its time (a minute, and a second for every 10 MB of
// pages) is killed with all it started, and the run fails saying so; every
// process the bench starts is killed should the bench end first. At the
// end a table gives each side's medians a page and the ratios of the
// program's figures to the tools', run by run.
//
//   bench_scan [--benchmark_filter=...] [--benchmark_repetitions=8]
//   (the A4 pages take a minute a run: --benchmark_filter=-A4 leaves them out)

#include "bench/support/BenchMain.h"
#include "bench/support/PaperPages.h"
#include "bench/support/WholeProcess.h"
#include "platform/scanner/Scanner.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ScanHost.h"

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
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using mirl::bench::Cost;
using mirl::bench::median;
using mirl::bench::msLeft;
using mirl::bench::Paper;
using mirl::bench::reapWithin;
using mirl::bench::run;
using mirl::bench::seconds;
using mirl::bench::startBounded;

constexpr int kPages = 10; // what a feeder holds here

struct Picture {
    const char* name; // in the benchmark's name
    const char* sane; // the test backend's picture; none: paper from the bench's host
    Paper paper = Paper::MildNoise;
    bool colour = false;
    int dpi = 300;
    int widthMm = 200, heightMm = 200;
    int told = kPages; // pages told apart (the rest go round them)
    int width() const { return int(widthMm / 25.4 * dpi); }
    int height() const { return int(heightMm / 25.4 * dpi); }
    qint64 pageBytes() const { return qint64(width()) * height() * (colour ? 3 : 1); }
};
const Picture kPictures[] = {
    {"SolidBlack", "Solid black"},
    {"Grid", "Grid"},
    {"MildNoise", nullptr, Paper::MildNoise},
    {"NoisyText", nullptr, Paper::NoisyText},
    {"MildNoiseColour", nullptr, Paper::MildNoise, true},
    {"NoisyTextColour", nullptr, Paper::NoisyText, true},
    {"MildNoiseColour600", nullptr, Paper::MildNoise, true, 600, 200, 200, 2},
    {"A4Colour600", nullptr, Paper::MildNoise, true, 600, 210, 297, 2},
};

// How long a tool may take over a picture's pages before it is taken for
// hung: a minute, and a second more for every 10 MB the pages hold.
int toolBoundS(const Picture& picture) {
    return 60 + int(picture.pageBytes() * kPages / (10 << 20));
}

// ---- the scanner host, in a process of its own ----

// As the host process: serves the picture's pages until its input ends,
// having said the device's name on its output.
int serve(const Picture& picture) {
    QList<mirl::test::ScanHost::Page> pages;
    for (int n = 1; n <= picture.told; ++n)
        pages.append(
            {picture.colour, picture.width(), picture.height(),
             mirl::bench::paperPage(picture.paper, picture.colour, picture.width(), picture.height(), n)});
    QList<mirl::test::ScanHost::Page> feeder;
    for (int n = 0; n < kPages; ++n)
        feeder.append(pages[n % pages.size()]);
    mirl::test::ScanHost host(feeder);
    const QByteArray said = host.device().toUtf8() + '\n';
    if (::write(1, said.constData(), size_t(said.size())) != said.size()) return 1;
    for (char c;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) return 0;
    }
}

// A host process serving a picture, from its start to the bench's end.
class Host {
public:
    explicit Host(const Picture& picture) {
        const QString self = QCoreApplication::applicationFilePath();
        int in[2], out[2];
        if (!config_.isValid() || ::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        // Its own SANE configuration, which the sides scanning from it use.
        const QByteArray before = qgetenv("SANE_CONFIG_DIR");
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(config_.path()));
        pid_ = startBounded({self, QStringLiteral("--serve-pages"), QString::fromUtf8(picture.name)},
                            {in[0], out[1], -1});
        qputenv("SANE_CONFIG_DIR", before);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        if (pid_ > 0) {
            // Said once its pages are made; a host that says nothing in time is none.
            QByteArray line;
            pollfd said{out[0], POLLIN, 0};
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kHostStartS);
            for (char c = 0; c != '\n';) {
                const int left = msLeft(until);
                const int ready = left > 0 ? ::poll(&said, 1, left) : 0;
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) {
                    line.clear();
                    break;
                }
                const ssize_t n = ::read(out[0], &c, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n != 1) {
                    line.clear();
                    break;
                }
                if (c != '\n') line += c;
            }
            device_ = QString::fromUtf8(line);
        }
        ::close(out[0]);
    }
    ~Host() {
        ::close(input_);
        int status = 0;
        rusage used{};
        // It ends at its input's end.
        if (pid_ > 0 && !reapWithin(pid_, kHostEndS, status, used))
            std::fprintf(stderr, "bench: the scanner host did not end within %d seconds and was killed\n",
                         kHostEndS);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    // "" when it did not start.
    const QString& device() const { return device_; }
    QString config() const { return config_.path(); }

private:
    static constexpr int kHostStartS = 300;
    static constexpr int kHostEndS = 10;
    QTemporaryDir config_;
    pid_t pid_ = -1;
    int input_ = -1;
    QString device_;
};

// The picture's host (made once), or none for the test backend's pictures.
Host* hostOf(const Picture& picture) {
    static std::map<std::string, std::unique_ptr<Host>> hosts;
    if (picture.sane) return nullptr;
    std::unique_ptr<Host>& h = hosts[picture.name];
    if (!h) {
        h = std::make_unique<Host>(picture);
        if (h->device().isEmpty()) {
            std::fprintf(stderr, "bench: the scanner host for %s did not start\n", picture.name);
            std::exit(1);
        }
    }
    return h.get();
}

// The test backend's configuration, and only it.
QString testBackend() {
    static QTemporaryDir dir;
    QFile conf(dir.filePath(QStringLiteral("dll.conf")));
    if (!conf.exists() && (!dir.isValid() || !conf.open(QIODevice::WriteOnly) || conf.write("test\n") != 5)) {
        std::fprintf(stderr, "bench: cannot write SANE's configuration\n");
        std::exit(1);
    }
    return dir.path();
}

// ---- what the files hold ----

// A page as it decodes, and how it is stored.
struct PageSeen {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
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
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
        // (Asked only where a predictor can be: libtiff complains otherwise.)
        if (p.compression != COMPRESSION_NONE) TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &p.predictor);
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

QStringList scanimage(const Picture& picture, const QString& pattern) {
    QStringList args{QStringLiteral("scanimage"), QStringLiteral("--format=tiff"),
                     QStringLiteral("--batch=") + pattern};
    if (const Host* host = hostOf(picture)) return args << QStringLiteral("--device-name=") + host->device();
    return args << QStringLiteral("--device-name=test:0")
                << QStringLiteral("--source=Automatic Document Feeder") << QStringLiteral("--mode=Gray")
                << QStringLiteral("--depth=8") << QStringLiteral("--resolution=%1").arg(picture.dpi)
                << QStringLiteral("-x") << QString::number(picture.widthMm) << QStringLiteral("-y")
                << QString::number(picture.heightMm)
                << QStringLiteral("--test-picture=") + QString::fromUtf8(picture.sane);
}

// The pages the scanner sends, made once: what both sides' files must hold.
// The host's are its own pages; the test backend's, a scan made once by
// scanimage.
const QList<PageSeen>& reference(const Picture& picture) {
    static std::map<std::string, QList<PageSeen>> made;
    QList<PageSeen>& pages = made[picture.name];
    if (!pages.isEmpty()) return pages;
    if (!picture.sane) {
        QList<PageSeen> told;
        for (int n = 1; n <= picture.told; ++n) {
            PageSeen p;
            p.width = uint32_t(picture.width());
            p.height = uint32_t(picture.height());
            p.samples = picture.colour ? 3 : 1;
            p.digest = QCryptographicHash::hash(
                mirl::bench::paperPage(picture.paper, picture.colour, picture.width(), picture.height(), n),
                QCryptographicHash::Sha1);
            told.append(p);
        }
        for (int n = 0; n < kPages; ++n)
            pages.append(told[n % told.size()]);
        return pages;
    }
    QTemporaryDir dir;
    std::string wrong;
    run(scanimage(picture, dir.filePath(QStringLiteral("p%d.tif"))), dir.filePath(QStringLiteral("log")),
        toolBoundS(picture), wrong);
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
std::string check(const QList<PageSeen>& got, const Picture& picture) {
    const QList<PageSeen>& want = reference(picture);
    if (got.size() != want.size())
        return "the file holds " + std::to_string(got.size()) + " pages, not " + std::to_string(want.size());
    for (int i = 0; i < got.size(); ++i) {
        const std::string page = "page " + std::to_string(i + 1) + ": ";
        const PageSeen& g = got[i];
        if (g.width != want[i].width || g.height != want[i].height || g.bits != 8 ||
            g.samples != (picture.colour ? 3 : 1))
            return page + "not the scanner's page";
        if (g.compression != COMPRESSION_ADOBE_DEFLATE ||
            (g.predictor != PREDICTOR_HORIZONTAL && g.predictor != PREDICTOR_NONE))
            return page + "not Deflate";
        if (g.digest != want[i].digest) return page + "its pixels are not the scanner's";
    }
    return {};
}

// ---- the two sides ----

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
Cost scan(const QString& out, const Picture& picture, std::string& wrong) {
    using mirl::scanner::Scanner;
    Scanner s;
    if (const Host* host = hostOf(picture)) {
        s.setSource(host->device());
    } else {
        s.setSource(QStringLiteral("test:0"));
        s.setOption(QStringLiteral("mode"), QStringLiteral("Gray"));
        s.setOption(QStringLiteral("depth"), 8);
        s.setOption(QStringLiteral("source"), QStringLiteral("Automatic Document Feeder"));
        s.setOption(QStringLiteral("test-picture"), QString::fromUtf8(picture.sane));
        s.setOption(QStringLiteral("resolution"), picture.dpi);
        s.setOption(QStringLiteral("br-x"), picture.widthMm);
        s.setOption(QStringLiteral("br-y"), picture.heightMm);
    }
    s.setDestinationFile(out);
    Cost cost;
    // Memory freed before goes back first, so that the scan's own shows.
    ::malloc_trim(0);
    long code = 0;
    const double cpu = cpuSoFar();
    const auto t0 = std::chrono::steady_clock::now();
    cost.peakMb = double(mirl::test::peakGrowthDuring([&] { code = s.startScan(); })) / (1 << 20);
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cost.cpu = cpuSoFar() - cpu;
    if (code != mirl::scanner::code::Ok)
        wrong = "the scan ended with " + std::to_string(code) + ": " + s.lastError().toStdString();
    return cost;
}

enum class Side { Program, Tools };

struct Runs {
    std::vector<Cost> costs;
    double fileMb = 0;
    uint32_t rowsPerStrip = 0; // of its first page
};

// Every run's cost, by picture and side, in the order they ran.
std::map<std::string, std::map<Side, Runs>> runs;

void scanFeeder(benchmark::State& state, Side side, const Picture& picture) {
    const QString sane = picture.sane ? testBackend() : hostOf(picture)->config();
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane));
    reference(picture); // made before any run is timed
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("log"));
        const QString out = dir.filePath(QStringLiteral("out.tif"));
        std::string wrong;
        Cost cost;
        if (side == Side::Program) {
            cost = scan(out, picture, wrong);
        } else {
            cost = run(scanimage(picture, dir.filePath(QStringLiteral("p%d.tif"))), log, toolBoundS(picture),
                       wrong);
            QStringList join{QStringLiteral("tiffcp"), QStringLiteral("-c"), QStringLiteral("zip:2")};
            for (int n = 1; n <= kPages; ++n)
                join << dir.filePath(QStringLiteral("p%1.tif").arg(n));
            if (wrong.empty()) {
                const Cost joined = run(join << out, log, toolBoundS(picture), wrong);
                cost.wall += joined.wall;
                cost.cpu += joined.cpu;
                cost.peakMb = std::max(cost.peakMb, joined.peakMb);
            }
        }
        state.SetIterationTime(cost.wall);
        QList<PageSeen> pages;
        if (!mirl::bench::untimedCheck(state, [&] {
                if (!wrong.empty()) return wrong;
                pages = pagesOf(out);
                return check(pages, picture);
            }))
            break;
        Runs& r = runs[picture.name][side];
        r.fileMb = double(QFileInfo(out).size()) / (1 << 20);
        r.rowsPerStrip = pages.value(0).rowsPerStrip;
        state.counters["wall_ms"] = cost.wall * 1e3;
        state.counters["cpu_ms"] = cost.cpu * 1e3;
        state.counters["cpu_ms_page"] = cost.cpu * 1e3 / kPages;
        state.counters["file_mb"] = r.fileMb;
        state.counters["peak_mb"] = cost.peakMb;
        r.costs.push_back(cost);
    }
}

// Each side's medians a page, and the program's figures over the tools',
// the n-th run of one side against the n-th of the other.
void printRatios() {
    std::printf("\n%-16s %-8s %9s %9s %8s %9s %7s  %s\n", "picture", "side", "cpu ms/p", "wall ms/p",
                "file MB", "peak MB", "pages", "strips");
    for (const Picture& picture : kPictures) {
        auto found = runs.find(picture.name);
        if (found == runs.end()) continue;
        auto& sides = found->second;
        const double page = double(picture.pageBytes()) / (1 << 20);
        for (const Side side : {Side::Program, Side::Tools}) {
            const Runs& r = sides[side];
            if (r.costs.empty()) continue;
            std::vector<double> wall, cpu, peak;
            for (const Cost& c : r.costs) {
                wall.push_back(c.wall * 1e3 / kPages);
                cpu.push_back(c.cpu * 1e3 / kPages);
                peak.push_back(c.peakMb);
            }
            const double rowKb = double(r.rowsPerStrip) * picture.width() * (picture.colour ? 3 : 1) / 1024;
            std::printf("%-16s %-8s %9.1f %9.1f %8.2f %9.1f %7s  %u rows (%.1f KB)%s\n", picture.name,
                        side == Side::Program ? "program" : "tools", median(cpu), median(wall), r.fileMb,
                        median(peak),
                        side == Side::Program ? qPrintable(QString::number(median(peak) / page, 'f', 2)) : "",
                        r.rowsPerStrip, rowKb, side == Side::Program ? "" : ", tiffcp's default");
        }
        const std::vector<Cost>& ours = sides[Side::Program].costs;
        const std::vector<Cost>& tools = sides[Side::Tools].costs;
        std::vector<double> wall, cpu;
        for (size_t i = 0; i < std::min(ours.size(), tools.size()); ++i) {
            wall.push_back(ours[i].wall / tools[i].wall);
            cpu.push_back(ours[i].cpu / tools[i].cpu);
        }
        if (wall.empty()) continue;
        std::printf(
            "%-16s program / tools: cpu %.2f (%.2f to %.2f), wall %.2f (%.2f to %.2f), file %.3f, %zu "
            "runs\n",
            picture.name, median(cpu), *std::min_element(cpu.begin(), cpu.end()),
            *std::max_element(cpu.begin(), cpu.end()), median(wall),
            *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
            sides[Side::Program].fileMb / sides[Side::Tools].fileMb, wall.size());
    }
    std::printf("(peak: the program's resident memory above its start, and in pages of the picture; the "
                "tools' largest process)\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve-pages") == 0) {
        for (const Picture& picture : kPictures)
            if (std::strcmp(picture.name, argv[2]) == 0) return serve(picture);
        return 2;
    }
    mirl::bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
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
