// Folder views and folder deletion on a large database: 100,000 folders of
// 10 documents each (every document with its file row and version rows), on
// an SQLite file and, when MIRL_TEST_PG names a PostgreSQL server, on a fresh
// database there (dropped at the end). File rows name their files as the
// program does, in the folder's store directory; a folder's files are put
// there (untimed) right before it is deleted, so each delete removes them.
//
//   bench_core_data [--benchmark_filter=...]
//
// The folder delete is timed against its floor, the engine itself
// (DelFldr/Engine/<kind>: SQLite's C API, libpq): the same rows deleted in
// one transaction, two statements asking which of the files another row
// names (as the program spells paths, through the index on ImagePath, and
// otherwise, through the index of odd spellings), the same files and
// directory removed; both sides take their folders
// from one sequence and meet the same end check. The goals are at most 2x
// the floor on PostgreSQL and 1.3x on SQLite, measured repetition by
// repetition (the database is filled, untimed, when the Insert benchmark is
// not picked):
//
//   bench/durable-pg.sh bench/pair-ratios.py --anchor Engine build/bench/core/bench_core_data '^DelFldr/'
//
// MIRL_BENCH_FOLDERS changes the number of folders. Times are wall-clock: the
// server does its work in another process.

#include "bench/support/BenchDatabase.h"
#include "bench/support/BenchMain.h"
#include "bench/support/EngineAnchor.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/records/Cascades.h"
#include "core/store/RowPaths.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace mirl;

namespace {

using bench::folderCount;

struct BenchDb : bench::BenchDatabase {
    int folders = folderCount();
    qint32 nextDelete = 1;
    bool populated = false;
    std::unique_ptr<bench::EngineAnchor> engine; // opened when first needed

    // The database filled, untimed, when a benchmark needs it and Insert
    // has not run.
    void ensurePopulated() {
        if (!populated) populate();
    }

    bench::EngineAnchor& anchor() {
        if (!engine) engine = bench::EngineAnchor::open(conn(), qEnvironmentVariable("MIRL_TEST_PG"));
        return *engine;
    }

    // Folder `f` deleted by the engine itself, as little as the work takes;
    // "" when it went as ours does.
    std::string engineDelete(qint32 f) {
        bench::EngineAnchor& e = anchor();
        const QVariantList id{f};
        e.exec(conn().dialect().isSQLite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
        e.exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), id);
        const bench::EngineRows files = e.query(
            QStringLiteral("DELETE FROM tblDocPath WHERE DocID IN (SELECT DocID FROM tblDocuments WHERE MainID = ?) "
                           "RETURNING ImagePath, ArchPath, ObjectPath"),
            id);
        e.exec(QStringLiteral("DELETE FROM tblDocuments WHERE MainID = ?"), id);
        for (const char* table : {"tblArch", "tblOwner", "tblRet", "tblVer", "tblVerLatest"})
            e.exec(QStringLiteral("DELETE FROM %1 WHERE MainID = ?").arg(QLatin1String(table)), id);
        const QVariantList text{QString::number(f)};
        e.query(QStringLiteral("DELETE FROM tblBatchDoc WHERE BatchID IN (SELECT BatchID FROM tblBatch WHERE MainID "
                               "= ?) RETURNING BatchID, DocPath"),
                text);
        e.exec(QStringLiteral("DELETE FROM tblBatch WHERE MainID = ?"), text);
        e.exec(QStringLiteral("COMMIT"));
        // The files no other row names go, then the folder's directory.
        QVariantList paths;
        QStringList marks;
        for (const auto& row : files) {
            paths << QString::fromStdString(row[0]);
            marks << QStringLiteral("?");
        }
        if (paths.isEmpty()) return "folder " + std::to_string(f) + " had no file rows";
        const bench::EngineRows named = e.query(
            QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE ImagePath IN (%1)").arg(marks.join(QLatin1Char(','))),
            paths);
        // And the rows spelt otherwise that hold the folder's name, through
        // the index of odd spellings.
        const db::SqlDialect& d = conn().dialect();
        const QString holding = QLatin1Char('%') + core::storeFolderName(f) + QLatin1Char('%');
        const bench::EngineRows spelt = e.query(
            QStringLiteral("SELECT ImagePath, ObjectPath FROM tblDocPath WHERE %1 AND (%2 ESCAPE '!' OR "
                           "%3 ESCAPE '!')")
                .arg(db::schema::oddlySpeltPaths(), d.ciLike(QStringLiteral("ImagePath")),
                     d.ciLike(QStringLiteral("ObjectPath"))),
            {holding, holding});
        for (const QVariant& path : paths) {
            const std::string p = path.toString().toStdString();
            bool kept = false;
            for (const auto& row : named)
                kept = kept || row[0] == p;
            for (const auto& row : spelt)
                for (const std::string& other : row)
                    kept = kept || core::namesFile(QString::fromStdString(other), path.toString());
            if (!kept && !QFile::remove(s.link.ImageStoragePath + path.toString()))
                return "the engine could not remove " + p;
        }
        QDir().rmdir(s.link.ImageStoragePath + core::storeFolderName(f));
        return {};
    }

