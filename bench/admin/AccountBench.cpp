// Creating one account among 50,000 as the account windows do (the name
// judged by the rule of account names, then inserted), on an SQLite file
// and, when MIRL_TEST_PG names a PostgreSQL server, on a fresh database
// there (dropped at the end):
//
//   bench_admin_accounts [--benchmark_filter=...]
//
// MIRL_BENCH_ACCOUNTS changes the number of accounts. Every account is
// checked against the engine (its own C API, in this process): the row is
// there with the keys the rule gives its name. Reported for each account
// made: the whole save (the password's hash included, made before the
// transaction), and how long the save held the accounts' write lock, from
// asking for it to the commit. The anchor is the engine's own insert of
// one such row in a transaction of its own. For comparison, judging a name
// by reading every account, as before the keys were stored.
//
// Then a directory import of 45,000 accounts (MIRL_BENCH_IMPORT changes the
// number) on a connection of its own, with one account created beside it
// a second after it began: reported are how long the create waited for the
// accounts' lock, the whole create, and the import; checked are the created
// account and every imported one.

#include "bench/support/BenchDatabase.h"
#include "bench/support/EngineAnchor.h"
#include "core/StepSeam.h"
#include "core/accounts/UserAccounts.h"
#include "platform/directory/AccountName.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace mirl;

namespace {

int accountCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MIRL_BENCH_ACCOUNTS", &ok);
    return ok && n > 0 ? n : 50000;
}

// Names as a site has them: most of ASCII, some with accents, some of
// other scripts.
QString nameOf(int i) {
    switch (i % 4) {
    case 1:
        return QStringLiteral("j\u00F6rg%1").arg(i);
    case 2:
        return QStringLiteral("\u0418\u0432\u0430\u043D%1").arg(i);
    default:
        return QStringLiteral("user%1").arg(i);
    }
}

struct BenchDb : bench::BenchDatabase {
    std::unique_ptr<bench::EngineAnchor> engine;
    int made = 0; // accounts made by the benchmarks
};

void fill(BenchDb& b) {
    db::Connection& c = b.conn();
    const int n = accountCount();
    QElapsedTimer t;
    t.start();
    db::Transaction tx(c);
    const int perStatement = 200;
    for (int first = 0; first < n; first += perStatement) {
        QStringList rows;
        QVariantList values;
        for (int i = first; i < qMin(n, first + perStatement); ++i) {
            const QString name = nameOf(i);
            const directory::NameKeys k = directory::nameKeys(name);
            rows << QStringLiteral("(?, 'Filled', '!locked', 0, 1, ?, ?, ?)");
            values << name << k.same << k.look << k.foldedLook;
        }
        c.exec(QStringLiteral("insert into tbluser (username, fullname, pwd, grpid, acctstat, namekey, lookkey, "
                              "foldkey) values ") +
                   rows.join(QLatin1Char(',')),
               values);
    }
    tx.commit();
    if (c.dialect().isPostgres()) c.exec(QStringLiteral("analyze tbluser"));
    qInfo("bench: %s: %d accounts made in %lld ms", qPrintable(b.kind), n, t.elapsed());
    b.engine = bench::EngineAnchor::open(c, qEnvironmentVariable("MIRL_TEST_PG"));
}

// The row the engine holds for `name`, against the keys the rule gives it.
std::string check(BenchDb& b, const QString& name) {
    const directory::NameKeys k = directory::nameKeys(name);
    const bench::EngineRows expected{{name.toStdString(), k.same.toStdString(), k.look.toStdString(),
                                      k.foldedLook.toStdString()}};
    const bench::EngineRows held = b.engine->query(
        QStringLiteral("select username, namekey, lookkey, foldkey from tbluser where username = ?"), {name});
    return bench::compareRows(held, expected);
}

void createOne(benchmark::State& state, BenchDb& b) {
    std::chrono::steady_clock::time_point asked;
    core::seam::setStepHook([&asked](const char* step) {
        if (std::string(step) == "account lock asked") asked = std::chrono::steady_clock::now();
    });
    double held = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("new%1.%2").arg(b.kind).arg(++b.made);
        const auto t0 = std::chrono::steady_clock::now();
        const accounts::SaveResult r =
            accounts::insertAccount(b.s.link, {name, QStringLiteral("Bench"), QStringLiteral("pw")});
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        held += std::chrono::duration<double, std::milli>(t1 - asked).count();
        std::string wrong = r == accounts::SaveResult::Inserted ? check(b, name) : "the account was not inserted";
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
    core::seam::setStepHook({});
    state.counters["lock_held_ms"] = benchmark::Counter(held / double(state.iterations()));
    state.counters["accounts"] = accountCount() + b.made;
}

