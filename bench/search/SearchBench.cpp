// Searches over 100,000 folders of 10 documents (5 folder and 5 document
// fields), on an SQLite file and, when MIRL_TEST_PG names a PostgreSQL
// server, on a fresh database there (dropped at the end):
//
//   bench_search [--benchmark_filter=...]
//
// For each search, "Ours" is the statement through the database layer with
// the hits made from its rows (what the window's worker runs), and "Engine"
// the same statement through the engine's own C API in this process (sqlite3
// with our SQL functions registered, libpq), every row read: the anchor.
// "Window" is a search of 10,000 hits through the window: the Search button
// to the filled list. Every iteration is checked against the engine's rows
// for the statement: the same hits, values and marks (in any order: the
// statement sets none).
// MIRL_BENCH_FOLDERS changes the number of folders.

#include "bench/support/BenchMain.h"
#include "bench/support/BenchDatabase.h"
#include "bench/support/EngineAnchor.h"
#include "core/settings/AppSettings.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Transaction.h"
#include "search/RegisterWindows.h"
#include "search/ResultModel.h"
#include "search/SearchQuery.h"
#include "search/SearchRun.h"
#include "search/frmSearch.h"
#include "windowhost/WindowRegistry.h"
#include "shell/mdiMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace mirl;

namespace {

using bench::folderCount;
using bench::timed;

struct BenchDb : bench::BenchDatabase {
    int folders = folderCount();
    search::FieldNames fields;
    windowhost::WindowRegistry registry;
    std::unique_ptr<shell::mdiMain> main;
    QString server; // PostgreSQL: the server's connection string
    std::unique_ptr<bench::EngineAnchor> engine;

    ~BenchDb() override {
        if (main) main->UnloadWindow(QStringLiteral("frmSearch"));
        main.reset();
    }

    void populate() {
        for (const char* f : {"CLIENT", "GRP", "F3", "F4", "F5"})
            addField(true, QString::fromLatin1(f), db::type::VarWChar);
        for (const char* f : {"TITLE", "KIND", "D3", "D4", "D5"})
            addField(false, QString::fromLatin1(f), db::type::VarWChar);
        const QString now = conn().dialect().now();
        db::Transaction t(conn());
        conn().exec(
            QStringLiteral("insert into tblMain (MainID, \"CLIENT\", \"GRP\", \"F3\", \"F4\", \"F5\") "
                           "select i, 'Client ' || i, 'Group ' || (i % 10), 'three', 'four', 'five' from ") +
            numbers(folders));
        const QString doc = QStringLiteral("i");
        const QString folderOf = QStringLiteral("((i - 1) / 10 + 1)");
        const int docs = folders * 10;
        conn().exec(
            QStringLiteral("insert into tblDocuments (DocID, MainID, \"TITLE\", \"KIND\", \"D3\", \"D4\", "
                           "\"D5\") select i, %1, 'Title ' || i, 'Kind ' || (i % 100), 'x', 'y', 'z' from ")
                .arg(folderOf) +
            numbers(docs));
        conn().exec(QStringLiteral("insert into tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) "
                                   "select %1, %2, 1, %2, %3 from ")
                        .arg(folderOf, doc, now) +
                    numbers(docs));
        conn().exec(QStringLiteral("insert into tblVerLatest (MainID, DocID, VerDocID, DateCreated) "
                                   "select %1, %2, %2, %3 from ")
                        .arg(folderOf, doc, now) +
                    numbers(docs));
        // Expiry entries on every 7th folder: archived ones (listed when
        // included) and pending ones not yet due.
        conn().exec(
            QStringLiteral("insert into tblArch (MainID, DocID, ExpDate, Arch) select i * 7, 0, ?, 1 from ") +
                numbers(folders / 14),
            {conn().dialect().dateValue(QDate::currentDate().addDays(-30))});
        conn().exec(
            QStringLiteral(
                "insert into tblArch (MainID, DocID, ExpDate, Arch) select i * 7 + 7 * (%1), 0, ?, 0 from ")
                    .arg(folders / 14) +
                numbers(folders / 14),
            {conn().dialect().dateValue(QDate::currentDate().addDays(30))});
        t.commit();
        conn().exec(QStringLiteral("ANALYZE"));
        fields = search::readFieldNames(conn());
    }

