// The folder tree "Select" on 100,000 folders of 10 documents: opening the
// window until the tree is painted (its first part of folders), until every
// folder is listed, and the folder query alone; and opening one folder,
// against its documents query alone. On an SQLite file
// and, when MIRL_TEST_PG names a PostgreSQL server, on a fresh database
// there (dropped at the end).
//
//   bench_select_tree [--benchmark_filter=...]
//
// MIRL_BENCH_FOLDERS changes the number of folders. The window runs
// offscreen inside a main window of 1280x800.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchDatabase.h"
#include "core/settings/AppSettings.h"
#include "core/Session.h"
#include "records/FolderTree.h"
#include "records/RegisterWindows.h"
#include "records/frmSelect.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"

#include <QApplication>
#include <QDate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace mirl;

namespace {

const QString kWindow = QStringLiteral("frmSelect");

struct BenchDb : bench::BenchDatabase {
    int folders = bench::folderCount();
    qint32 folder = 0;
    shell::WindowRegistry registry;
    std::unique_ptr<shell::mdiMain> main;

    ~BenchDb() override {
        if (main) main->UnloadWindow(kWindow);
        main.reset();
    }

    void prepare() {
        fillFolders(folders, 10);
        conn().exec(QStringLiteral("ANALYZE"));
        folder = folders / 2;
        core::GetSettings(s.settings);
        s.rights.PermAdmin = true;
        records::registerWindows(registry);
        main = std::make_unique<shell::mdiMain>(s, registry);
        main->resize(1280, 800);
        main->show();
    }

    records::frmSelect* open() {
        auto* w = qobject_cast<records::frmSelect*>(main->ShowWindow(kWindow));
        if (w) w->TreeView1->viewport()->repaint();
        return w;
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

// Loading the window and painting the tree: the first part of the folders.
void BM_OpenWindow(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        records::frmSelect* w = b->open();
        if (!w || w->node(records::kRootKey)->childCount() != std::min(b->folders, records::frmSelect::kFoldersAtOnce))
            state.SkipWithError("the tree did not list the first folders");
        state.PauseTiming();
        b->main->UnloadWindow(kWindow);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

// The same until every folder is listed (the rest comes while the window is
// in use).
void BM_AllFolders(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        records::frmSelect* w = b->open();
        if (w) w->loadRemainingFolders();
        if (!w || w->node(records::kRootKey)->childCount() != b->folders)
            state.SkipWithError("the tree did not list every folder");
        state.PauseTiming();
        b->main->UnloadWindow(kWindow);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

void BM_FolderQuery(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        const QList<records::NodeRow> rows = records::folderNodes(b->s.link);
        if (rows.size() != b->folders) state.SkipWithError("the query did not list every folder");
    }
}

// Opening one folder in the tree: its documents read, added and painted.
void BM_OpenFolder(benchmark::State& state, BenchDb* b) {
    records::frmSelect* w = b->open();
    if (w) w->loadRemainingFolders();
    QTreeWidgetItem* n = w ? w->node(records::folderKey(b->folder)) : nullptr;
    if (!n) {
        state.SkipWithError("no folder node");
        return;
    }
    w->TreeView1->setCurrentItem(n);
    for (auto _ : state) {
        w->DisplayChild();
        w->TreeView1->viewport()->repaint();
        if (n->childCount() != 10) state.SkipWithError("the folder did not list its documents");
    }
    b->main->UnloadWindow(kWindow);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_DocumentsQuery(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        const QList<records::NodeRow> rows = records::documentNodes(b->s.link, b->folder, QDate::currentDate());
        if (rows.size() != 10) state.SkipWithError("the query did not list the folder");
    }
}

void registerFor(BenchDb* b) {
    const std::string k = "/" + b->kind.toStdString();
    const std::string n = std::to_string(b->folders);
    const auto add = [&](const std::string& name, void (*fn)(benchmark::State&, BenchDb*)) {
        benchmark::RegisterBenchmark((name + k).c_str(), fn, b)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("Folders" + n + "/OpenWindow", BM_OpenWindow);
    add("Folders" + n + "/AllFolders", BM_AllFolders);
    add("Folders" + n + "/FolderQuery", BM_FolderQuery);
    add("Folders" + n + "/OpenFolder", BM_OpenFolder);
    add("Folders" + n + "/DocumentsQuery", BM_DocumentsQuery);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::initialize(&argc, argv);
    QApplication app(argc, argv);
    bench::BenchPrompt quiet;
    ui::setPromptService(&quiet);
    const int code = bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) {
        b.prepare();
        registerFor(&b);
    });
    ui::setPromptService(nullptr);
    return code;
}