    void populate() {
        populated = true;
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
                                   "select i, %1 || '/f' || i || '.tif', %2 from ")
                        .arg(storeFolderOf(folderOf), folderOf) +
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

    // The store directory's name of the folder `expr` gives, as
    // core::storeFolderName makes it: eight upper-case hex digits.
    QString storeFolderOf(const QString& expr) {
        if (conn().dialect().isPostgres()) return QStringLiteral("lpad(upper(to_hex(%1)), 8, '0')").arg(expr);
        return QStringLiteral("printf('%08X', %1)").arg(expr);
    }

    // What the file row of document `doc` names.
    static QString imagePathOf(qint64 doc) {
        return core::storeFolderName((doc - 1) / 10 + 1) + QStringLiteral("/f%1.tif").arg(doc);
    }

    // The files of folder `f`'s documents, where their rows name them.
    bool placeFiles(qint32 f) {
        if (!QDir().mkpath(s.link.ImageStoragePath + core::storeFolderName(f))) return false;
        for (qint64 doc = qint64(f) * 10 - 9; doc <= qint64(f) * 10; ++doc) {
            QFile file(s.link.ImageStoragePath + imagePathOf(doc));
            if (!file.open(QIODevice::WriteOnly) || file.write("page", 4) != 4) return false;
        }
        return true;
    }

    // "" when folder `f` holds what populate() gave it: its name and owner,
    // documents 10f-9..10f with their titles, files and version rows.
    std::string folderWhole(qint32 f) {
        if (conn()
                .scalar(QStringLiteral("select \"CLIENT\" from tblMain where MainID = ?"), {f})
                .toString() != QStringLiteral("Client %1").arg(f))
            return "folder " + std::to_string(f) + " lost its name";
        if (conn()
                .scalar(QStringLiteral("select count(*) from tblOwner where MainID = ? and GrpID = 1"), {f})
                .toInt() != 1)
            return "folder " + std::to_string(f) + " lost its owner";
        const db::Recordset rs = conn().query(
            QStringLiteral(
                "select d.DocID, d.\"TITLE\", p.ImagePath, v.VerDocID, l.VerDocID from tblDocuments d "
                "join tblDocPath p on p.DocID = d.DocID join tblVer v on v.DocID = d.DocID "
                "join tblVerLatest l on l.DocID = d.DocID where d.MainID = ? order by d.DocID"),
            {f});
        if (rs.recordCount() != 10)
            return "folder " + std::to_string(f) + " holds " + std::to_string(rs.recordCount()) +
                   " documents";
        for (int r = 0; r < 10; ++r) {
            const qint64 doc = qint64(f) * 10 - 9 + r;
            if (rs.valueAt(r, 0).toLongLong() != doc ||
                rs.valueAt(r, 1).toString() != QStringLiteral("Title %1").arg(doc) ||
                rs.valueAt(r, 2).toString() != imagePathOf(doc) ||
                rs.valueAt(r, 3).toLongLong() != doc || rs.valueAt(r, 4).toLongLong() != doc)
                return "document " + std::to_string(doc) + " is not as it was made";
        }
        return {};
    }

    // "" when nothing of folders 1..`last` is left in any table, nor their
    // store directories with their files.
    std::string foldersGone(qint32 last) {
        for (const char* table :
             {"tblMain", "tblOwner", "tblDocuments", "tblDocPath", "tblVer", "tblVerLatest"})
            if (const int n = conn()
                                  .scalar(QStringLiteral("select count(*) from %1 where MainID <= ?")
                                              .arg(QLatin1String(table)),
                                          {last})
                                  .toInt())
                return std::to_string(n) + " rows of deleted folders left in " + table;
        for (qint32 f = 1; f <= last; ++f)
            if (QDir(s.link.ImageStoragePath + core::storeFolderName(f)).exists())
                return "the store directory of deleted folder " + std::to_string(f) + " is left";
        return {};
    }
};

std::vector<std::unique_ptr<BenchDb>> g_dbs;