    void openWindow() {
        core::GetSettings(s.settings);
        s.rights.PermAdmin = true;
        search::registerWindows(registry);
        main = std::make_unique<shell::mdiMain>(s, registry);
        main->resize(1280, 800);
        main->show();
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

search::SearchRequest documentSearch() {
    search::SearchRequest r;
    r.folders = false;
    r.columns = QStringList{"CLIENT", "TITLE", "KIND", "D3", "D4", "D5"};
    r.rows[0] = {QStringLiteral("TITLE"), QStringLiteral("Title 1")};
    r.rows[1] = {QStringLiteral("KIND"), QStringLiteral("Kind 42")};
    return r;
}

search::SearchRequest withinFolders() {
    search::SearchRequest r = documentSearch();
    r.rows[0] = {QStringLiteral("KIND"), QStringLiteral("Kind 4")};
    r.rows[1] = {};
    r.folderRow = {QStringLiteral("CLIENT"), QStringLiteral("Client 12")};
    return r;
}

// The hits as the engine's rows of the statement: the number (and the
// folder's, for documents), the cells, the mark.
bench::EngineRows asRows(const QList<search::Hit>& hits, bool folders) {
    bench::EngineRows rows;
    rows.reserve(size_t(hits.size()));
    for (const search::Hit& h : hits) {
        std::vector<std::string> row{std::to_string(h.id)};
        if (!folders) row.emplace_back(); // the folder number is not kept
        for (const QString& c : h.cells)
            row.push_back(c.toStdString());
        row.emplace_back(h.marked ? "1" : "0");
        rows.push_back(std::move(row));
    }
    return rows;
}

// "" when `hits` are the engine's rows of `st`. The statement has no order
// (hits come as the database returns them, and the server returns them in
// another order from one run to the next), so the rows are compared sorted.
std::string checkHits(BenchDb* b, const search::Statement& st, bool folders, const QList<search::Hit>& hits) {
    bench::EngineRows engine = b->engine->query(st.sql, st.values);
    for (std::vector<std::string>& row : engine) {
        if (!folders && row.size() > 1) row[1].clear();
        std::string& mark = row.back();
        mark = mark == "1" ? "1" : "0";
    }
    if (engine.empty()) return "the engine finds nothing";
    bench::EngineRows ours = asRows(hits, folders);
    std::sort(engine.begin(), engine.end());
    std::sort(ours.begin(), ours.end());
    return bench::compareRows(engine, ours);
}

void BM_Ours(benchmark::State& state, BenchDb* b, search::SearchRequest r) {
    const search::Statement st = search::searchStatement(b->conn().dialect(), b->fields, r);
    QList<search::Hit> hits;
    timed(
        state, [&] { hits = search::runSearch(b->conn(), st, r.folders, int(r.columns.size())); },
        [&] { return checkHits(b, st, r.folders, hits); });
    state.counters["hits"] = double(hits.size());
}

// The anchor: the engine's own C API, every row read.
void BM_Engine(benchmark::State& state, BenchDb* b, search::SearchRequest r) {
    const search::Statement st = search::searchStatement(b->conn().dialect(), b->fields, r);
    const QList<search::Hit> ours = search::runSearch(b->conn(), st, r.folders, int(r.columns.size()));
    bench::EngineRows rows;
    timed(
        state, [&] { rows = b->engine->query(st.sql, st.values); },
        [&]() -> std::string {
            if (rows.size() != size_t(ours.size()))
                return "the engine gives " + std::to_string(rows.size()) + " rows, ours " +
                       std::to_string(ours.size());
            return {};
        });
    state.counters["hits"] = double(rows.size());
}

// The Search button to the filled list: a folder search of 10,000 hits.
void BM_Window(benchmark::State& state, BenchDb* b) {
    b->s.settings.SrchWidth = QStringLiteral("12000");
    b->s.settings.SrchHeight = QStringLiteral("10000");
    b->main->ShowSearch();
    auto* w = qobject_cast<search::frmSearch*>(b->main->loadedWindow(QStringLiteral("frmSearch")));
    if (!w) {
        state.SkipWithError("no search window");
        return;
    }
    w->cboSearch(0)->setCurrentIndex(w->cboSearch(0)->findText(QStringLiteral("GRP")));
    w->txtSearch(0)->setText(QStringLiteral("Group 3"));
    w->chkArch->setChecked(true);
    timed(
        state,
        [&] {
            QEventLoop loop;
            QObject::connect(w, &search::frmSearch::searchFinished, &loop, &QEventLoop::quit);
            w->cmdSearch->click();
            if (w->searching()) loop.exec();
        },
        [&]() -> std::string {
            const search::SearchRequest r = w->request();
            if (w->results().rowCount() != b->folders / 10)
                return "the list shows " + std::to_string(w->results().rowCount()) + " hits";
            return checkHits(b, search::searchStatement(b->conn().dialect(), b->fields, r), r.folders,
                             w->results().hits());
        });
    state.counters["hits"] = double(w->results().rowCount());
    b->main->ShowSearch();
}

void registerFor(BenchDb* b) {
    const std::string k = b->kind.toStdString();
    const std::pair<const char*, search::SearchRequest> searches[] = {{"TwoConditions", documentSearch()},
                                                                      {"WithinFolders", withinFolders()}};
    for (const auto& [name, r] : searches) {
        benchmark::RegisterBenchmark((std::string(name) + "/Ours/" + k).c_str(), BM_Ours, b, r)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark((std::string(name) + "/Engine/" + k).c_str(), BM_Engine, b, r)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    benchmark::RegisterBenchmark(("List10000Hits/Window/" + k).c_str(), BM_Window, b)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::initialize(&argc, argv);
    QApplication app(argc, argv);
    bench::BenchPrompt quiet;
    ui::setPromptService(&quiet);
    const int code = bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) {
        b.server = qEnvironmentVariable("MIRL_TEST_PG");
        b.populate();
        b.openWindow();
        b.engine = bench::EngineAnchor::open(b.conn(), b.server);
        registerFor(&b);
    });
    ui::setPromptService(nullptr);
    return code;
}