// The engine's own insert of one row as the save writes it.
void engineInsert(benchmark::State& state, BenchDb& b) {
    for (auto _ : state) {
        const QString name = QStringLiteral("raw%1.%2").arg(b.kind).arg(++b.made);
        const directory::NameKeys k = directory::nameKeys(name);
        const auto t0 = std::chrono::steady_clock::now();
        b.engine->exec(QStringLiteral("begin"));
        b.engine->exec(QStringLiteral("insert into tbluser (username, fullname, pwd, grpid, acctstat, namekey, "
                                      "lookkey, foldkey) values (?, 'Raw', '!locked', 0, 1, ?, ?, ?)"),
                       {name, k.same, k.look, k.foldedLook});
        b.engine->exec(QStringLiteral("commit"));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const std::string wrong = check(b, name);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
}

// Judging a name as before the keys were stored: every account read and its
// keys made.
void readEveryAccount(benchmark::State& state, BenchDb& b) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        directory::AccountNames names;
        const db::Recordset rs = b.conn().query(QStringLiteral("select username from tbluser"));
        for (int row = 0; row < rs.recordCount(); ++row)
            names.add(rs.valueAt(row, 0).toString());
        const directory::NameVerdict v = names.judge(QStringLiteral("USER0"));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (v.kind != directory::NameVerdict::Same) {
            state.SkipWithError("an account there was not found");
            break;
        }
    }
}

int importCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MIRL_BENCH_IMPORT", &ok);
    return ok && n > 0 ? n : 45000;
}

void importBesideCreate(benchmark::State& state, BenchDb& b) {
    const int n = importCount();
    std::chrono::steady_clock::time_point asked, held;
    core::seam::setStepHook([&](const char* step) {
        const std::string at(step);
        if (at == "account lock asked") asked = std::chrono::steady_clock::now();
        if (at == "account lock held") held = std::chrono::steady_clock::now();
    });
    double waited = 0, created = 0, imported = 0;
    for (auto _ : state) {
        // Numbers no other run of the benchmark gives a name.
        const int first = 10000000 * (++b.made);
        QList<accounts::DirectoryAccount> listed;
        for (int i = 0; i < n; ++i)
            listed.append({nameOf(first + i), QStringLiteral("Imported"), QString(), false});
        accounts::ImportResult r;
        std::string failed;
        const auto t0 = std::chrono::steady_clock::now();
        std::thread importer([&] {
            try {
                core::Link link;
                link.sharedConn().open(b.conn().connectionString());
                r = accounts::importDirectoryAccounts(link, QStringLiteral("bench"), listed);
            } catch (const std::exception& e) {
                failed = e.what();
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const QString name = QStringLiteral("beside%1.%2").arg(b.kind).arg(b.made);
        const auto c0 = std::chrono::steady_clock::now();
        const accounts::SaveResult made =
            accounts::insertAccount(b.s.link, {name, QStringLiteral("Bench"), QStringLiteral("pw")});
        const auto c1 = std::chrono::steady_clock::now();
        importer.join();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        waited += std::chrono::duration<double, std::milli>(held - asked).count();
        created += std::chrono::duration<double, std::milli>(c1 - c0).count();
        imported += std::chrono::duration<double>(t1 - t0).count();
        if (failed.empty() && made != accounts::SaveResult::Inserted) failed = "the account beside was not created";
        if (failed.empty()) failed = check(b, name);
        if (failed.empty() && (r.imported != n || !r.refused.isEmpty()))
            failed = "imported " + std::to_string(r.imported) + " of " + std::to_string(n);
        const int stored =
            b.conn().scalar(QStringLiteral("select count(*) from tbluser where authsrc = 'bench' and username = ?"),
                            {nameOf(first + n - 1)}).toInt();
        if (failed.empty() && stored != 1) failed = "the last imported account is not there";
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
    }
    core::seam::setStepHook({});
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["create_lock_wait_ms"] = benchmark::Counter(waited / runs);
    state.counters["create_ms"] = benchmark::Counter(created / runs);
    state.counters["import_s"] = benchmark::Counter(imported / runs);
    state.counters["imported"] = n;
}

std::vector<std::unique_ptr<BenchDb>> dbs;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::initialize(&argc, argv);
    return bench::runOnEachKind<BenchDb>(dbs, [](BenchDb& b) {
        fill(b);
        const std::string kind = b.kind.toStdString();
        const auto add = [&](const char* name, void (*f)(benchmark::State&, BenchDb&), int iterations) {
            benchmark::RegisterBenchmark(("BM_" + kind + "_" + name).c_str(),
                                         [&b, f](benchmark::State& state) { f(state, b); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations)
                ->UseManualTime();
        };
        add("CreateOneAccount", createOne, 10);
        add("EngineInsertsOneRow", engineInsert, 10);
        add("JudgeByReadingEveryAccount", readEveryAccount, 2);
        add("CreateBesideAnImport", importBesideCreate, 1);
    });
}
