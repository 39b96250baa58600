// Loading a folder into the document workspace, against the documents query
// alone: a folder of 1,000 documents, and a folder of 10 among 100,000
// folders of 10 documents, on an SQLite file and, when MIRL_TEST_PG names a
// PostgreSQL server, on a fresh database there (dropped at the end).
//
//   bench_workspace_load [--benchmark_filter=...]
//
// MIRL_BENCH_FOLDERS changes the number of folders of 10 documents. The
// window runs offscreen. "Window" is LoadData as the main window calls it:
// the folder row, the folder panel, the grid, and the row change that shows
// the first document (no file row, so no page is decoded). "Query" is the
// grid's documents query through the database layer, and "AllQueries" every
// statement a load sends, without the window.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchDatabase.h"
#include "core/settings/AppSettings.h"
#include "core/fields/FieldLists.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompt.h"
#include "shell/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/RegisterWindows.h"
#include "workspace/frmMainQV.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mirl;

namespace {

using bench::folderCount;

constexpr int kBigFolder = 1000; // documents

struct BenchDb : bench::BenchDatabase {
    int folders = folderCount();
    qint32 bigFolder = 0;
    qint32 smallFolder = 0;
    shell::WindowRegistry registry;
    std::unique_ptr<shell::mdiMain> main;
    workspace::frmMainQV* window = nullptr;

    ~BenchDb() override {
        if (main) main->UnloadWindow(QStringLiteral("frmMainQV"));
        main.reset();
    }

    // `folders` folders of 10 documents, then one folder of 1,000.
    void populate() {
        fillFolders(folders, 10);
        bigFolder = folders + 1;
        smallFolder = folders / 2;
        db::Transaction t(conn());
        addFolders(bigFolder, 1);
        addDocuments(QString::number(bigFolder), qint64(folders) * 10, kBigFolder);
        t.commit();
        conn().exec(QStringLiteral("ANALYZE"));
    }

    void openWindow() {
        core::GetSettings(s.settings);
        s.rights.PermAdmin = true;
        workspace::registerWindows(registry);
        main = std::make_unique<shell::mdiMain>(s, registry);
        main->resize(1280, 800);
        main->show();
        window = qobject_cast<workspace::frmMainQV*>(main->LoadWindow(QStringLiteral("frmMainQV")));
        main->showChild(window);
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

void BM_Window(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    const int expected = big ? kBigFolder : 10;
    for (auto _ : state) {
        b->s.handover.CurrentMainID = folder;
        b->window->LoadData(0);
        if (b->window->docs().count() != expected) state.SkipWithError("the grid did not list the folder");
    }
}

QString documentsQuery(BenchDb* b) {
    return QStringLiteral("select ") + core::GetDocFieldListAliased(b->s.link) +
           QStringLiteral(" from tblDocuments as d, tblverlatest as v where d.mainid=v.mainid and d.docid=v.docid "
                          "and d.MainID = ? order by d.docid");
}

void BM_Query(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    const int expected = big ? kBigFolder : 10;
    const QString sql = documentsQuery(b);
    for (auto _ : state) {
        const db::Recordset rs = b->conn().query(sql, {folder});
        if (rs.recordCount() != expected) state.SkipWithError("the query did not list the folder");
    }
}

// Every statement of a load, read the way the window reads it.
void BM_AllQueries(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    for (auto _ : state) {
        db::Connection& c = b->conn();
        const QString folderList = core::GetFolderFieldList(b->s.link);
        const db::Recordset row =
            c.query(QStringLiteral("select ") + folderList + QStringLiteral(" from tblMain where mainid=?"), {folder});
        c.query(QStringLiteral("select mainid,docid, expdate from tblarch where mainid=?"), {folder});
        const db::Recordset docs = c.query(documentsQuery(b), {folder});
        c.query(QStringLiteral("select * from tblDocPath where docid = ? order by docpathid"), {docs.valueAt(0, 0)});
        benchmark::DoNotOptimize(row.recordCount());
    }
}

void registerFor(BenchDb* b) {
    const std::string k = b->kind.toStdString();
    for (bool big : {true, false}) {
        const std::string what = big ? "Folder1000Documents" : "FolderOf10Among" + std::to_string(b->folders);
        benchmark::RegisterBenchmark((what + "/Window/" + k).c_str(), BM_Window, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((what + "/Query/" + k).c_str(), BM_Query, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((what + "/AllQueries/" + k).c_str(), BM_AllQueries, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::initialize(&argc, argv);
    QApplication app(argc, argv);
    bench::BenchPrompt quiet;
    ui::setPromptService(&quiet);
    const int code = bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) {
        b.populate();
        b.openWindow();
        registerFor(&b);
    });
    ui::setPromptService(nullptr);
    return code;
}
