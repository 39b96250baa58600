// Whole-process runs of the scanning station's split, to time against
// libtiff's tiffsplit on the same file (both write one file per page into a
// new folder). Each run prints the time spent inside the split as
// "inside_ms=".
//
//   bench_split init DB                     makes the page-counter database
//   bench_split split DB FILE FOLDER [T]    splits FILE into the new folder
//                                           FOLDER as the station does, with
//                                           blank-page threshold T bytes
//   bench_split noop                        start-up and exit only
//
// The station deletes its input after a split, so the split is run on a
// hard link to FILE, which stays. The documents: bench_pages corpus DIR
// makes DIR/doc500.tif (500 A4 pages, G4, one strip each).

#include "batch/ScanStation.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace mirl;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString job = args.value(0);
    try {
        if (job == QLatin1String("noop")) {
            std::printf("inside_ms=0\n");
            return 0;
        }
        if (job == QLatin1String("init") && args.size() == 2) {
            db::Connection conn;
            db::schema::createEmbedded(conn, args[1]);
            return 0;
        }
        if (job != QLatin1String("split") || args.size() < 4) {
            std::fprintf(stderr, "usage: bench_split init DB | split DB FILE FOLDER [THRESHOLD] | noop\n");
            return 2;
        }
        core::Session s;
        s.SharedConn = std::make_shared<db::Connection>();
        s.SharedConn->openEmbedded(args[1]);
        s.BatchFolderPath = args[3];
        s.BatchThreshold = args.value(4, QStringLiteral("2000")).toInt();
        s.BatchDocSep = 1;
        if (!QDir().mkdir(s.BatchFolderPath)) {
            std::fprintf(stderr, "bench_split: %s exists or cannot be made\n", qPrintable(s.BatchFolderPath));
            return 1;
        }
        const QString input = s.BatchFolderPath + QStringLiteral("/Tempbench.tmp");
        if (::link(QFile::encodeName(args[2]).constData(), QFile::encodeName(input).constData()) != 0) {
            std::fprintf(stderr, "bench_split: cannot link %s\n", qPrintable(args[2]));
            return 1;
        }

        QElapsedTimer timer;
        timer.start();
        batch::ScanStation station(s);
        const batch::SplitOutcome out = station.SplitImage(input);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("pages=%lld blanks=%lld documents=%lld inside_ms=%.2f\n",
                    qlonglong(out.addedPages.size()), qlonglong(out.blankPages.size()),
                    qlonglong(station.tree().documents().size()), ms);
        return out.complete ? 0 : 1;
    } catch (const MirlError& e) {
        std::fprintf(stderr, "bench_split: %s\n", qPrintable(e.description()));
        return 1;
    }
}
