// Whole-process runs of the Bates stamp, for time and peak memory against
// the page count, timed from outside as a whole process.
//
//   bench_bates DB FILE   stamps every page of FILE with the counter in DB
//                         (an SQLite file, made on first use); prints
//                         "result=" and the first page's stamp

#include "core/Session.h"
#include "core/Outcome.h"
#include "core/store/Bates.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

using namespace mirl;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_bates DB FILE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // text is drawn with the platform's fonts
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
        const QString result = core::StampBates(s.link, file).value;
        std::printf("result=%s\n", qPrintable(result));
        return result == QLatin1String("FAILED") ? 1 : 0;
    } catch (const MirlError& e) {
        std::fprintf(stderr, "bench_bates: %s\n", qPrintable(e.description()));
        return 1;
    }
}
