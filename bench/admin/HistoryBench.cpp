// The console's access history on a table of 1,000,000 rows: opening it
// newest first, re-ordering it by a column, and reaching its last row, on an
// SQLite file and, when MIRL_TEST_PG names a PostgreSQL server, on a fresh
// database there (dropped at the end). Each step is what the list does
// before it can paint: count the rows and read the page on screen.
//
//   bench_admin_history [--benchmark_filter=...]
//
// MIRL_BENCH_HISTORY changes the number of rows. Times are wall-clock. Every
// step is checked against the engine (its own C API, in this process): the
// rows on screen are the engine's rows of the table in that order, at that
// place.

#include "bench/support/BenchMain.h"
#include "admin/HistoryModel.h"
#include "bench/support/BenchDatabase.h"
#include "bench/support/EngineAnchor.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace mirl;

namespace {

int rowCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MIRL_BENCH_HISTORY", &ok);
    return ok && n > 0 ? n : 1000000;
}

struct BenchDb {
    QString kind;
    core::Session s;
    QTemporaryDir dir;
    std::unique_ptr<db::Connection> admin;
    QString pgDatabase;
    std::unique_ptr<bench::EngineAnchor> engine;

    ~BenchDb() {
        engine.reset();
        if (s.link.SharedConn) s.link.SharedConn->close();
        if (!admin || pgDatabase.isEmpty()) return;
        try {
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
        } catch (const std::exception& e) {
            qWarning("bench: could not drop %s: %s", qPrintable(pgDatabase), e.what());
        }
    }
};

void fill(BenchDb& b) {
    db::Connection& c = b.s.link.sharedConn();
    const int n = rowCount();
    QElapsedTimer t;
    t.start();
    if (b.kind == QLatin1String("SQLite")) {
        c.exec(QStringLiteral(
                   "with recursive g(n) as (select 1 union all select n+1 from g limit %1) "
                   "insert into tblhistory (userid, stationid, funct, mainid, docid, ts) "
                   "select 'user' || (n % 500), '10.0.' || (n % 250) || '.' || (n % 200), "
                   "'Desktop Client - ' || case n % 4 when 0 then 'Log In' when 1 then 'Add Document' "
                   "when 2 then 'Update Folder' else 'Delete Document' end, n % 10000, n % 100000, "
                   "strftime('%Y-%m-%d %H:%M:%S', '2020-01-01', '+' || n || ' minutes') from g")
                   .arg(n));
    } else {
        c.exec(QStringLiteral(
                   "insert into tblhistory (userid, stationid, funct, mainid, docid, ts) "
                   "select 'user' || (g % 500), '10.0.' || (g % 250) || '.' || (g % 200), "
                   "'Desktop Client - ' || (array['Log In','Add Document','Update Folder','Delete Document'])"
                   "[1 + g % 4], g % 10000, g % 100000, timestamp '2020-01-01' + g * interval '1 minute' "
                   "from generate_series(1, %1) g")
                   .arg(n));
        c.exec(QStringLiteral("analyze tblhistory"));
    }
    qInfo("bench: %s: %d history rows made in %lld ms", qPrintable(b.kind), n, t.elapsed());
}

std::unique_ptr<BenchDb> makeDb(const QString& kind) {
    auto b = std::make_unique<BenchDb>();
    b->kind = kind;
    if (kind == QLatin1String("SQLite")) {
        db::schema::createEmbedded(b->s.link.sharedConn(), b->dir.path() + QStringLiteral("/bench.db"));
    } else {
        const QString server = qEnvironmentVariable("MIRL_TEST_PG");
        if (server.isEmpty()) return nullptr;
        b->admin = std::make_unique<db::Connection>();
        b->admin->open(server);
        bench::requireDurableServer(*b->admin);
        b->pgDatabase = QStringLiteral("mirl_bench_history_%1").arg(QCoreApplication::applicationPid());
        b->admin->exec(QStringLiteral("CREATE DATABASE %1").arg(b->pgDatabase));
        b->s.link.sharedConn().open(db::ConnectionString(server).withValue(QStringLiteral("Database"), b->pgDatabase));
        db::schema::BuildOptions o;
        o.setUpLogin = false;
        db::schema::build(b->s.link.sharedConn(), o);
    }
    fill(*b);
    b->engine = bench::EngineAnchor::open(b->s.link.sharedConn(), qEnvironmentVariable("MIRL_TEST_PG"));
    return b;
}

