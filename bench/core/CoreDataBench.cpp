// Folder views and folder deletion on a large database: 100,000 folders of
// 10 documents each (every document with its file row and version rows), on
// an SQLite file and, when MIRL_TEST_PG names a PostgreSQL server, on a fresh
// database there (dropped at the end).
//
//   bench_core_data [--benchmark_filter=...]
//
// MIRL_BENCH_FOLDERS changes the number of folders. Times are wall-clock: the
// server does its work in another process.

#include "core/Cascades.h"
#include "core/FieldLists.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace mirl;

namespace {

// Answers Yes to the deletion question and shows nothing else.
class YesPrompt final : public ui::PromptService {
public:
    int msgBox(const QString& text, int, const QString&) override {
        if (text.contains(QLatin1String("Delete the current folder"))) return ui::vbYes;
        qWarning("bench: unexpected box: %s", qPrintable(text));
        return ui::vbOK;
    }
    QString inputBox(const QString&, const QString&, const QString&, bool* ok) override {
        if (ok) *ok = false;
        return {};
    }
    QStringList openFiles(const ui::FileDialogRequest&) override { return {}; }
    QString saveFile(const ui::FileDialogRequest&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
};

int folderCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MIRL_BENCH_FOLDERS", &ok);
    return ok && n > 0 ? n : 100000;
}

struct BenchDb {
    QString kind;
    core::Session s;
    QTemporaryDir dir;
    std::unique_ptr<db::Connection> admin; // PostgreSQL: the server's own database
    QString pgDatabase;
    int folders = folderCount();
    qint32 nextDelete = 1;

    ~BenchDb() {
        if (s.SharedConn) s.SharedConn->close();
        if (!admin || pgDatabase.isEmpty()) return;
        try {
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
        } catch (const std::exception& e) {
            qWarning("bench: could not drop %s: %s", qPrintable(pgDatabase), e.what());
        }
    }

    db::Connection& conn() { return s.sharedConn(); }

    // Numbers 1..n as column i.
    QString numbers(int n) {
        if (conn().dialect().isPostgres()) return QStringLiteral("generate_series(1, %1) AS g(i)").arg(n);
        return QStringLiteral("(WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < %1) "
                              "SELECT i FROM g) AS g")
            .arg(n);
    }

    void addField(bool folder, const QString& name, int type) {
        conn().exec(
            QStringLiteral("insert into %1 (FieldName, FieldType, FieldSize) values (?, ?, 50)")
                .arg(folder ? QStringLiteral("tblFolderDefinitions") : QStringLiteral("tblDocDefinitions")),
            {name, core::GetFieldTypeName(type)});
        conn().exec(QStringLiteral("alter table %1 add %2")
                        .arg(folder ? QStringLiteral("tblMain") : QStringLiteral("tblDocuments"),
                             conn().dialect().fieldColumn(name, type, 50)));
    }

    void populate() {
        addField(true, QStringLiteral("CLIENT"), db::type::VarWChar);
        addField(false, QStringLiteral("TITLE"), db::type::VarWChar);
        addField(false, QStringLiteral("DATED"), db::type::Date);
        const QString now = conn().dialect().now();
        const int docs = folders * 10;
        const QString folderOf = QStringLiteral("(i - 1) / 10 + 1");
        db::Transaction t(conn());
        conn().exec(
            QStringLiteral("insert into tblMain (MainID, \"CLIENT\") select i, 'Client ' || i from ") +
            numbers(folders));
        conn().exec(QStringLiteral("insert into tblOwner (MainID, GrpID) select i, 1 from ") +
                    numbers(folders));
        conn().exec(QStringLiteral("insert into tblDocuments (DocID, MainID, \"TITLE\", \"DATED\") "
                                   "select i, %1, 'Title ' || i, %2 from ")
                        .arg(folderOf, now) +
                    numbers(docs));
        conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) "
                                   "select i, 'F/f' || i || '.tif', %1 from ")
                        .arg(folderOf) +
                    numbers(docs));
        conn().exec(QStringLiteral("insert into tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) "
                                   "select %1, i, 1, i, %2 from ")
                        .arg(folderOf, now) +
                    numbers(docs));
        conn().exec(QStringLiteral("insert into tblVerLatest (MainID, DocID, VerDocID, DateCreated) "
                                   "select %1, i, i, %2 from ")
                        .arg(folderOf, now) +
                    numbers(docs));
        t.commit();
        conn().exec(QStringLiteral("ANALYZE"));
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

