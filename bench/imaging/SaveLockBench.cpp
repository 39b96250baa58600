// What the page file's lock costs a save: page 1 of a 4-page document (A4
// at 300 dpi, CCITT G4) turned a quarter (coded again) or moved last (every
// page copied as stored) and the file saved, in one process on the same
// file, once with the writer's lock and once with it switched off; and the
// lock alone, taken and let go. A save waits for the disc
// (fdatasync and the folder's fsync), so the save figures depend on the
// disc TMPDIR is on: run it on the file system the store is on.
// Run by hand: build/bench/imaging/bench_save_lock [--benchmark_filter=...]

#include "bench/support/BenchMain.h"
#include "bench/support/BenchPages.h"
#include "platform/base/FileLock.h"
#include "platform/imaging/TiffFile.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace mirl;

namespace {

// Argument "edit" 0: page 1 turned a quarter (coded again); 1: page 1
// moved last, every page copied as it is stored: the cheapest save, where
// the lock's share is at its largest.
void BM_SavePage(benchmark::State& state) {
    const QString file = bench::document(4);
    const bool turn = state.range(1) == 0;
    const int widthBefore = imaging::TiffFile(file).pageInfo(1).width;
    FileLock::setEnabled(state.range(0) != 0);
    for (auto _ : state) {
        imaging::TiffFile doc(file);
        if (turn)
            doc.rotatePage(1, 90);
        else
            doc.movePage(1, 4);
        doc.save();
    }
    FileLock::setEnabled(true);
    // Every save went in: an odd count of quarter turns swaps the sides.
    const imaging::TiffFile after(file);
    const bool swapped = after.pageInfo(1).width != widthBefore;
    if (after.pageCount() != 4 || after.readPage(4).isNull() || (turn && swapped != (state.iterations() % 2 == 1)))
        state.SkipWithError("a save is missing from the file");
}
BENCHMARK(BM_SavePage)->ArgNames({"locked", "edit"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_LockAlone(benchmark::State& state) {
    const QString file = bench::document(4);
    for (auto _ : state) {
        const FileLock lock(file);
        benchmark::DoNotOptimize(lock.isHeld());
    }
    if (!FileLock::tryLock(file).isHeld()) state.SkipWithError("the lock was not let go");
}
BENCHMARK(BM_LockAlone)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bench::initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return bench::run();
}