void BM_Insert(benchmark::State& state, BenchDb* b) {
    if (b->populated) {
        state.SkipWithError("the database was filled before Insert ran: it must run first");
        return;
    }
    for (auto _ : state)
        b->populate();
    // As many folders and documents as asked for; the first, one in the
    // middle and the last whole.
    std::string wrong;
    if (b->conn().scalar(QStringLiteral("select count(*) from tblMain")).toInt() != b->folders ||
        b->conn().scalar(QStringLiteral("select count(*) from tblDocuments")).toInt() != b->folders * 10)
        wrong = "the tables do not hold every folder and document";
    for (const qint32 f : {1, b->folders / 2, b->folders})
        if (wrong.empty()) wrong = b->folderWhole(f);
    if (!wrong.empty()) state.SkipWithError(wrong.c_str());
    state.counters["folders"] = b->folders;
    state.counters["documents"] = b->folders * 10;
}

// The workspace's document grid for one folder: the latest version of each
// document with its fields.
void BM_FolderView(benchmark::State& state, BenchDb* b) {
    const QString sql = QStringLiteral("select ") + core::GetDocFieldListAliased(b->s.link) +
                        QStringLiteral(" from tblDocuments d, tblVerLatest v where d.MainID=v.MainID "
                                       "and d.DocID=v.DocID and d.MainID = ? order by d.DocID");
    b->ensurePopulated();
    const qint32 folder = b->folders / 2;
    for (auto _ : state) {
        const db::Recordset rs = b->conn().query(sql, {folder});
        // The folder's 10 documents in order, each with its folder and title.
        const bool ok = bench::untimedCheck(state, [&]() -> std::string {
            if (rs.recordCount() != 10) return "the folder view did not list 10 documents";
            for (int r = 0; r < 10; ++r) {
                const qint64 doc = qint64(folder) * 10 - 9 + r;
                if (rs.valueAt(r, rs.fieldIndex(QStringLiteral("DocID"))).toLongLong() != doc ||
                    rs.valueAt(r, rs.fieldIndex(QStringLiteral("MainID"))).toInt() != folder ||
                    rs.valueAt(r, rs.fieldIndex(QStringLiteral("TITLE"))).toString() !=
                        QStringLiteral("Title %1").arg(doc))
                    return "row " + std::to_string(r + 1) + " of the folder view is not document " +
                           std::to_string(doc);
            }
            return {};
        });
        if (!ok) break;
    }
}

// Nothing left of the folders deleted so far, by either side; the next one
// untouched.
void checkDeletions(benchmark::State& state, BenchDb* b) {
    std::string wrong = b->foldersGone(b->nextDelete - 1);
    if (wrong.empty()) wrong = b->folderWhole(b->nextDelete);
    if (!wrong.empty()) state.SkipWithError(wrong.c_str());
}

bool placeFilesUntimed(benchmark::State& state, BenchDb* b, qint32 f) {
    return bench::untimedCheck(state, [&]() -> std::string {
        return b->placeFiles(f) ? std::string() : "the files of folder " + std::to_string(f) + " cannot be made";
    });
}

void BM_DelFldr(benchmark::State& state, BenchDb* b) {
    b->ensurePopulated();
    for (auto _ : state) {
        const qint32 f = b->nextDelete++;
        if (!placeFilesUntimed(state, b, f)) break;
        b->s.handover.CurrentMainID = f;
        // An administrator's deletion (no owner to look up); Yes to the question.
        b->s.rights.PermAdmin = true;
        if (!core::DelFldr(b->s, nullptr).answer(ui::vbYes).isDone()) {
            state.SkipWithError("the deletion failed");
            break;
        }
    }
    checkDeletions(state, b);
}

// The floor: the same deletions through the engine's own C API.
void BM_DelFldrEngine(benchmark::State& state, BenchDb* b) {
    b->ensurePopulated();
    for (auto _ : state) {
        const qint32 f = b->nextDelete++;
        if (!placeFilesUntimed(state, b, f)) break;
        std::string wrong;
        try {
            wrong = b->engineDelete(f);
        } catch (const std::exception& e) {
            wrong = e.what();
        }
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
    checkDeletions(state, b);
}

void registerFor(BenchDb* b) {
    const std::string k = b->kind.toStdString();
    // Fills the database the others read: once, and first.
    benchmark::RegisterBenchmark(("Insert100kFoldersOf10Documents/" + k).c_str(), BM_Insert, b)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("FolderViewJoin/" + k).c_str(), BM_FolderView, b)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("DelFldr/Ours/" + k).c_str(), BM_DelFldr, b)
        ->Iterations(500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("DelFldr/Engine/" + k).c_str(), BM_DelFldrEngine, b)
        ->Iterations(500)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    bench::initialize(&argc, argv, false);
    QCoreApplication app(argc, argv);
    return bench::runOnEachKind<BenchDb>(g_dbs, [](BenchDb& b) { registerFor(&b); });
}