void BM_Insert(benchmark::State& state, BenchDb* b) {
    for (auto _ : state)
        b->populate();
    state.counters["folders"] = b->folders;
    state.counters["documents"] = b->folders * 10;
}

// The workspace's document grid for one folder: the latest version of each
// document with its fields.
void BM_FolderView(benchmark::State& state, BenchDb* b) {
    const QString sql = QStringLiteral("select ") + core::GetDocFieldListAliased(b->s) +
                        QStringLiteral(" from tblDocuments d, tblVerLatest v where d.MainID=v.MainID "
                                       "and d.DocID=v.DocID and d.MainID = ? order by d.DocID");
    const qint32 folder = b->folders / 2;
    for (auto _ : state) {
        const db::Recordset rs = b->conn().query(sql, {folder});
        if (rs.recordCount() != 10) state.SkipWithError("the folder view did not list 10 documents");
    }
}

void BM_DelFldr(benchmark::State& state, BenchDb* b) {
    for (auto _ : state) {
        b->s.CurrentMainID = b->nextDelete++;
        core::DelFldr(b->s, nullptr);
    }
    if (b->conn()
            .scalar(QStringLiteral("select count(*) from tblDocuments where MainID < ?"), {b->nextDelete})
            .toInt() != 0)
        state.SkipWithError("deleted folders left documents behind");
}

void registerFor(BenchDb* b) {
    const std::string k = b->kind.toStdString();
    benchmark::RegisterBenchmark(("Insert100kFoldersOf10Documents/" + k).c_str(), BM_Insert, b)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("FolderViewJoin/" + k).c_str(), BM_FolderView, b)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("DelFldr/" + k).c_str(), BM_DelFldr, b)
        ->Iterations(500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

std::unique_ptr<BenchDb> makeSQLite() {
    auto b = std::make_unique<BenchDb>();
    b->kind = QStringLiteral("SQLite");
    const QString file = b->dir.filePath(QStringLiteral("bench.db"));
    db::schema::createEmbedded(b->conn(), file);
    b->s.DBKind = QStringLiteral("ACCESS");
    b->s.ImageStoragePath = b->dir.filePath(QStringLiteral("store")) + QLatin1Char('/');
    QDir().mkpath(b->s.ImageStoragePath);
    return b;
}

std::unique_ptr<BenchDb> makePostgres(const QString& server) {
    auto b = std::make_unique<BenchDb>();
    b->kind = QStringLiteral("PostgreSQL");
    b->admin = std::make_unique<db::Connection>();
    b->admin->open(server);
    b->pgDatabase = QStringLiteral("mirl_bench_%1").arg(QCoreApplication::applicationPid());
    b->admin->exec(QStringLiteral("CREATE DATABASE %1").arg(b->pgDatabase));
    b->conn().open(db::ConnectionString(server).withValue(QStringLiteral("Database"), b->pgDatabase));
    db::schema::BuildOptions options;
    options.setUpLogin = false;
    db::schema::build(b->conn(), options);
    b->s.DBKind = QStringLiteral("SQL");
    b->s.ImageStoragePath = b->dir.filePath(QStringLiteral("store")) + QLatin1Char('/');
    QDir().mkpath(b->s.ImageStoragePath);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    YesPrompt yes;
    ui::setPromptService(&yes);
    try {
        g_dbs.push_back(makeSQLite());
        const QString server = qEnvironmentVariable("MIRL_TEST_PG");
        if (!server.isEmpty())
            g_dbs.push_back(makePostgres(server));
        else
            qWarning("bench: MIRL_TEST_PG is not set; PostgreSQL is not measured");
        for (auto& b : g_dbs)
            registerFor(b.get());
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        qCritical("bench: %s", e.what());
        g_dbs.clear();
        return 1;
    }
    benchmark::Shutdown();
    g_dbs.clear();
    ui::setPromptService(nullptr);
    return 0;
}
