// The page viewer's commands on page 500 of a 1,000-page document (A4,
// 300 dpi, CCITT G4), each beside the imaging core's bare decode of that
// page: turning to the page (file open, page found and decoded, shown),
// zooming it (scaled and painted again) and turning it a quarter (page
// rotated, file rewritten with the other 999 pages copied as stored).
// Page 500 carries a black square over its top-left quarter, so every
// iteration checks what the user would see: page 500 on screen (the square
// where the turn puts it), and after a turn the file's page 500 turned with
// the other pages as they were.
// Run by hand: build/bench/imageview/bench_page_commands

#include "bench/support/BenchMain.h"
#include "bench/support/BenchPages.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <string>

using namespace mirl;

namespace {

constexpr int kPages = 1000;
constexpr int kPage = 500;

QString document() {
    return bench::document(kPages, kPage);
}

void BM_BareDecode(benchmark::State& state) {
    const QString path = document();
    for (auto _ : state) {
        const imaging::TiffFile f(path);
        const QImage page = f.readPage(kPage);
        if (!bench::untimedCheck(state, [&] {
                return std::string(bench::darkQuarter(page) != 0 ? "the page decoded is not page 500" : "");
            }))
            break;
    }
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);

// A viewer the size of the workspace's page pane, showing page 1.
struct Viewer {
    imaging::PageDocument document;
    imageview::PageView view{document};
    explicit Viewer(const QString& path) {
        view.resize(700, 900);
        view.show();
        document.setImage(path);
        document.setPage(1);
        document.open();
        view.fitTo(imaging::FitBest);
    }
    // Painted as the screen would show it.
    QImage paint() { return view.grab().toImage(); }
};

// "" when the viewer shows page 500 with its square in quarter `quarter`.
std::string shows500(Viewer& v, const QImage& shown, int quarter) {
    if (v.document.page() != kPage) return "the viewer is on page " + std::to_string(v.document.page());
    const int q = bench::darkQuarter(shown);
    if (q != quarter) return "the square of page 500 is in quarter " + std::to_string(q) + ", not " + std::to_string(quarter);
    return {};
}

void BM_TurnToPage500(benchmark::State& state) {
    Viewer v(document());
    for (auto _ : state) {
        state.PauseTiming();
        v.document.setPage(1);
        v.document.open();
        v.paint();
        state.ResumeTiming();
        v.document.setPage(kPage);
        v.document.open();
        const QImage shown = v.paint();
        if (!bench::untimedCheck(state, [&] { return shows500(v, shown, 0); })) break;
    }
}
BENCHMARK(BM_TurnToPage500)->Unit(benchmark::kMillisecond);

void BM_ZoomPage500(benchmark::State& state) {
    Viewer v(document());
    v.document.setPage(kPage);
    v.document.open();
    float zoom = 25;
    for (auto _ : state) {
        // Zoom In's steps from 25 % to 200 %, then again.
        zoom = zoom >= 200 ? 25 : zoom + 25;
        v.view.setZoom(zoom);
        v.view.refresh();
        const QImage shown = v.paint();
        // At 25 % the whole page is in the pane, its square at the top left.
        if (!bench::untimedCheck(state, [&] {
                return std::string(v.view.zoom() != zoom || v.document.page() != kPage ||
                                           (zoom == 25 && bench::darkQuarter(shown) != 0)
                                       ? "the zoomed pane does not show page 500 at the zoom asked for"
                                       : "");
            }))
            break;
    }
}
BENCHMARK(BM_ZoomPage500)->Unit(benchmark::kMillisecond);

void BM_RotatePage500(benchmark::State& state) {
    // A copy of its own: every turn rewrites the file.
    const QString path = bench::scratch().filePath(QStringLiteral("turned.tif"));
    QFile::remove(path);
    QFile::copy(document(), path);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    const imaging::PageInfo before = imaging::TiffFile(path).pageInfo(kPage);
    Viewer v(path);
    v.document.setPage(kPage);
    v.document.open();
    // Clockwise, the square goes from the top left to the top right, the
    // bottom right, the bottom left.
    const int quarters[] = {1, 3, 2, 0};
    int turns = 0;
    for (auto _ : state) {
        v.document.rotate(90);
        v.document.save();
        const QImage shown = v.paint();
        const bool ok = bench::untimedCheck(state, [&]() -> std::string {
            ++turns;
            benchmark::DoNotOptimize(shown);
            if (v.document.page() != kPage) return "the viewer left page 500";
            const imaging::TiffFile saved(path);
            const imaging::PageInfo info = saved.pageInfo(kPage);
            const bool across = turns % 2 == 1;
            if (saved.pageCount() != kPages)
                return "the file has " + std::to_string(saved.pageCount()) + " pages";
            if (info.width != (across ? before.height : before.width))
                return "page 500 is not turned in the file";
            if (bench::darkQuarter(saved.readPage(kPage)) != quarters[(turns - 1) % 4])
                return "page 500 is turned the wrong way in the file";
            if (saved.pageInfo(kPage - 1).width != before.width ||
                saved.pageInfo(kPage + 1).width != before.width)
                return "the pages beside page 500 changed";
            return {};
        });
        if (!ok) break;
    }
}
BENCHMARK(BM_RotatePage500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::initialize(&argc, argv);
    return bench::run();
}
