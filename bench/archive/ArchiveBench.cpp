// The archive run against its durable floor: 1,000 documents of 10 pages
// each (10 folders of 100) moved from the image store to an archive tree on
// the same file system, on each database kind. The benchmarks are named
// Archive1000x10pages/<side>/<kind>, the sides being
//
//   Run           the run as the Archive window starts it;
//   DurableFloor  the least a run that never loses a file must do, written
//                 plainly: per folder, copy each file (as cp does, in the
//                 kernel), one flush of the file system, compare each copy
//                 with its source (as cmp does), one transaction for the
//                 folder's rows, then delete the store files;
//   CpRm          `cp -n` and `rm` of the same files by the shell, nothing
//                 flushed or checked: what durability costs on top.
// Each round fills the store afresh (not timed); every run is checked: all
// rows archived, every file in the archive tree with the bytes it had in
// the store, no page file left in the store (each folder's lock file may
// stay). Wall and CPU time (this process, the programs it ran, the server
// process of its connection) and the load are counters.
//
//   bench_archive [--benchmark_repetitions=5]   (MIRL_TEST_PG adds PostgreSQL,
//                                                 see bench/durable-pg.sh)
//   bench/pair-ratios.py --anchor DurableFloor
//       build/bench/archive/bench_archive '/(Run|DurableFloor)/[^/]+/iter'
//                                               (each run divided by the floor of its round)
// MIRL_BENCH_SQLITE_MODES=all also runs the run and the floor under other
// SQLite journal modes and sync levels than the program's own (rollback
// journal deleted at commit, synchronous EXTRA), for comparison.

#include "archive/ArchiveRun.h"
#include "bench/support/BenchDatabase.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchUsage.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/imaging/TiffFile.h"
#include "windowhost/Outcomes.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace mirl;

namespace {

constexpr int kFolders = 10;
constexpr int kDocsPerFolder = 100;
constexpr int kDocs = kFolders * kDocsPerFolder;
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

    // Fresh folders with their documents in the store, all due, on the disc.
    void fill() {
        root = dir.filePath(QStringLiteral("archive%1/").arg(++fills));
        folders.clear();
        db::Transaction t(conn());
        for (int i = 0; i < kFolders; ++i) {
            const auto id = qint32(conn().insertReturningId(QStringLiteral("insert into tblMain default values"), {},
                                                            QStringLiteral("MainID")));
            folders << id;
            conn().exec(QStringLiteral("insert into tblArch (MainID, DocID, ExpDate, Arch) values (?, 0, ?, 0)"),
                        {id, conn().dialect().dateValue(QDate::currentDate())});
            QDir().mkpath(s.link.ImageStoragePath + core::storeFolderName(id));
            for (int d = 0; d < kDocsPerFolder; ++d) {
                const auto doc = qint32(conn().insertReturningId(
                    QStringLiteral("insert into tblDocuments (MainID) values (?)"), {id}, QStringLiteral("DocID")));
                const QString rel = core::storeFolderName(id) + QStringLiteral("/%1.tif").arg(doc);
                conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)"),
                            {doc, rel, id});
                QFile f(s.link.ImageStoragePath + rel);
                f.open(QIODevice::WriteOnly);
                f.write(tiff);
            }
        }
        t.commit();
        ::sync();
    }

    QString storeDir(qint32 folder) const { return s.link.ImageStoragePath + core::storeFolderName(folder); }
    QString archiveDir(qint32 folder) const {
        return root + core::kImagesFolder + QLatin1Char('/') + core::storeFolderName(folder);
    }

    // The files of a folder but its lock file, which stays while the folder
    // lives (FileLock.h).
    static QFileInfoList pageFiles(const QString& folder) {
        QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
        files.removeIf([](const QFileInfo& fi) { return fi.fileName() == FileLock::lockFileName(); });
        return files;
    }

    // "" when the run left every file archived whole and the store without
    // a page file.
    QString check(bool rows) {
        qint64 files = 0, left = 0;
        for (const qint32 f : folders) {
            for (const QFileInfo& fi : pageFiles(archiveDir(f))) {
                QFile copy(fi.filePath());
                if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != tiff)
                    return fi.filePath() + QStringLiteral(" is not the file that was in the store");
                ++files;
            }
            left += pageFiles(storeDir(f)).size();
        }
        if (files != kDocs || left != 0)
            return QStringLiteral("%1 files archived, %2 left in the store").arg(files).arg(left);
        if (!rows) return {};
        QStringList marks(folders.size(), QStringLiteral("?"));
        QVariantList ids;
        for (const qint32 f : folders)
            ids << f;
        const int archived =
            conn()
                .scalar(QStringLiteral("select count(*) from tblDocPath where ArchDate is not null and MainID in (") +
                            marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                        ids)
                .toInt();
        const int pending = conn()
                                .scalar(QStringLiteral("select count(*) from tblArch where Arch = 0 and MainID in (") +
                                            marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                                        ids)
                                .toInt();
        if (archived != kDocs || pending != 0)
            return QStringLiteral("%1 rows archived, %2 folders pending").arg(archived).arg(pending);
        return {};
    }
};

std::vector<std::unique_ptr<ArchiveBench>> dbs;

[[noreturn]] void die(const char* what, const QString& path) {
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
}

