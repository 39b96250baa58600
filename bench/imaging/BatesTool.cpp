// Whole-process runs of the Bates stamp, for time and peak memory against
// the page count.
//
//   bench_bates DB FILE   stamps every page of FILE with the counter in DB
//                         (an SQLite file, made on first use)
//   bench_bates noop      start-up (with the application the stamp needs)
//                         and exit only

#include "core/Session.h"
#include "core/store/Bates.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

using namespace mirl;

int main(int argc, char** argv) {
    const bool noop = argc == 2 && qstrcmp(argv[1], "noop") == 0;
    if (argc != 3 && !noop) {
        std::fprintf(stderr, "usage: bench_bates DB FILE | noop\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text is drawn with the platform's fonts
    if (noop) {
        std::printf("inside_ms=0\n");
        return 0;
    }
    const QString dbFile = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    try {
        core::Session s;
        s.link.SharedConn = std::make_shared<db::Connection>();
        if (QFileInfo::exists(dbFile))
            s.link.SharedConn->openEmbedded(dbFile);
        else
            db::schema::createEmbedded(*s.link.SharedConn, dbFile);
        s.link.SharedConn->exec(
            QStringLiteral("UPDATE tblBates SET BatesEnable = '1', batesnumber = '0', numberofdigits = 7, "
                           "includedatetime = 0, location = 4, assignfield = 'AB'"));
        QElapsedTimer timer;
        timer.start();
        const QString result = core::StampBates(s.link, file);
        std::printf("result=%s inside_ms=%.2f\n", qPrintable(result), double(timer.nsecsElapsed()) / 1e6);
        return result == QLatin1String("FAILED") ? 1 : 0;
    } catch (const MirlError& e) {
        std::fprintf(stderr, "bench_bates: %s\n", qPrintable(e.description()));
        return 1;
    }
}
