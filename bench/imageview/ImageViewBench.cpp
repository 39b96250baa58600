// Opening a long document in the page viewer and the thumbnail strip: A4
// pages at 300 dpi (bilevel, CCITT G4), 10 to 1,000 of them. The time, the
// pages decoded and the memory taken should not grow with the page count.
// Page 1 carries a black square over its top-left quarter, so every
// iteration checks what the user sees: the square where page 1 puts it in
// the viewer and in the strip's first picture, and the second picture a
// page of text without it.
// Run by hand: build/bench/imageview/bench_imageview

#include "bench/support/BenchMain.h"
#include "platform/imageview/PageDecoder.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/TiffFile.h"
#include "bench/support/BenchPages.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace mirl;

namespace {

// Whether `image` shows ink: the grey of a page's text made small, not a
// blank picture or the light grey one a picture has before it is made.
bool inked(const QImage& image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x)
            if (g.constScanLine(y)[x] < 200) return true;
    return false;
}

// "" when the viewer shows page 1 and the strip's first two pictures are
// pages 1 and 2.
std::string checkShown(const imaging::PageDocument& document, imageview::PageView& view,
                       imageview::ThumbnailStrip& strip, int pages) {
    if (!document.isOpen() || document.page() != 1 || document.pageCount() != pages)
        return "the viewer is not on page 1 of the document";
    if (strip.thumbnails()->rowCount() != pages) return "the strip does not have a row for every page";
    if (bench::darkQuarter(view.grab().toImage()) != 0) return "the viewer does not show page 1's square";
    const auto picture = [&](int row) {
        return strip.thumbnails()
            ->data(strip.thumbnails()->index(row), Qt::DecorationRole)
            .value<QPixmap>()
            .toImage();
    };
    if (bench::darkQuarter(picture(0)) != 0) return "the strip's first picture is not page 1";
    const QImage second = picture(1);

    if (bench::darkQuarter(second) != -1 || !inked(second)) return "the strip's second picture is not page 2";
    return {};
}

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

void BM_OpenWithThumbnails(benchmark::State& state) {
    const QString path = bench::document(int(state.range(0)), 1);
    int decodes = 0;
    imageview::setDecodeHook([&](const QString&, int) { ++decodes; });
    const long before = residentKiB();
    long grown = 0;
    for (auto _ : state) {
        decodes = 0;
        imaging::PageDocument document;
        imageview::PageView view(document);
        view.resize(800, 1000);
        view.show();
        document.setImage(path);
        document.setPage(1);
        document.open();
        view.fitTo(imaging::FitWidth);
        imageview::ThumbnailStrip strip;
        strip.resize(160, 1000);
        strip.show();
        strip.setImage(path);
        for (int i = 0; i < 100; ++i)
            QCoreApplication::processEvents();
        const bool ok = bench::untimedCheck(state, [&] {
            grown = std::max(grown, residentKiB() - before);
            return checkShown(document, view, strip, int(state.range(0)));
        });
        if (!ok) break;
    }
    imageview::setDecodeHook(nullptr);
    state.counters["decodes"] = decodes;
    state.counters["rss_growth_KiB"] = double(grown);
}
BENCHMARK(BM_OpenWithThumbnails)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::initialize(&argc, argv);
    return bench::run();
}
