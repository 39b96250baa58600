// Which recorded archive roots count: the list is rows any database writer
// can add to, so a root counts only inside a folder the installation names
// in the machine file (else inside the archive path the account set), never
// the top folder nor one sharing folders with the store.

#include "core/store/ArchiveRoots.h"
#include "core/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Prompt.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace mirl::test {
namespace {

class ArchiveRootsTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        site = freshDir(QStringLiteral("site"));
        s.link.ImageStoragePath = site + QStringLiteral("/Images/");
        named = site + QStringLiteral("/Archive");
        QDir().mkpath(s.link.ImageStoragePath);
        QDir().mkpath(named);
    }
    void setArchiveLocation(const QString& path) {
        s.settings.ArchiveLocation = path;
        core::SaveSettings(s.settings);
    }
    QStringList trusted() { return core::trustedArchiveRoots(conn(), s.link.ImageStoragePath); }

    QString site, named;
};

TEST_P(ArchiveRootsTest, ARecordedRootCountsOnlyInsideTheNamedFolders) {
    const QString year = named + QStringLiteral("/2024/");
    const QString elsewhere = freshDir(QStringLiteral("elsewhere")) + QLatin1Char('/');
    // Inside the named folder by name, at the top folder in truth.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), named + QStringLiteral("/top")));
    forgeArchiveRoots(conn(), {year, named + QLatin1Char('/'), QStringLiteral("/"), site + QLatin1Char('/'),
                               s.link.ImageStoragePath + QStringLiteral("0000001A/"), elsewhere,
                               named + QStringLiteral("/../elsewhere/"), named + QStringLiteral("/top/")});
    LogCapture log;

    // Nothing named, no archive path: no root counts.
    EXPECT_EQ(trusted(), QStringList());

    // The archive path the account set stands in, and only it.
    setArchiveLocation(year);
    EXPECT_EQ(trusted(), QStringList{year});
    // One that could be no root itself stands in for nothing.
    for (const QString& location : {QStringLiteral("/"), site + QLatin1Char('/')}) {
        setArchiveLocation(location);
        EXPECT_EQ(trusted(), QStringList()) << location.toStdString();
    }

    // Named by the installation, above the store: what lies inside counts,
    // the folder itself included; the archive path no longer matters.
    nameArchiveFolders({site});
    EXPECT_EQ(trusted(),
              (QStringList{year, named + QLatin1Char('/'), named + QStringLiteral("/../elsewhere/")}));
    nameArchiveFolders({named});
    EXPECT_EQ(trusted(), (QStringList{year, named + QLatin1Char('/')}));
    for (const QString& refused :
         {QStringLiteral("/"), site + QLatin1Char('/'), elsewhere, named + QStringLiteral("/top/")})
        EXPECT_FALSE(log.lineWith({QStringLiteral("recorded archive root ") + refused,
                                   QStringLiteral("counts as none")})
                         .isEmpty())
            << refused.toStdString();

    // A list naming nothing usable names no folder: no fallback either.
    setArchiveLocation(year);
    nameArchiveFolders({QStringLiteral("/"), QStringLiteral("relative/Archive")});
    EXPECT_EQ(trusted(), QStringList());
}

// Where an ordinary user saves a machine value, a copy of the machine file
// of their own, that every read of the machine's settings looks in first:
// the archive folders are never taken from it.
TEST_P(ArchiveRootsTest, TheNamedFoldersComeFromTheMachineFileAlone) {
    const QString year = named + QStringLiteral("/2024/");
    forgeArchiveRoots(conn(), {year, QStringLiteral("/tmp/")});
    const QString key = QStringLiteral("Software\\Mirl 2004\\ArchiveSettings");
    const QString overlay = settings::Registry::overlayDir() + QStringLiteral("/Mirl 2004.ini");
    QDir().mkpath(settings::Registry::overlayDir());
    QFile f(overlay);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[ArchiveSettings]\nArchiveFolders=/tmp\n");
    f.close();
    ASSERT_EQ(settings::Registry::get(settings::Hive::LocalMachine, key, QStringLiteral("ArchiveFolders")),
              QStringLiteral("/tmp"));
    EXPECT_EQ(trusted(), QStringList());
    nameArchiveFolders({named});
    EXPECT_EQ(trusted(), QStringList{year});
    // The programs read it; saving their settings never writes it.
    core::SettingsMirror mirror;
    core::GetSettings(mirror);
    EXPECT_EQ(mirror.ArchiveFolders, named);
    // One value for every program of the installation.
    ui::setProgramTitle(QLatin1String(core::kViewerEditionTitle));
    core::SettingsMirror viewer;
    core::GetSettings(viewer);
    ui::setProgramTitle(QLatin1String(core::kFullEditionTitle));
    EXPECT_EQ(viewer.ArchiveFolders, named);
    mirror.ArchiveFolders = QStringLiteral("/");
    core::SaveSettings(mirror);
    EXPECT_EQ(settings::Registry::get(settings::Hive::MachineFile, key, QStringLiteral("ArchiveFolders")),
              named);
    EXPECT_EQ(settings::Registry::get(settings::Hive::LocalMachine, key, QStringLiteral("ArchiveFolders")),
              QStringLiteral("/tmp"));
}

MIRL_DB_TEST_SUITE(ArchiveRootsTest);

} // namespace
} // namespace mirl::test
