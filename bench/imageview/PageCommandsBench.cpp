// The page viewer's commands on page 500 of a 1,000-page document (A4,
// 300 dpi, CCITT G4), each beside the imaging core's bare decode of that
// page: turning to the page (file open, page found and decoded, shown),
// zooming it (scaled and painted again) and turning it a quarter (page
// rotated, file rewritten with the other 999 pages copied as stored).
// Run by hand: build/bench/imageview/bench_page_commands

#include "bench/support/BenchMain.h"
#include "bench/support/BenchPages.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace mirl;

namespace {

constexpr int kPages = 1000;
constexpr int kPage = 500;

void BM_BareDecode(benchmark::State& state) {
    const QString path = bench::document(kPages);
    for (auto _ : state) {
        const imaging::TiffFile f(path);
        benchmark::DoNotOptimize(f.readPage(kPage));
    }
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

// A viewer the size of the workspace's page pane, showing page 1.
struct Viewer {
    imageview::PageView view;
    explicit Viewer(const QString& path) {
        view.resize(700, 900);
        view.show();
        view.setImage(path);
        view.setPage(1);
        view.display();
        view.fitTo(imaging::FitBest);
    }
    // Painted as the screen would show it.
    void paint() { benchmark::DoNotOptimize(view.grab()); }
};

void BM_TurnToPage500(benchmark::State& state) {
    Viewer v(bench::document(kPages));
    for (auto _ : state) {
        state.PauseTiming();
        v.view.setPage(1);
        v.view.display();
        v.paint();
        state.ResumeTiming();
        v.view.setPage(kPage);
        v.view.display();
        v.paint();
    }
}
BENCHMARK(BM_TurnToPage500)->Unit(benchmark::kMillisecond);

void BM_ZoomPage500(benchmark::State& state) {
    Viewer v(bench::document(kPages));
    v.view.setPage(kPage);
    v.view.display();
    float zoom = 25;
    for (auto _ : state) {
        // Zoom In's steps from 25 % to 200 %, then again.
        zoom = zoom >= 200 ? 25 : zoom + 25;
        v.view.setZoom(zoom);
        v.view.refresh();
        v.paint();
    }
}
BENCHMARK(BM_ZoomPage500)->Unit(benchmark::kMillisecond);

void BM_RotatePage500(benchmark::State& state) {
    // A copy of its own: every turn rewrites the file.
    const QString path = bench::scratch().filePath(QStringLiteral("turned.tif"));
    QFile::remove(path);
    QFile::copy(bench::document(kPages), path);
    Viewer v(path);
    v.view.setPage(kPage);
    v.view.display();
    for (auto _ : state) {
        v.view.rotateRight();
        v.view.savePage();
        v.paint();
    }
}
BENCHMARK(BM_RotatePage500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
