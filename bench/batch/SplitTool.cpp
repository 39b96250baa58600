// Whole-process runs of the scanning station's split, to time against
// libtiff's tiffsplit on the same file (both write one file per page into a
// new folder): the page files, named from the page counter, and their
// sorting into documents by size. Timed from outside, as a whole process.
//
//   bench_split init DB                     makes the page-counter database
//   bench_split split DB FILE FOLDER [T]    splits FILE into the new folder
//                                           FOLDER as the station does, with
//                                           blank-page threshold T bytes
//
// The documents: bench_pages corpus DIR makes DIR/doc500.tif (500 A4 pages,
// G4, one strip each).

#include "batch/PageSplit.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/imaging/TiffFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace mirl;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString job = args.value(0);
    try {
        if (job == QLatin1String("init") && args.size() == 2) {
            db::Connection conn;
            db::schema::createEmbedded(conn, args[1]);
            return 0;
        }
        if (job != QLatin1String("split") || args.size() < 4) {
            std::fprintf(stderr, "usage: bench_split init DB | split DB FILE FOLDER [THRESHOLD]\n");
            return 2;
        }
        db::Connection conn;
        conn.openEmbedded(args[1]);
        const QString folder = args[3];
        const qint64 threshold = args.value(4, QStringLiteral("2000")).toLongLong();
        if (!QDir().mkdir(folder)) {
            std::fprintf(stderr, "bench_split: %s exists or cannot be made\n", qPrintable(folder));
            return 1;
        }

        QList<batch::SplitPage> written;
        {
            const imaging::TiffFile input(args[2]);
            batch::writePageFiles(conn, input, folder, written);
        }
        const batch::SplitPlan plan = batch::planSplit(written, {threshold, true}, {});
        std::printf("pages=%lld blanks=%lld documents=%lld\n", qlonglong(written.size()),
                    qlonglong(plan.blanks.size()), qlonglong(plan.documents.size()));
        return 0;
    } catch (const MirlError& e) {
        std::fprintf(stderr, "bench_split: %s\n", qPrintable(e.description()));
        return 1;
    }
}
