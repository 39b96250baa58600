// The viewer-media export against `cp -r` and `sync -f` of the same files:
// 1,000 documents of 10 pages each (10 folders of 100) exported into a new
// medium on the same file system. The run writes the portable database,
// renumbers the rows and copies every file into a hidden folder that is
// flushed and moved into place; the copy is flushed as well. Every run is
// checked (1,000 files with the stored bytes; on the medium, 1,000 documents
// whose file rows name those files).
// Wall and CPU time (this process, the programs it ran, the server process
// of its connection) and the load are counters.
//
//   bench_media_export [--benchmark_repetitions=5]   (MIRL_TEST_PG adds PostgreSQL,
//                                                      see bench/durable-pg.sh)

#include "archive/MediaExport.h"
#include "bench/support/BenchDatabase.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchPages.h"
#include "bench/support/BenchUsage.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

using namespace mirl;

namespace {

constexpr int kFolders = 10;
constexpr int kDocsPerFolder = 100;
constexpr int kPages = 10;

struct MediaBench : bench::BenchDatabase {
    QList<qint32> folders;
    int runs = 0;

    // The folders with their documents in the store, once.
    void fill() {
        if (!folders.isEmpty()) return;
        const QString doc = bench::document(kPages);
        db::Transaction t(conn());
        for (int i = 0; i < kFolders; ++i) {
            const auto id = qint32(conn().insertReturningId(QStringLiteral("insert into tblMain default values"), {},
                                                            QStringLiteral("MainID")));
            folders << id;
            QDir().mkpath(s.link.ImageStoragePath + core::storeFolderName(id));
            for (int d = 0; d < kDocsPerFolder; ++d) {
                const auto docID = qint32(conn().insertReturningId(
                    QStringLiteral("insert into tblDocuments (MainID) values (?)"), {id}, QStringLiteral("DocID")));
                const QString rel = core::storeFolderName(id) + QStringLiteral("/%1.tif").arg(docID);
                conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)"),
                            {docID, rel, id});
                conn().exec(QStringLiteral("insert into tblVer (MainID, DocID, VerNum, VerDocID) values (?, ?, 1, ?)"),
                            {id, docID, docID});
                conn().exec(QStringLiteral("insert into tblVerLatest (MainID, DocID, VerDocID) values (?, ?, ?)"),
                            {id, docID, docID});
                QFile::copy(doc, s.link.ImageStoragePath + rel);
            }
        }
        t.commit();
        ::sync();
    }
    QString freshRoot() { return dir.filePath(QStringLiteral("medium%1").arg(++runs)); }

    // "" when `images` holds every document's file with the stored bytes
    // (and the medium's database every document, each file row naming one
    // of those files, when there is one).
    QString check(const QString& images, const QString& database) {
        QFile source(bench::document(kPages));
        source.open(QIODevice::ReadOnly);
        const QByteArray bytes = source.readAll();
        QSet<QString> names;
        for (const QString& sub : QDir(images).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QFileInfo& fi : QDir(images + QLatin1Char('/') + sub).entryInfoList(QDir::Files)) {
                QFile f(fi.filePath());
                if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
                    return QStringLiteral("%1 is not the stored file").arg(fi.filePath());
                names.insert(sub + QLatin1Char('/') + fi.fileName());
            }
        if (names.size() != kFolders * kDocsPerFolder) return QStringLiteral("%1 files").arg(names.size());
        if (database.isEmpty()) return {};
        db::Connection medium;
        medium.openEmbedded(database);
        const int docs = medium.scalar(QStringLiteral("select count(*) from tblDocuments")).toInt();
        if (docs != kFolders * kDocsPerFolder) return QStringLiteral("%1 documents on the medium").arg(docs);
        const db::Recordset paths = medium.query(
            QStringLiteral("select p.ImagePath from tblDocPath p join tblDocuments d on d.DocID = p.DocID"));
        QSet<QString> named;
        for (int r = 0; r < paths.recordCount(); ++r)
            named.insert(paths.valueAt(r, 0).toString().replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -2));
        return named == names ? QString() : QStringLiteral("the medium's file rows do not name its files");
    }
};

std::vector<std::unique_ptr<MediaBench>> dbs;

// One timed export of every folder into a fresh, empty root, checked.
void timed(MediaBench& b, const char* name, const std::function<QString(const QString& root)>& exportTo,
           const QString& imagesBelow, bool hasDatabase) {
    benchmark::RegisterBenchmark((QLatin1String(name) + QStringLiteral("/1000x10pages/") + b.kind).toStdString().c_str(),
                                 [&b, exportTo, imagesBelow, hasDatabase](benchmark::State& state) {
                                     b.fill();
                                     for (auto _ : state) {
                                         const QString root = b.freshRoot();
                                         QDir().mkpath(root);
                                         bench::RunUsage usage(b.serverPid());
                                         usage.start();
                                         const QString error = exportTo(root);
                                         usage.stop(state);
                                         const QString wrong =
                                             error.isEmpty()
                                                 ? b.check(root + imagesBelow,
                                                           hasDatabase ? root + QStringLiteral("/db/Mirl.db") : QString())
                                                 : error;
                                         // Kept until the end: files deleted just before a run slow
                                         // down the file system's choice of new inodes.
                                         if (!wrong.isEmpty()) state.SkipWithError(qPrintable(wrong));
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

void registerFor(MediaBench& b) {
    timed(
        b, "MediaExport",
        [&b](const QString& root) {
            archive::MediaExport run(b.s, root + QLatin1Char('/'));
            windowhost::settle(run.run(b.folders));
            return run.ended() == archive::MediaExport::Ended::Done ? QString() : run.failure();
        },
        QStringLiteral("/Images"), true);
    timed(
        b, "CpRSync",
        [&b](const QString& root) {
            QStringList args{QStringLiteral("-r")};
            for (const qint32 f : b.folders)
                args << b.s.link.ImageStoragePath + core::storeFolderName(f);
            args << root + QLatin1Char('/');
            if (QProcess::execute(QStringLiteral("cp"), args) != 0) return QStringLiteral("cp failed");
            // Flushed as the run flushes its medium.
            if (QProcess::execute(QStringLiteral("sync"), {QStringLiteral("-f"), root}) != 0)
                return QStringLiteral("sync failed");
            return QString();
        },
        QString(), false);
}

} // namespace

int main(int argc, char** argv) {
    // The sample page is typed with a font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A medium carries the installation's viewer edition: a small stand-in
    // here, whatever MIRL_HOME the caller has, so the figures are those of
    // the documents.
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("Viewer/lib")));
    for (const char* f : {"Viewer/Mirl2004Viewer", "Viewer/lib/libmirl_base.so"}) {
        QFile file(home.filePath(QLatin1String(f)));
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("MIRL_HOME", QFile::encodeName(home.path()));
    QGuiApplication app(argc, argv);
    bench::BenchPrompt prompt;
    ui::setPromptService(&prompt);
    bench::initialize(&argc, argv);
    return bench::runOnEachKind<MediaBench>(dbs, registerFor);
}
