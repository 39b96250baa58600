// PDF files made from page files by the program (bench_pages pdf, the
// program's own conversion as a whole process) beside libtiff's tiff2pdf
// with Flate (-z), both as whole processes run in turn on the same files:
// CPU time (the kernel's count of the process, from wait4), wall clock,
// the PDF's size and the process's largest resident memory.
//
// The files:
// - typed pages on paper (PaperPages.h), grey and colour, "Mild noise" and
//   "Noisy text", as the program has stored scans over time
//   (StoredPages.h: as it scans now, in strips of 16 KB and of 256 KB with
//   the predictor, and in one strip as the first scans and a page turned
//   or marked since): ten pages of 200 x 200 mm at 300 dpi each;
// - sixteen colour A4 pages at 600 dpi and forty at 300 dpi, for memory;
// - 200 bilevel A4 pages of typed text, CCITT G4 in one strip a page, and
//   the same in strips of 26 rows (BenchCorpus.h).
// Each run's PDF, on both sides, is checked before it counts: qpdf --check
// finds nothing, it has the file's pages, and its first, middle and last
// pages as poppler's pdfimages decodes them are the file's pages as
// libtiff decodes them, pixel for pixel. At the end a table gives each
// side's medians a file and the program's figures over the tool's, run by
// run; on paper the program's PDF must be at most 1.10 times the tool's
// and its peak at most the tool's (its CPU, to be at most half the tool's,
// is said, not judged: the machine's load moves it). A check that fails
// ends the bench with a non-zero exit. The whole takes about an hour.
//
//   bench_pdf [--benchmark_filter=...] [--benchmark_repetitions=8]

#include "bench/imaging/BenchCorpus.h"
#include "bench/imaging/StoredPages.h"
#include "bench/support/BenchMain.h"
#include "bench/support/WholeProcess.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tiffio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using mirl::bench::Cost;

// A paper document (StoredPages.h), or the G4 corpus.
struct Case {
    std::string name;
    const mirl::bench::PaperDocument* paper = nullptr;
    bool g4OneStrip = false;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (int i = 0; i < mirl::bench::kPaperDocumentCount; ++i)
        all.push_back({mirl::bench::kPaperDocuments[i].name, &mirl::bench::kPaperDocuments[i]});
    all.push_back({"G4OneStrip", nullptr, true});
    all.push_back({"G4MultiStrip", nullptr, false});
    return all;
}

QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}

QString inputOf(const Case& c) {
    if (c.paper) return mirl::bench::paperDocument(work().path(), *c.paper);
    const mirl::bench::CorpusFiles files = mirl::bench::makeCorpus(work().filePath(QStringLiteral("corpus")));
    return c.g4OneStrip ? files.oneStrip : files.multiStrip;
}

// ---- the checks, with libtiff's and poppler's own tools ----

int pagesOf(const QString& tiff) {
    TIFF* t = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
    if (!t) return -1;
    const int n = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    return n;
}

// Page `page` (from 1) as libtiff decodes it.
QImage libtiffPage(const QString& tiff, int page) {
    TIFF* t = TIFFOpen(QFile::encodeName(tiff).constData(), "r");
    QImage img;
    uint32_t w = 0, h = 0;
    if (t && TIFFSetDirectory(t, tdir_t(page - 1)) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) &&
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h)) {
        img = QImage(int(w), int(h), QImage::Format_RGBA8888);
        if (!TIFFReadRGBAImageOriented(t, w, h, reinterpret_cast<uint32_t*>(img.bits()), ORIENTATION_TOPLEFT,
                                       0))
            img = QImage();
    }
    if (t) TIFFClose(t);
    return img.convertToFormat(QImage::Format_RGB888);
}

// The one picture on page `page` of a PDF as poppler's pdfimages decodes it.
QImage popplerPage(const QString& pdf, int page) {
    QTemporaryDir out;
    const QString number = QString::number(page);
    if (QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-f"), number, QStringLiteral("-l"),
                                                        number, pdf, out.filePath(QStringLiteral("p"))}) != 0)
        return {};
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    if (files.size() != 1) return {};
    return QImage(out.filePath(files[0])).convertToFormat(QImage::Format_RGB888);
}

std::string checkPdf(const QString& pdf, const QString& tiff) {
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::MergedChannels);
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    if (!qpdf.waitForFinished(600000) || qpdf.exitCode() != 0) return "qpdf --check fails it";
    if (qpdf.readAll().contains("WARNING")) return "qpdf --check warns of it";
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf});
    const int pages = pagesOf(tiff);
    if (!qpdf.waitForFinished(60000) || qpdf.readAll().trimmed().toInt() != pages)
        return "it has not the file's " + std::to_string(pages) + " pages";
    for (const int page : {1, (pages + 1) / 2, pages}) {
        const QImage shown = popplerPage(pdf, page);
        if (shown.isNull()) return "its page " + std::to_string(page) + " holds no one picture";
        if (shown != libtiffPage(tiff, page))
            return "its page " + std::to_string(page) + " is not the file's page " + std::to_string(page);
    }
    return {};
}

// ---- the runs ----

