// Opening a long document in the page viewer and the thumbnail strip: A4
// pages at 300 dpi (bilevel, CCITT G4), 10 to 1,000 of them. The time, the
// pages decoded and the memory taken should not grow with the page count.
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

using namespace mirl;

namespace {

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : 0;
}

void BM_OpenWithThumbnails(benchmark::State& state) {
    const QString path = bench::document(int(state.range(0)));
    int decodes = 0;
    imageview::setDecodeHook([&](const QString&, int) { ++decodes; });
    const long before = residentKiB();
    long grown = 0;
    for (auto _ : state) {
        decodes = 0;
        imageview::PageView view;
        view.resize(800, 1000);
        view.show();
        view.setImage(path);
        view.setPage(1);
        view.display();
        view.fitTo(imaging::FitWidth);
        imageview::ThumbnailStrip strip;
        strip.resize(160, 1000);
        strip.show();
        strip.setImage(path);
        for (int i = 0; i < 100; ++i)
            QCoreApplication::processEvents();
        state.PauseTiming();
        grown = std::max(grown, residentKiB() - before);
        // Page 1 shown, whole, and a row for every page in the strip.
        if (!view.imageDisplayed() || view.page() != 1 || view.pageCount() != state.range(0) ||
            view.imageWidth() != 2480 || strip.thumbnails()->rowCount() != state.range(0))
            state.SkipWithError("the viewer or the strip does not show the document");
        state.ResumeTiming();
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
