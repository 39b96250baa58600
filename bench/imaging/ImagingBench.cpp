// Page-file operations on a 200-page A4 document scanned at 300 dpi (bilevel,
// CCITT G4, once in one strip per page and once in strips of 26 rows):
// merging 200 single-page files, PDF conversion, Bates stamping of every page,
// and drawing page 100 at fit-to-width, each checked. The times are inside
// one process, for profiling our own work; bench/compare.py times the same
// jobs beside tiffcp, tiff2pdf and cp, both sides as whole processes.
// Run by hand: build/bench/imaging/bench_imaging [--benchmark_filter=...]

#include "bench/support/BenchMain.h"
#include "bench/imaging/BenchCorpus.h"
#include "core/store/Bates.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/imaging/TiffFile.h"
#include "platform/pdf/PdfWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace mirl;

namespace {

struct Corpus {
    QTemporaryDir dir;
    bench::CorpusFiles files;
    QString path(const QString& name) const { return dir.filePath(name); }
};

Corpus& corpus() {
    static std::unique_ptr<Corpus> c;
    if (c) return *c;
    c = std::make_unique<Corpus>();
    c->files = bench::makeCorpus(c->dir.path());
    return *c;
}

// Argument 0: one strip per page; 1: strips of 26 rows.
const QStringList& singles(const benchmark::State& state) {
    return state.range(0) ? corpus().files.multiStripPages : corpus().files.oneStripPages;
}
const QString& document(const benchmark::State& state) {
    return state.range(0) ? corpus().files.multiStrip : corpus().files.oneStrip;
}

void reportSize(benchmark::State& state, const QString& file) {
    state.counters["output_KiB"] = double(QFileInfo(file).size()) / 1024.0;
}

void BM_Merge200SinglePages(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("merged.tif"));
    for (auto _ : state)
        imaging::TiffFile::merge(singles(state), out);
    if (imaging::TiffFile(out).pageCount() != bench::kPages) state.SkipWithError("the merge lost pages");
    reportSize(state, out);
}

void BM_ConvertPdf(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("doc.pdf"));
    pdf::DocumentInfo info;
    info.title = QStringLiteral("doc.pdf");
    for (auto _ : state)
        pdf::convertTiff(document(state), out, info);
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly) || f.readAll().count("/Type /Page /Parent") != bench::kPages)
        state.SkipWithError("the PDF lacks pages");
    reportSize(state, out);
}

void BM_BatesStampAllPages(benchmark::State& state) {
    Corpus& c = corpus();
    core::Session s;
    s.link.SharedConn = std::make_shared<db::Connection>();
    const QString dbFile = c.path(QStringLiteral("bench.db"));
    QFile::remove(dbFile);
    db::schema::createEmbedded(*s.link.SharedConn, dbFile);
    s.link.SharedConn->exec(
        QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '0', numberofdigits = 7, "
                       "includedatetime = 0, location = 4, assignfield = 'AB'"));
    const QString work = c.path(QStringLiteral("stamp.tif"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(work);
        QFile::copy(c.files.oneStrip, work);
        state.ResumeTiming();
        if (core::StampBates(s.link, work) == QLatin1String("FAILED")) {
            state.SkipWithError("stamping failed");
            return;
        }
    }
    if (imaging::TiffFile(work).pageCount() != bench::kPages) state.SkipWithError("the stamp lost pages");
    reportSize(state, work);
}

void BM_RenderPage100FitToWidth(benchmark::State& state) {
    Corpus& c = corpus();
    for (auto _ : state) {
        // The viewer opens the file again for every display.
        const imaging::TiffFile doc(c.files.oneStrip);
        const QImage page = doc.readPage(100);
        QImage shown =
            page.convertToFormat(QImage::Format_Grayscale8).scaledToWidth(1000, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(shown.constBits());
    }
}

} // namespace

BENCHMARK(BM_Merge200SinglePages)->ArgName("multistrip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPdf)->ArgName("multistrip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatesStampAllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPage100FitToWidth)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