// The floor, as plainly as it can be written.
void floorRun(ArchiveBench& b) {
    db::Connection& c = b.conn();
    for (const qint32 f : b.folders) {
        const QString to = b.archiveDir(f);
        QDir().mkpath(to);
        const db::Recordset rs =
            c.query(QStringLiteral("select DocID, ImagePath from tblDocPath where MainID = ?"), {f});
        QStringList from, copies;
        for (int r = 0; r < rs.recordCount(); ++r) {
            const QString name = rs.valueAt(r, 1).toString().section(QLatin1Char('/'), 1);
            from << b.storeDir(f) + QLatin1Char('/') + name;
            copies << to + QLatin1Char('/') + name;
        }
        for (int i = 0; i < from.size(); ++i) {
            const int in = ::open(QFile::encodeName(from[i]).constData(), O_RDONLY);
            const int out = ::open(QFile::encodeName(copies[i]).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (in < 0 || out < 0) die("cannot copy", from[i]);
            while (const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0))
                if (n < 0) die("cannot copy", from[i]);
            ::close(in);
            ::close(out);
        }
        const int d = ::open(QFile::encodeName(to).constData(), O_RDONLY | O_DIRECTORY);
        if (d < 0 || ::syncfs(d) != 0) die("cannot flush", to);
        ::close(d);
        static char x[1 << 16], y[1 << 16];
        for (int i = 0; i < from.size(); ++i) {
            const int a = ::open(QFile::encodeName(from[i]).constData(), O_RDONLY);
            const int z = ::open(QFile::encodeName(copies[i]).constData(), O_RDONLY);
            for (;;) {
                const ssize_t n = ::read(a, x, sizeof x), m = ::read(z, y, sizeof y);
                if (n != m || n < 0 || std::memcmp(x, y, size_t(n)) != 0) die("copy differs", copies[i]);
                if (n == 0) break;
            }
            ::close(a);
            ::close(z);
        }
        db::Transaction t(c);
        c.exec(QStringLiteral("update tblDocPath set ArchPath = ?, ArchDate = ? where MainID = ?"),
               {b.root, c.dialect().dateValue(QDateTime::currentDateTime()), f});
        c.exec(QStringLiteral("update tblArch set Arch = 1 where MainID = ?"), {f});
        t.commit();
        for (const QString& file : from)
            if (::unlink(QFile::encodeName(file).constData()) != 0) die("cannot delete", file);
    }
}

void cpRm(ArchiveBench& b) {
    QString script;
    for (const qint32 f : b.folders)
        script += QStringLiteral("mkdir -p '%2' && cp -n '%1'/* '%2'/ && rm '%1'/* && ").arg(b.storeDir(f), b.archiveDir(f));
    script += QStringLiteral("true");
    if (QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), script}) != 0)
        throw std::runtime_error("cp/rm failed");
}

// SQLite's journal mode and sync level for a variant ("wal-full"); returns
// the ones it replaced, in the same form.
QString useMode(ArchiveBench& b, const QString& mode) {
    db::Connection& c = b.conn();
    const QString was = c.scalar(QStringLiteral("PRAGMA journal_mode")).toString() + QLatin1Char('-') +
                        c.scalar(QStringLiteral("PRAGMA synchronous")).toString();
    c.query(QStringLiteral("PRAGMA journal_mode=") + mode.section(QLatin1Char('-'), 0, 0));
    c.query(QStringLiteral("PRAGMA synchronous=") + mode.section(QLatin1Char('-'), 1, 1));
    return was;
}

void registerOne(ArchiveBench& b, const QString& name, const QString& mode,
                 const std::function<void(ArchiveBench&)>& job, bool checkRows) {
    const QString full = QStringLiteral("Archive1000x10pages/") + name + QLatin1Char('/') + b.kind +
                         (mode.isEmpty() ? QString() : QLatin1Char('/') + mode);
    benchmark::RegisterBenchmark(full.toStdString().c_str(),
                                 [&b, mode, job, checkRows](benchmark::State& state) {
                                     const QString was = mode.isEmpty() ? QString() : useMode(b, mode);
                                     for (auto _ : state) {
                                         b.fill();
                                         bench::RunUsage usage(b.serverPid());
                                         usage.start();
                                         try {
                                             job(b);
                                         } catch (const std::exception& e) {
                                             state.SkipWithError(e.what());
                                             break;
                                         }
                                         usage.stop(state);
                                         const QString wrong = b.check(checkRows);
                                         if (!wrong.isEmpty()) state.SkipWithError(qPrintable(wrong));
                                     }
                                     if (!was.isEmpty()) useMode(b, was);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

void registerFor(ArchiveBench& b) {
    b.makeDocument();
    const auto run = [](ArchiveBench& x) {
        archive::ArchiveRun r(x.s, x.root);
        for (const qint32 f : x.folders)
            if (windowhost::settle(r.archiveFolder(f)) != archive::FolderEnd::Archived)
                throw std::runtime_error("the run stopped");
    };
    QStringList modes{QString()};
    if (b.kind == QLatin1String("SQLite") && qEnvironmentVariable("MIRL_BENCH_SQLITE_MODES") == QLatin1String("all"))
        modes << QStringLiteral("delete-full") << QStringLiteral("truncate-full") << QStringLiteral("wal-full")
              << QStringLiteral("wal-normal");
    for (const QString& mode : modes) {
        registerOne(b, QStringLiteral("Run"), mode, run, true);
        registerOne(b, QStringLiteral("DurableFloor"), mode, floorRun, true);
    }
    registerOne(b, QStringLiteral("CpRm"), {}, cpRm, false);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchPrompt prompt;
    ui::setPromptService(&prompt);
    bench::initialize(&argc, argv);
    return bench::runOnEachKind<ArchiveBench>(dbs, registerFor);
}