enum class Side { Program, Tool };

struct Runs {
    std::vector<Cost> costs;
    std::vector<double> fileMb;
};
std::map<std::string, std::map<Side, Runs>> runs;

void convert(benchmark::State& state, Side side, const Case& c) {
    const QString in = inputOf(c);
    // Ten minutes, and a second for every MB of the file, before it is taken
    // for hung: tiff2pdf spends a minute on some files on a busy machine.
    const int boundS = 600 + int(QFileInfo(in).size() >> 20);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        const QStringList args =
            side == Side::Program
                ? QStringList{QStringLiteral(MIRL_BENCH_PAGES), QStringLiteral("pdf"), in, out}
                : QStringList{QStringLiteral("tiff2pdf"), QStringLiteral("-z"), QStringLiteral("-o"), out,
                              in};
        std::string wrong;
        const Cost cost = mirl::bench::run(args, dir.filePath(QStringLiteral("log")), boundS, wrong);
        state.SetIterationTime(cost.wall);
        const bool held = mirl::bench::untimedCheck(state, [&] { return wrong.empty() ? checkPdf(out, in) : wrong; });
        // The pages the check decoded go back to the system: a process forked
        // from the bench starts with the bench's resident memory, which the
        // kernel would count in its peak.
        ::malloc_trim(0);
        if (!held) break;
        Runs& r = runs[c.name][side];
        r.costs.push_back(cost);
        r.fileMb.push_back(double(QFileInfo(out).size()) / (1 << 20));
        state.counters["cpu_ms"] = cost.cpu * 1e3;
        state.counters["file_mb"] = r.fileMb.back();
        state.counters["peak_mb"] = cost.peakMb;
    }
}

// Each side's medians, and the program's figures over the tool's, the n-th
// run of one side against the n-th of the other; false when on paper the
// program's PDF is over 1.10 times the tool's or its peak over the tool's.
bool printRatios() {
    using mirl::bench::median;
    bool held = true;
    std::printf("\n%-24s %-8s %9s %9s %9s %9s\n", "file", "side", "cpu ms", "wall ms", "pdf MB", "peak MB");
    for (const Case& c : cases()) {
        auto found = runs.find(c.name);
        if (found == runs.end()) continue;
        auto& sides = found->second;
        for (const Side side : {Side::Program, Side::Tool}) {
            const Runs& r = sides[side];
            if (r.costs.empty()) continue;
            std::vector<double> cpu, wall, peak;
            for (const Cost& k : r.costs) {
                cpu.push_back(k.cpu * 1e3);
                wall.push_back(k.wall * 1e3);
                peak.push_back(k.peakMb);
            }
            std::printf("%-24s %-8s %9.0f %9.0f %9.2f %9.1f\n", c.name.c_str(),
                        side == Side::Program ? "program" : "tiff2pdf", median(cpu), median(wall),
                        median(r.fileMb), median(peak));
        }
        const Runs& ours = sides[Side::Program];
        const Runs& tool = sides[Side::Tool];
        std::vector<double> cpu, wall, oursPeak, toolPeak;
        for (size_t i = 0; i < std::min(ours.costs.size(), tool.costs.size()); ++i) {
            cpu.push_back(ours.costs[i].cpu / tool.costs[i].cpu);
            wall.push_back(ours.costs[i].wall / tool.costs[i].wall);
            oursPeak.push_back(ours.costs[i].peakMb);
            toolPeak.push_back(tool.costs[i].peakMb);
        }
        if (cpu.empty()) continue;
        const double size = median(ours.fileMb) / median(tool.fileMb);
        const double peak = median(oursPeak) / median(toolPeak);
        std::printf("%-24s program / tiff2pdf -z: cpu %.2f (%.2f to %.2f)%s, wall %.2f, pdf %.3f, peak %.2f, "
                    "%zu runs\n",
                    c.name.c_str(), median(cpu), *std::min_element(cpu.begin(), cpu.end()),
                    *std::max_element(cpu.begin(), cpu.end()), median(cpu) > 0.5 ? " over half" : "",
                    median(wall), size, peak, cpu.size());
        if (c.paper && (size > 1.10 || peak > 1.0)) {
            std::fprintf(stderr, "bench: %s: the program's PDF is %.3f times the tool's, its peak %.2f times\n",
                         c.name.c_str(), size, peak);
            held = false;
        }
    }
    return held;
}

} // namespace

int main(int argc, char** argv) {
    // Painting the corpus's text needs the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A colour A4 page at 600 dpi is read back whole to be compared.
    QImageReader::setAllocationLimit(0);
    mirl::bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    static const std::vector<Case> all = cases();
    for (const Case& c : all)
        for (const Side side : {Side::Program, Side::Tool})
            benchmark::RegisterBenchmark(
                (std::string("Pdf/") + (side == Side::Program ? "Program/" : "Tiff2pdf/") + c.name).c_str(),
                [side, &c](benchmark::State& state) { convert(state, side, c); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    try {
        const int code = mirl::bench::run();
        return printRatios() ? code : 1;
    } catch (const mirl::MirlError& e) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(e.description()));
        return 1;
    }
}