std::unique_ptr<BenchDb> sqlite, pg;

BenchDb* db(const QString& kind) {
    std::unique_ptr<BenchDb>& slot = kind == QLatin1String("SQLite") ? sqlite : pg;
    static bool pgTried = false;
    if (!slot && (kind == QLatin1String("SQLite") || !pgTried)) {
        if (kind != QLatin1String("SQLite")) pgTried = true;
        slot = makeDb(kind);
    }
    return slot.get();
}

constexpr int kScreen = 40;

// What the list reads to show a screenful: the count and the rows on
// screen, every cell but the date as the list shows it.
bench::EngineRows show(admin::HistoryModel& m, int firstRow) {
    bench::EngineRows rows;
    for (int r = firstRow; r < qMin(m.rowCount(), firstRow + kScreen); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < m.columnCount(); ++c) {
            const QVariant v = m.data(m.index(r, c), Qt::DisplayRole);
            if (c < 5) row.push_back(v.toString().toStdString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The engine's screenful of the table in the list's order ("TS DESC" and so
// on), rows of equal value in the order they were written.
std::string check(BenchDb* b, const char* sortBy, int firstRow, const bench::EngineRows& shown) {
    const QStringList words = QString::fromLatin1(sortBy).split(QLatin1Char(' '));
    const QString dir = words.size() > 1 ? QStringLiteral(" desc") : QStringLiteral(" asc");
    const bench::EngineRows expected = b->engine->query(
        QStringLiteral("select userid, stationid, funct, mainid, docid from tblhistory order by %1%2, histid%2 "
                       "limit %3 offset %4")
            .arg(words[0], dir)
            .arg(kScreen)
            .arg(firstRow),
        {});
    return bench::compareRows(expected, shown);
}

void run(benchmark::State& state, const char* kind, const char* sortBy, bool toEnd) {
    BenchDb* b = nullptr;
    try {
        b = db(QLatin1String(kind));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    if (!b) {
        state.SkipWithError("MIRL_TEST_PG is not set");
        return;
    }
    admin::HistoryModel m(b->s);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        m.load(QLatin1String(sortBy));
        const int first = toEnd ? m.rowCount() - kScreen : 0;
        const bench::EngineRows shown = show(m, first);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        std::string wrong = m.rowCount() != rowCount() ? "the list did not count every row" : std::string();
        if (wrong.empty()) wrong = check(b, sortBy, first, shown);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
    state.counters["rows"] = m.rowCount();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::initialize(&argc, argv);
    QList<const char*> kinds{"SQLite"};
    if (qEnvironmentVariableIsEmpty("MIRL_TEST_PG"))
        qWarning("bench: MIRL_TEST_PG is not set; PostgreSQL is not measured");
    else
        kinds << "PostgreSQL";
    const struct {
        const char* name;
        const char* sortBy;
        bool toEnd;
    } steps[] = {{"OpenNewestFirst", "TS DESC", false},
                 {"SortByUser", "UserID", false},
                 {"SortByFunction", "Funct", false},
                 {"SortByDateToLastRow", "TS", true},
                 {"SortByFolderToLastRow", "MainID", true}};
    for (const char* kind : kinds)
        for (const auto& step : steps)
            benchmark::RegisterBenchmark(
                (std::string("BM_") + kind + "_" + step.name).c_str(),
                [kind, step](benchmark::State& state) { run(state, kind, step.sortBy, step.toEnd); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5)
                ->UseManualTime();
    const int code = bench::run();
    // The connections close while the application still exists.
    sqlite.reset();
    pg.reset();
    return code;
}
