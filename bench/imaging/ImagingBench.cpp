// Page-file operations on a 200-page A4 document scanned at 300 dpi (bilevel,
// CCITT G4, once in one strip per page and once in strips of 26 rows):
// merging 200 single-page files, PDF conversion, Bates stamping of every page,
// and drawing page 100 at fit-to-width, each iteration checked with libtiff
// (the merged pages hold their sources' strips; the PDF's pages show the
// pages as poppler reads them and, one-strip pages, hold their strips;
// the stamped pages are the source pages but for the stamp; the page drawn
// is page 100 as libtiff decodes it). The times are inside
// one process, for profiling our own work; bench/compare.py times the same
// jobs beside tiffcp, tiff2pdf and cp, both sides as whole processes.
// Run by hand: build/bench/imaging/bench_imaging [--benchmark_filter=...]

#include "bench/support/BenchMain.h"
#include "bench/imaging/BenchCorpus.h"
#include "core/Outcome.h"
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
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

// The untimed check of a QString fault.
template <class Check> bool checked(benchmark::State& state, Check check) {
    return bench::untimedCheck(state, [&] { return check().toStdString(); });
}

void BM_Merge200SinglePages(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("merged.tif"));
    for (auto _ : state) {
        imaging::TiffFile::merge(singles(state), out);
        if (!checked(state, [&] { return bench::sameStrips(out, singles(state)); })) break;
    }
    reportSize(state, out);
}

// The picture on page `page` of a PDF as poppler's pdfimages reads it, one
// byte a pixel (0 black); a null image when it holds no one picture.
QImage popplerPage(const QString& pdfFile, int page) {
    QTemporaryDir out;
    const QString number = QString::number(page);
    if (QProcess::execute(QStringLiteral("pdfimages"),
                          {QStringLiteral("-f"), number, QStringLiteral("-l"), number, pdfFile,
                           out.filePath(QStringLiteral("p"))}) != 0)
        return {};
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    if (files.size() != 1) return {};
    return QImage(out.filePath(files[0])).convertToFormat(QImage::Format_Grayscale8);
}

// The pages of a PDF as its page objects; a sample of them, as poppler reads
// them, the pages of `document` as libtiff reads them; and, when
// `stripsKept`, the G4 strips it holds as they were in the file (one-strip
// pages are taken over unchanged).
QString checkPdf(const QString& pdfFile, const QString& document, const QStringList& pages, bool stripsKept) {
    QFile f(pdfFile);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("no PDF");
    const QByteArray pdf = f.readAll();
    if (pdf.count("/Type /Page /Parent") != pages.size()) return QStringLiteral("the PDF lacks pages");
    for (const int page : {1, int(pages.size()) / 2, int(pages.size())}) {
        const QImage shown = popplerPage(pdfFile, page);
        if (shown.isNull()) return QStringLiteral("page %1 of the PDF holds no one picture").arg(page);
        if (shown != bench::libtiffPage(document, page))
            return QStringLiteral("page %1 of the PDF is not page %1 of the TIFF file").arg(page);
    }
    if (!stripsKept) return {};
    qsizetype from = 0;
    for (int i = 0; i < pages.size(); ++i) {
        QFile page(pages[i]);
        page.open(QIODevice::ReadOnly);
        // The strip of a one-page file made by our writer: the bytes after
        // the header up to the first directory.
        const QByteArray bytes = page.readAll();
        const quint32 dir = quint32(uchar(bytes[4])) | quint32(uchar(bytes[5])) << 8 |
                            quint32(uchar(bytes[6])) << 16 | quint32(uchar(bytes[7])) << 24;
        const QByteArray strip = bytes.mid(8, qsizetype(dir) - 8);
        const qsizetype at = pdf.indexOf(strip.left(4096), from);
        if (strip.size() < 64 || at < 0) return QStringLiteral("page %1's strip is not in the PDF, in order").arg(i + 1);
        from = at + 1;
    }
    return {};
}

void BM_ConvertPdf(benchmark::State& state) {
    Corpus& c = corpus();
    const QString out = c.path(QStringLiteral("doc.pdf"));
    pdf::DocumentInfo info;
    info.title = QStringLiteral("doc.pdf");
    for (auto _ : state) {
        pdf::convertTiff(document(state), out, info);
        if (!checked(state,
                     [&] { return checkPdf(out, document(state), singles(state), state.range(0) == 0); }))
            break;
    }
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
    qint64 stamped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(work);
        QFile::copy(c.files.oneStrip, work);
        state.ResumeTiming();
        const QString first = core::StampBates(s.link, work).value;
        // The counter moved on by the pages; the first page says the number
        // after the last run's; a sample of pages is the source page with the
        // stamp in the bottom right corner and nothing else changed.
        const bool ok = checked(state, [&]() -> QString {
            const QString expected = QStringLiteral("AB%1").arg(stamped + 1, 7, 10, QLatin1Char('0'));
            stamped += bench::kPages;
            if (first != expected) return QStringLiteral("the first page says %1, not %2").arg(first, expected);
            if (s.link.SharedConn->scalar(QStringLiteral("select batesnumber from tblBates")).toLongLong() != stamped)
                return QStringLiteral("the counter did not move on by the pages");
            for (const int page : {1, bench::kPages / 2, bench::kPages}) {
                const QImage was = bench::libtiffPage(c.files.oneStrip, page);
                const QImage now = bench::libtiffPage(work, page);
                if (was.isNull() || now.size() != was.size()) return QStringLiteral("page %1 is lost").arg(page);
                // The stamp: 200 x 25 at 96 dpi from the bottom right, here 300 dpi.
                const QRect stamp(was.width() - 700, was.height() - 90, 700, 90);
                if (now.copy(0, 0, was.width(), stamp.top()) != was.copy(0, 0, was.width(), stamp.top()))
                    return QStringLiteral("page %1 changed outside the stamp").arg(page);
                if (now.copy(stamp) == was.copy(stamp)) return QStringLiteral("page %1 has no stamp").arg(page);
            }
            return {};
        });
        if (!ok) return;
    }
    reportSize(state, work);
}

void BM_RenderPage100FitToWidth(benchmark::State& state) {
    Corpus& c = corpus();
    const QImage reference = bench::libtiffPage(c.files.oneStrip, 100);
    for (auto _ : state) {
        // The viewer opens the file again for every display.
        const imaging::TiffFile doc(c.files.oneStrip);
        const QImage page = doc.readPage(100);
        QImage shown =
            page.convertToFormat(QImage::Format_Grayscale8).scaledToWidth(1000, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(shown.constBits());
        const bool ok = checked(state, [&]() -> QString {
            if (page.convertToFormat(QImage::Format_Grayscale8) != reference)
                return QStringLiteral("page 100 does not decode as libtiff decodes it");
            if (shown.width() != 1000 ||
                qAbs(shown.height() - reference.height() * 1000.0 / reference.width()) > 1)
                return QStringLiteral("the page is not drawn at the pane's width");
            return {};
        });
        if (!ok) break;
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
    return bench::run();
}
