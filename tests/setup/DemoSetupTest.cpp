// The demo installation as scripts/demo makes it, by running MirlDemoSetup:
// its own archive path (the account's setting and a recorded archive root)
// and the capture job "Demo" with its batch folder, made also for a demo of
// an earlier version that lacks them, and never twice, also in a copy; and
// scan settings with which SANE's test scanner gives a real page.

#include "core/settings/AppSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/settings/Registry.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

int runSetup(const QString& root) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(MIRL_DEMO_SETUP), {root, QStringLiteral("demo2004")});
    if (!p.waitForFinished(test::msLeft())) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString archiveLocation() {
    return settings::Registry::get(settings::Hive::CurrentUser,
                                   core::SettingsRoot(QLatin1String(core::kFullEditionTitle)) +
                                       QStringLiteral("\\ArchiveSettings"),
                                   QStringLiteral("ArchiveLocation"));
}

QStringList rows(const QString& root, const QString& sql) {
    db::Connection conn;
    conn.open(db::ConnectionString::forSQLiteFile(root + QStringLiteral("/db/Mirl.db")));
    const db::Recordset rs = conn.query(sql);
    QStringList out;
    for (int r = 0; r < rs.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rs.fieldCount(); ++c) cells << rs.valueAt(r, c).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

TEST(DemoSetup, TheDemoHasItsOwnArchivePathAndBatchFolder) {
    const QString root = test::freshDir(QStringLiteral("demo"));
    ASSERT_EQ(runSetup(root), 0);
    EXPECT_EQ(archiveLocation(), root + QStringLiteral("/Archive"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Archive")).isDir());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Batches")).isDir());
    EXPECT_EQ(rows(root, QStringLiteral("SELECT ArchPath FROM tblArchRoot")), QStringList{root + "/Archive/"});
    const QStringList job{QStringLiteral("Demo|") + root + QStringLiteral("/Batches|0|1")};
    const QString jobs = QStringLiteral("SELECT JobName, JobFolder, Threshold, DocSep FROM tblJobs");
    EXPECT_EQ(rows(root, jobs), job);

    // A demo of an earlier version has no archive folder: it gets one, the
    // job is not made twice and an archive path set meanwhile stays.
    ASSERT_TRUE(QDir(root + QStringLiteral("/Archive")).removeRecursively());
    const QString elsewhere = test::freshDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(settings::Registry::set(settings::Hive::CurrentUser,
                                        core::SettingsRoot(QLatin1String(core::kFullEditionTitle)) +
                                            QStringLiteral("\\ArchiveSettings"),
                                        QStringLiteral("ArchiveLocation"), elsewhere));
    ASSERT_EQ(runSetup(root), 0);
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Archive")).isDir());
    EXPECT_EQ(archiveLocation(), elsewhere);
    EXPECT_EQ(rows(root, jobs), job);
    EXPECT_EQ(rows(root, QStringLiteral("SELECT ArchPath FROM tblArchRoot")), QStringList{root + "/Archive/"});
}

TEST(DemoSetup, ACopySetUpAgainKeepsOneJobDemoPointingAtItsOwnBatchFolder) {
    const QString root = test::freshDir(QStringLiteral("demo"));
    ASSERT_EQ(runSetup(root), 0);
    const QString copy = test::freshDir(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/db")));
    for (const char* file : {"/db/Mirl.db", "/db/DSN.db"})
        ASSERT_TRUE(QFile::copy(root + QLatin1String(file), copy + QLatin1String(file))) << file;
    ASSERT_EQ(runSetup(copy), 0);
    EXPECT_EQ(rows(copy, QStringLiteral("SELECT JobName, JobFolder FROM tblJobs")),
              QStringList{QStringLiteral("Demo|") + copy + QStringLiteral("/Batches")});
}

TEST(DemoSetup, TheTestScannerGivesAPageOfRealSize) {
    ASSERT_EQ(runSetup(test::freshDir(QStringLiteral("demo"))), 0);
    const scanner::ScanSetup kept = scanner::ScanSetup::load();
    EXPECT_EQ(kept.source, QStringLiteral("test:0"));

    // As scripts/demo starts the programs: SANE's test backend alone.
    test::useSaneBackends("test\n");
    imageview::SaneScanControl scan;
    const QString page = test::freshDir(QStringLiteral("scan")) + QStringLiteral("/page.tif");
    scan.setDestinationFile(page);
    ASSERT_EQ(scan.startScan(), 0);
    const imaging::TiffFile file(page);
    ASSERT_EQ(file.pageCount(), 1);
    // 80 x 100 mm, the test scanner's whole area, at 100 dpi.
    EXPECT_EQ(file.pageInfo(1).width, 314);
    EXPECT_EQ(file.pageInfo(1).height, 393);
    const QImage image = file.readPage(1);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "a picture, not a plain page";

    // A choice the account made is left as it is.
    const scanner::ScanSetup mine{QStringLiteral("test:1"), {}};
    ASSERT_TRUE(mine.save());
    ASSERT_EQ(runSetup(test::freshDir(QStringLiteral("demo"))), 0);
    EXPECT_EQ(scanner::ScanSetup::load().source, QStringLiteral("test:1"));
}
