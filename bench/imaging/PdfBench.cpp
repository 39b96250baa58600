// PDF files made from page files by the program (bench_pages pdf, the
// program's own conversion as a whole process) beside libtiff's tiff2pdf
// with Flate (-z), both as whole processes run in turn on the same files:
// CPU time (the kernel's count of the process, from wait4), wall clock,
// the PDF's size and the process's largest resident memory.
//
// The files:
// - pages as a scan stores them (Deflate with the predictor, in strips of
//   about 16 KB, coded by the program's own page writer as a scan codes
//   them): ten typed pages on paper (PaperPages.h) of 200 x 200 mm at
//   300 dpi, grey "Mild noise" and "Noisy text", and colour "Mild noise";
// - 200 bilevel A4 pages of typed text, CCITT G4 in one strip a page, and
//   the same in strips of 26 rows (BenchCorpus.h).
// Each run's PDF, on both sides, is checked before it counts: qpdf --check
// finds nothing, it has the file's pages, and its first, middle and last
// pages as poppler's pdfimages decodes them are the file's pages as
// libtiff decodes them, pixel for pixel. A check that fails ends the bench
// with a non-zero exit. At the end a table gives each side's medians a file
// and the program's figures over the tool's, run by run.
//
//   bench_pdf [--benchmark_filter=...] [--benchmark_repetitions=8]

#include "bench/imaging/BenchCorpus.h"
#include "bench/support/BenchMain.h"
#include "bench/support/PaperPages.h"
#include "bench/support/WholeProcess.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using mirl::bench::Cost;
using mirl::bench::Paper;

enum class Kind { Paper, G4OneStrip, G4MultiStrip };

struct Case {
    const char* name;
    Kind kind;
    Paper paper = Paper::MildNoise;
    bool colour = false;
};
const Case kCases[] = {
    {"GreyMildNoise", Kind::Paper, Paper::MildNoise, false},
    {"GreyNoisyText", Kind::Paper, Paper::NoisyText, false},
    {"ColourMildNoise", Kind::Paper, Paper::MildNoise, true},
    {"G4OneStrip", Kind::G4OneStrip},
    {"G4MultiStrip", Kind::G4MultiStrip},
};

constexpr int kPaperPages = 10;
constexpr int kDpi = 300;
constexpr int kSide = int(200 / 25.4 * kDpi); // 200 mm

QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}

// Ten pages of paper, stored as a scan stores them.
QString paperFile(const Case& c) {
    const QString path = work().filePath(QString::fromUtf8(c.name) + QStringLiteral(".tif"));
    if (QFileInfo::exists(path)) return path;
    using mirl::imaging::EncodeOptions;
    EncodeOptions opt;
    opt.colour = c.colour ? EncodeOptions::Colour::Rgb : EncodeOptions::Colour::Gray;
    opt.compression = mirl::imaging::compression::AdobeDeflate;
    if (!c.colour) opt.photometric = mirl::imaging::photometric::MinIsBlack;
    opt.xDpi = opt.yDpi = kDpi;
    mirl::imaging::TiffWriter out(path, kPaperPages);
    for (int n = 1; n <= kPaperPages; ++n) {
        QByteArray rows = mirl::bench::paperPage(c.paper, c.colour, kSide, kSide, n);
        QImage page(reinterpret_cast<uchar*>(rows.data()), kSide, kSide,
                    qsizetype(kSide) * (c.colour ? 3 : 1),
                    c.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
        out.addImage(std::move(page), opt);
    }
    out.commit();
    return path;
}

QString inputOf(const Case& c) {
    if (c.kind == Kind::Paper) return paperFile(c);
    const mirl::bench::CorpusFiles files = mirl::bench::makeCorpus(work().filePath(QStringLiteral("corpus")));
    return c.kind == Kind::G4OneStrip ? files.oneStrip : files.multiStrip;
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
        if (!mirl::bench::untimedCheck(state, [&] { return wrong.empty() ? checkPdf(out, in) : wrong; }))
            break;
        Runs& r = runs[c.name][side];
        r.costs.push_back(cost);
        r.fileMb.push_back(double(QFileInfo(out).size()) / (1 << 20));
        state.counters["cpu_ms"] = cost.cpu * 1e3;
        state.counters["file_mb"] = r.fileMb.back();
        state.counters["peak_mb"] = cost.peakMb;
    }
}

// Each side's medians, and the program's figures over the tool's, the n-th
// run of one side against the n-th of the other.
void printRatios() {
    using mirl::bench::median;
    std::printf("\n%-16s %-8s %9s %9s %9s %9s\n", "file", "side", "cpu ms", "wall ms", "pdf MB", "peak MB");
    for (const Case& c : kCases) {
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
            std::printf("%-16s %-8s %9.0f %9.0f %9.2f %9.1f\n", c.name,
                        side == Side::Program ? "program" : "tiff2pdf", median(cpu), median(wall),
                        median(r.fileMb), median(peak));
        }
        const Runs& ours = sides[Side::Program];
        const Runs& tool = sides[Side::Tool];
        std::vector<double> cpu, wall;
        for (size_t i = 0; i < std::min(ours.costs.size(), tool.costs.size()); ++i) {
            cpu.push_back(ours.costs[i].cpu / tool.costs[i].cpu);
            wall.push_back(ours.costs[i].wall / tool.costs[i].wall);
        }
        if (cpu.empty()) continue;
        std::printf("%-16s program / tiff2pdf -z: cpu %.2f (%.2f to %.2f), wall %.2f, pdf %.3f, %zu runs\n",
                    c.name, median(cpu), *std::min_element(cpu.begin(), cpu.end()),
                    *std::max_element(cpu.begin(), cpu.end()), median(wall),
                    median(ours.fileMb) / median(tool.fileMb), cpu.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    // Painting the corpus's text needs the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    mirl::bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const Case& c : kCases)
        for (const Side side : {Side::Program, Side::Tool})
            benchmark::RegisterBenchmark(
                (std::string("Pdf/") + (side == Side::Program ? "Program/" : "Tiff2pdf/") + c.name).c_str(),
                [side, &c](benchmark::State& state) { convert(state, side, c); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    try {
        const int code = mirl::bench::run();
        printRatios();
        return code;
    } catch (const mirl::MirlError& e) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(e.description()));
        return 1;
    }
}
