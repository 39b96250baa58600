// Page-file operations on a 200-page A4 document scanned at 300 dpi (bilevel,
// CCITT G4): merging 200 single-page files, PDF conversion, Bates stamping of
// every page, and drawing page 100 at fit-to-width; beside them the same
// jobs done by tiffcp, tiff2pdf and img2pdf when they are installed.
// Run by hand: build/bench/imaging/bench_imaging [--benchmark_filter=...]

#include "core/Bates.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/imaging/TiffFile.h"
#include "platform/pdf/PdfWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace mirl;

namespace {

constexpr int kPages = 200;
const QSize kA4At300(2480, 3508);

struct Corpus {
    QTemporaryDir dir;
    QStringList singles; // one file per page
    QString document;    // all pages merged
    QString path(const QString& name) const { return dir.filePath(name); }
};

// A page of typed text: lines of words, a heading and a page number.
QImage textPage(int number) {
    QImage img(kA4At300, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont heading(QStringLiteral("DejaVu Serif"));
    heading.setPixelSize(70);
    p.setFont(heading);
    p.drawText(250, 320, QStringLiteral("Agreement, page %1").arg(number));
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(42);
    p.setFont(body);
    const QString words =
        QStringLiteral("the parties agree that the lessee shall keep the premises in good repair "
                       "and return them at the end of the term ");
    for (int line = 0; line < 55; ++line)
        p.drawText(250, 480 + line * 52, words.mid((line * 7 + number) % 40, 90));
    p.end();
    QImage mono = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    mono.setDotsPerMeterX(11811);
    mono.setDotsPerMeterY(11811);
    return mono;
}

Corpus& corpus() {
    static std::unique_ptr<Corpus> c;
    if (c) return *c;
    c = std::make_unique<Corpus>();
    imaging::EncodeOptions g4;
    g4.xDpi = g4.yDpi = 300;
    QList<QImage> variants;
    for (int i = 0; i < 10; ++i)
        variants << textPage(i + 1);
    for (int i = 0; i < kPages; ++i) {
        imaging::TiffFile page;
        page.appendImage(variants[i % variants.size()], g4);
        const QString name = c->path(QStringLiteral("p%1.tif").arg(i + 1, 3, 10, QLatin1Char('0')));
        page.saveAs(name);
        c->singles << name;
    }
    c->document = c->path(QStringLiteral("doc.tif"));
    imaging::TiffFile::merge(c->singles, c->document);
    return *c;
}

void reportSize(benchmark::State& state, const QString& file) {
    state.counters["output_KiB"] = double(QFileInfo(file).size()) / 1024.0;
}

bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void toolBenchmark(benchmark::State& state, const QString& program, const QStringList& args,
                   const QString& out) {
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError(qPrintable(program + QStringLiteral(" is not installed")));
        return;
    }
    for (auto _ : state) {
        QFile::remove(out);
        if (!runTool(program, args)) {
            state.SkipWithError(qPrintable(program + QStringLiteral(" failed")));
            return;
        }
    }
    reportSize(state, out);
}

void BM_Merge200SinglePages(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("merged.tif"));
    for (auto _ : state)
        imaging::TiffFile::merge(c.singles, out);
    reportSize(state, out);
}

void BM_Merge200SinglePages_tiffcp(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("merged-tiffcp.tif"));
    toolBenchmark(state, QStringLiteral("tiffcp"), c.singles + QStringList{out}, out);
}

void BM_ConvertPdf(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("doc.pdf"));
    pdf::DocumentInfo info;
    info.title = QStringLiteral("doc.pdf");
    for (auto _ : state)
        pdf::convertTiff(c.document, out, info);
    reportSize(state, out);
}

void BM_ConvertPdf_tiff2pdf(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("doc-tiff2pdf.pdf"));
    toolBenchmark(state, QStringLiteral("tiff2pdf"), {QStringLiteral("-o"), out, c.document}, out);
}

void BM_ConvertPdf_img2pdf(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("doc-img2pdf.pdf"));
    toolBenchmark(state, QStringLiteral("img2pdf"), {c.document, QStringLiteral("-o"), out}, out);
}

void BM_BatesStampAllPages(benchmark::State& state) {
    Corpus& c = corpus();
    core::Session s;
    s.SharedConn = std::make_shared<db::Connection>();
    const QString dbFile = c.path(QStringLiteral("bench.db"));
    QFile::remove(dbFile);
    db::schema::createEmbedded(*s.SharedConn, dbFile);
    s.SharedConn->exec(
        QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '0', numberofdigits = 7, "
                       "includedatetime = 0, location = 4, assignfield = 'AB'"));
    const QString work = c.path(QStringLiteral("stamp.tif"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(work);
        QFile::copy(c.document, work);
        state.ResumeTiming();
        if (core::StampBates(s, work) == QLatin1String("FAILED")) {
            state.SkipWithError("stamping failed");
            return;
        }
    }
    reportSize(state, work);
}

void BM_RenderPage100FitToWidth(benchmark::State& state) {
    Corpus& c = corpus();
    for (auto _ : state) {
        // The viewer opens the file again for every display.
        const imaging::TiffFile doc(c.document);
        const QImage page = doc.readPage(100);
        QImage shown =
            page.convertToFormat(QImage::Format_Grayscale8).scaledToWidth(1000, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

} // namespace

BENCHMARK(BM_Merge200SinglePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge200SinglePages_tiffcp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPdf_tiff2pdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPdf_img2pdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatesStampAllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPage100FitToWidth)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
