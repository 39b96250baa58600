// Loading a folder into the document workspace, against the engine running
// the documents query alone: a folder of 1,000 documents, and a folder of 10
// among 100,000 folders of 10 documents, on an SQLite file and, when
// MIRL_TEST_PG names a PostgreSQL server, on a fresh database there (dropped
// at the end).
//
//   bench_workspace_load [--benchmark_filter=...]
//
// MIRL_BENCH_FOLDERS changes the number of folders of 10 documents. The
// window runs offscreen. "Window" is LoadData as the main window calls it:
// the folder row, the folder panel, the grid, and the row change that shows
// the first document (no file row, so no page is decoded). "Query" is the
// grid's documents query through our database layer, "Engine" the same
// query through the engine's own C API in this process (sqlite3 with our
// SQL functions registered, libpq), the anchor; "AllQueries" every
// statement a load sends, through our layer, without the window. Every
// iteration is checked against the engine's rows: the grid and the query
// list the same documents, with the same values, in the same order.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchDatabase.h"
#include "bench/support/EngineAnchor.h"
#include "core/settings/AppSettings.h"
#include "core/fields/FieldLists.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompt.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/RegisterWindows.h"
#include "workspace/frmMainQV.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace mirl;

namespace {

using bench::folderCount;
using bench::timed;

constexpr int kBigFolder = 1000; // documents

struct BenchDb : bench::BenchDatabase {
    int folders = folderCount();
    qint32 bigFolder = 0;
    qint32 smallFolder = 0;
    windowhost::WindowRegistry registry;
    std::unique_ptr<shell::mdiMain> main;
    workspace::frmMainQV* window = nullptr;
    std::unique_ptr<bench::EngineAnchor> engine;
    bench::EngineRows bigRows, smallRows; // the engine's documents of each folder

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

QString documentsQuery(BenchDb* b) {
    return QStringLiteral("select ") + core::GetDocFieldListAliased(b->s.link) +
           QStringLiteral(" from tblDocuments as d, tblverlatest as v where d.mainid=v.mainid and d.docid=v.docid "
                          "and d.MainID = ? order by d.docid");
}

bench::EngineRows asRows(const db::Recordset& rs) {
    bench::EngineRows rows(size_t(rs.recordCount()));
    for (int r = 0; r < rs.recordCount(); ++r)
        for (int c = 0; c < rs.fieldCount(); ++c)
            rows[size_t(r)].push_back(bench::asEngineText(rs.valueAt(r, c)));
    return rows;
}

void BM_Window(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    const bench::EngineRows& expected = big ? b->bigRows : b->smallRows;
    timed(
        state,
        [&] {
            b->s.handover.CurrentMainID = folder;
            static_cast<core::WorkspaceView*>(b->window)->LoadData(0);
        },
        [&]() -> std::string {
            if (static_cast<core::WorkspaceView*>(b->window)->folderNumberText() != QString::number(folder))
                return "the folder panel shows another folder";
            if (b->window->model().docs().currentRow() != 0) return "the first document is not the current one";
            const std::string wrong = bench::compareRows(expected, asRows(b->window->model().docs().rows()));
            return wrong.empty() ? wrong : "the grid: " + wrong;
        });
}

void BM_Query(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    const QString sql = documentsQuery(b);
    db::Recordset rs;
    timed(
        state, [&] { rs = b->conn().query(sql, {folder}); },
        [&] { return bench::compareRows(big ? b->bigRows : b->smallRows, asRows(rs)); });
}

// The anchor: the engine's own C API.
void BM_Engine(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    const QString sql = documentsQuery(b);
    bench::EngineRows rows;
    timed(
        state, [&] { rows = b->engine->query(sql, {folder}); },
        [&] { return bench::compareRows(big ? b->bigRows : b->smallRows, rows); });
}

// Every statement of a load, read the way the window reads it.
void BM_AllQueries(benchmark::State& state, BenchDb* b, bool big) {
    const qint32 folder = big ? b->bigFolder : b->smallFolder;
    db::Recordset docs;
    timed(
        state,
        [&] {
            db::Connection& c = b->conn();
            const QString folderList = core::GetFolderFieldList(b->s.link);
            const db::Recordset row = c.query(
                QStringLiteral("select ") + folderList + QStringLiteral(" from tblMain where mainid=?"), {folder});
            c.query(QStringLiteral("select mainid,docid, expdate from tblarch where mainid=?"), {folder});
            docs = c.query(documentsQuery(b), {folder});
            c.query(QStringLiteral("select * from tblDocPath where docid = ? order by docpathid"),
                    {docs.valueAt(0, 0)});
        },
        [&] { return bench::compareRows(big ? b->bigRows : b->smallRows, asRows(docs)); });
}

void registerFor(BenchDb* b) {
    const std::string k = b->kind.toStdString();
    for (bool big : {true, false}) {
        const std::string what = big ? "Folder1000Documents" : "FolderOf10Among" + std::to_string(b->folders);
        benchmark::RegisterBenchmark((what + "/Window/" + k).c_str(), BM_Window, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((what + "/Query/" + k).c_str(), BM_Query, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((what + "/Engine/" + k).c_str(), BM_Engine, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((what + "/AllQueries/" + k).c_str(), BM_AllQueries, b, big)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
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
        b.engine = bench::EngineAnchor::open(b.conn(), qEnvironmentVariable("MIRL_TEST_PG"));
        const QString sql = documentsQuery(&b);
        b.bigRows = b.engine->query(sql, {b.bigFolder});
        b.smallRows = b.engine->query(sql, {b.smallFolder});
        if (b.bigRows.size() != size_t(kBigFolder) || b.smallRows.size() != 10)
            throw std::runtime_error("the engine does not list the folders' documents");
        registerFor(&b);
    });
    ui::setPromptService(nullptr);
    return code;
}
