// The archive run against the shell's cp + rm of the same files: 1,000
// documents of 10 pages each (10 folders of 100) moved from the image store
// to an archive tree on the same file system. The run copies, verifies,
// flushes, writes each row in its own transaction and then deletes; the
// ratio of the two times is its price for never losing a file.
//
//   bench_archive [--benchmark_repetitions=3]   (MIRL_TEST_PG adds PostgreSQL)

#include "archive/ArchiveRun.h"
#include "bench/support/BenchDatabase.h"
#include "core/StoreFiles.h"
#include "platform/imaging/TiffFile.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

using namespace mirl;

namespace {

constexpr int kFolders = 10;
constexpr int kDocsPerFolder = 100;
constexpr int kPages = 10;

struct ArchiveBench : bench::BenchDatabase {
    QByteArray tiff; // one 10-page document
    QList<qint32> folders;
    QString root;
    int fills = 0;

    void makeDocument() {
        const QString path = dir.filePath(QStringLiteral("sample.tif"));
        {
            imaging::TiffWriter w(path, kPages);
            for (int p = 0; p < kPages; ++p) {
                QImage page(1700, 2200, QImage::Format_Mono);
                page.fill(1);
                QPainter painter(&page);
                painter.setPen(Qt::color0);
                // Lines of "words", roughly what a typed letter gives the coder.
                for (int line = 0; line < 60; ++line)
                    for (int x = 100; x < 1550; x += 40 + (x * 7 + line * 13 + p) % 50)
                        painter.fillRect(x, 100 + line * 33, 20 + (x + line) % 25, 18, Qt::color0);
                painter.end();
                page.setDotsPerMeterX(7874);
                page.setDotsPerMeterY(7874);
                w.addPage(imaging::encodePage(page));
            }
            w.commit();
        }
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        tiff = f.readAll();
    }

    // Fresh folders with their documents in the store, all due.
    void fill() {
        root = dir.filePath(QStringLiteral("archive%1/").arg(++fills));
        folders.clear();
        for (int i = 0; i < kFolders; ++i) {
            const auto id = qint32(conn().insertReturningId(QStringLiteral("insert into tblMain default values"), {},
                                                            QStringLiteral("MainID")));
            folders << id;
            conn().exec(QStringLiteral("insert into tblArch (MainID, DocID, ExpDate, Arch) values (?, 0, ?, 0)"),
                        {id, conn().dialect().dateValue(QDate::currentDate())});
            QDir().mkpath(s.ImageStoragePath + core::storeFolderName(id));
            for (int d = 0; d < kDocsPerFolder; ++d) {
                const auto doc = qint32(conn().insertReturningId(
                    QStringLiteral("insert into tblDocuments (MainID) values (?)"), {id}, QStringLiteral("DocID")));
                const QString rel = core::storeFolderName(id) + QStringLiteral("/%1.tif").arg(doc);
                conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)"),
                            {doc, rel, id});
                QFile f(s.ImageStoragePath + rel);
                f.open(QIODevice::WriteOnly);
                f.write(tiff);
            }
        }
        ::sync();
    }
};

std::vector<std::unique_ptr<ArchiveBench>> dbs;

void registerFor(ArchiveBench& b) {
    b.makeDocument();
    benchmark::RegisterBenchmark(("ArchiveRun/1000x10pages/" + b.kind).toStdString().c_str(),
                                 [&b](benchmark::State& state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         b.fill();
                                         state.ResumeTiming();
                                         archive::ArchiveRun run(b.s, b.root);
                                         for (const qint32 f : b.folders)
                                             if (run.archiveFolder(f) != archive::ArchiveRun::Outcome::Archived)
                                                 state.SkipWithError("the run stopped");
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(("CpRm/1000x10pages/" + b.kind).toStdString().c_str(),
                                 [&b](benchmark::State& state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         b.fill();
                                         state.ResumeTiming();
                                         QString script;
                                         for (const qint32 f : b.folders) {
                                             const QString from = b.s.ImageStoragePath + core::storeFolderName(f);
                                             const QString to = b.root + QStringLiteral("Images/") + core::storeFolderName(f);
                                             script += QStringLiteral("mkdir -p '%2' && cp -n '%1'/* '%2'/ && rm '%1'/* && ")
                                                           .arg(from, to);
                                         }
                                         script += QStringLiteral("true");
                                         if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}) != 0)
                                             state.SkipWithError("cp/rm failed");
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchPrompt prompt;
    ui::setPromptService(&prompt);
    benchmark::Initialize(&argc, argv);
    return bench::runOnEachKind<ArchiveBench>(dbs, registerFor);
}
