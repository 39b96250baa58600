// What a job folder or a batch document's path from a row leads to: only a
// folder below one the machine's settings name (else the account's own),
// apart from the store and the archives, reached without a link; and what
// the removals of batch files touch.

#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"
#include "platform/db/Connection.h"
#include "platform/ui/Prompt.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/BatchFolders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace mirl::test {
namespace {

class SiteTreesTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ui::setProgramTitle(QStringLiteral("Mirl 2004"));
        site = freshDir(QStringLiteral("site"));
        s.link.ImageStoragePath = site + QStringLiteral("/Images/");
        batches = site + QStringLiteral("/Batches");
        for (const char* sub : {"/Images/0000001A", "/Archive/Images", "/Batches", "/elsewhere"})
            QDir().mkpath(site + QLatin1String(sub));
        forgeArchiveRoots(conn(), {site + QStringLiteral("/Archive/")});
        nameBatchFolders({batches});
    }
    core::SiteTrees trees() { return core::SiteTrees::of(conn(), s.link.ImageStoragePath); }
    static QString contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<gone>");
    }
    static void write(const QString& path, const QByteArray& bytes = "keep") {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString site, batches;
};

TEST_P(SiteTreesTest, AJobFolderCountsOnlyBelowANamedFolderApartFromStoreAndArchivesWithoutLinks) {
    ASSERT_TRUE(QFile::link(site + QStringLiteral("/elsewhere"), batches + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(s.link.ImageStoragePath, batches + QStringLiteral("/store")));
    struct Case {
        QString folder;
        QString refusal; // a part of the sentence; "" when it counts
    };
    const QString outside = QStringLiteral("must lie in a folder this installation keeps batches in");
    const Case cases[] = {
        {batches + QStringLiteral("/post"), {}},
        {batches, {}},
        {batches + QStringLiteral("/"), {}},
        {QStringLiteral("/"), QStringLiteral("top folder")},
        {site, QStringLiteral("image store")},
        {s.link.ImageStoragePath + QStringLiteral("0000001A"), QStringLiteral("image store")},
        {batches + QStringLiteral("/store/x"), QStringLiteral("image store")},
        {site + QStringLiteral("/Archive"), QStringLiteral("archive")},
        {site + QStringLiteral("/Archive/Images/x"), QStringLiteral("archive")},
        {site + QStringLiteral("/elsewhere"), outside},
        {batches + QStringLiteral("/../elsewhere"), outside},
        {batches + QStringLiteral("/linked/job"), QStringLiteral("symbolic link")},
        {QStringLiteral("Batches/post"), QStringLiteral("full path")},
    };
    LogCapture log;
    const core::SiteTrees t = trees();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const QString why = t.jobFolderRefusal(c.folder);
        const core::Confined area = t.batchFolder(c.folder, 26);
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(why, QString());
            EXPECT_EQ(area.path, QDir::cleanPath(c.folder) + QStringLiteral("/Images/0000001A"));
        } else {
            EXPECT_TRUE(why.contains(c.refusal)) << why.toStdString();
            EXPECT_FALSE(area.ok());
            EXPECT_EQ(area.refusal, why);
        }
    }
    EXPECT_FALSE(log.lineWith({QStringLiteral("symbolic link"), batches + QStringLiteral("/linked")}).isEmpty());
    // Every refusal names its job folder in the log, one outside the named folders too.
    EXPECT_FALSE(log.lineWith({site + QStringLiteral("/elsewhere"), outside}).isEmpty());

    // Named, but nothing usable: nothing counts, and the box says whom to ask.
    nameBatchFolders({QStringLiteral("/"), QStringLiteral("relative/Batches")});
    EXPECT_TRUE(trees().jobFolderRefusal(batches + QStringLiteral("/post")).contains(QStringLiteral("ask whoever")));
}

TEST_P(SiteTreesTest, WithoutNamedFoldersOnlyTheAccountsOwnJobFolderCounts) {
    nameBatchFolders({});
    const QString own = site + QStringLiteral("/own");
    QDir().mkpath(own);
    const core::SiteTrees t = trees();
    EXPECT_EQ(t.jobFolderRefusal(own), QString());
    EXPECT_EQ(t.jobFolderRefusal(own + QStringLiteral("/not-made-yet")), QString());
    EXPECT_TRUE(t.jobFolderRefusal(site).contains(QStringLiteral("image store")));
    ASSERT_TRUE(QFile::link(own, site + QStringLiteral("/link-to-own")));
    EXPECT_TRUE(t.jobFolderRefusal(site + QStringLiteral("/link-to-own")).contains(QStringLiteral("symbolic link")));
    if (::geteuid() != 0) return; // only root can give a folder away
    const QString theirs = site + QStringLiteral("/theirs");
    QDir().mkpath(theirs);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, gid_t(-1)), 0);
    EXPECT_TRUE(t.jobFolderRefusal(theirs).contains(QStringLiteral("another account")));
    EXPECT_FALSE(t.batchFolder(theirs, 1).ok());
}

TEST_P(SiteTreesTest, ABatchDocumentIsOnlyAPlainFileDirectlyInItsBatchFolder) {
    const QString folder = batches + QStringLiteral("/post/Images/0000001A");
    write(folder + QStringLiteral("/i1.tif"));
    write(folder + QStringLiteral("/sub/i2.tif"));
    write(site + QStringLiteral("/elsewhere/private.tif"));
    ASSERT_TRUE(QFile::link(site + QStringLiteral("/elsewhere/private.tif"), folder + QStringLiteral("/link.tif")));
    // Where the system lets anyone link a file they cannot read.
    ASSERT_EQ(::link(QFile::encodeName(site + QStringLiteral("/elsewhere/private.tif")).constData(),
                     QFile::encodeName(folder + QStringLiteral("/hard.tif")).constData()),
              0);
    struct Case {
        QString docPath;
        QString refusal; // "" when it counts
    };
    const Case cases[] = {
        {folder + QStringLiteral("/i1.tif"), {}},
        {QStringLiteral("i1.tif"), {}},
        {folder + QStringLiteral("/not-yet.tif"), QStringLiteral("does not exist")},
        {folder + QStringLiteral("/../0000001A/i1.tif"), {}},
        {folder + QStringLiteral("/../0000001B/i1.tif"), QStringLiteral("lies outside")},
        {site + QStringLiteral("/elsewhere/private.tif"), QStringLiteral("lies outside")},
        {folder + QStringLiteral("/sub/i2.tif"), QStringLiteral("lies outside")},
        {QStringLiteral("0000001A/i1.tif"), QStringLiteral("lies outside")},
        {folder + QStringLiteral("/.."), QStringLiteral("lies outside")},
        {folder + QLatin1Char('/') + FileLock::lockFileName(), QStringLiteral("is the lock file of the batch's folder")},
        {folder + QStringLiteral("/link.tif"), QStringLiteral("symbolic link")},
        {folder + QStringLiteral("/hard.tif"), QStringLiteral("has other names besides this one (a hard link)")},
        {folder + QStringLiteral("/sub"), QStringLiteral("is not a plain file")},
        {QString(), QStringLiteral("names no file")},
    };
    const core::SiteTrees t = trees();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.docPath.toStdString());
        const core::Confined file = t.batchFile(folder, c.docPath);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(file.ok()) << file.refusal.toStdString();
            EXPECT_EQ(QFileInfo(file.path).path(), folder);
        } else {
            EXPECT_TRUE(file.refusal.contains(c.refusal)) << file.refusal.toStdString();
            EXPECT_EQ(file.path, QString());
        }
    }
    // A batch folder that is no batch folder, or lies in no counted area.
    EXPECT_FALSE(t.batchFile(batches + QStringLiteral("/post/Images"), QStringLiteral("i1.tif")).ok());
    EXPECT_FALSE(t.batchFile(site + QStringLiteral("/Images/0000001A"), QStringLiteral("i1.tif")).ok());
}

TEST_P(SiteTreesTest, RemovalsDeleteOnlyPlainFilesInsideTheBatchFolderAndFollowNoLink) {
    const QString job = batches + QStringLiteral("/post");
    const QString folder = job + QStringLiteral("/Images/0000001A");
    const QString victim = site + QStringLiteral("/elsewhere/victim.tif");
    const QString stored = s.link.ImageStoragePath + QStringLiteral("0000001A/doc.tif");
    write(victim);
    write(stored);
    write(folder + QStringLiteral("/a.tif"), "a");
    write(folder + QStringLiteral("/.b.tif"), "b");
    write(folder + QStringLiteral("/sub/c.tif"), "c");
    ASSERT_TRUE(QFile::link(victim, folder + QStringLiteral("/link.tif")));
    const core::SiteTrees t = trees();

    // Names from rows that lead out are refused; the ones inside go.
    EXPECT_EQ(t.removeBatchFiles(folder, {victim, folder + QStringLiteral("/../../../../elsewhere/victim.tif"),
                                          folder + QStringLiteral("/link.tif"), folder + QStringLiteral("/a.tif")}),
              1);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.tif")));
    EXPECT_EQ(contents(victim), QStringLiteral("keep"));

    t.emptyBatchFolder(folder);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.b.tif")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/link.tif")).isSymLink()) << "a link is left as it is";
    EXPECT_EQ(contents(folder + QStringLiteral("/sub/c.tif")), QStringLiteral("c"));
    t.removeBatchFolder(folder);
    EXPECT_TRUE(QDir(folder).exists()) << "what is left keeps the folder";
    EXPECT_EQ(contents(victim), QStringLiteral("keep"));

    // A batch folder, or its Images, that is a link: nothing behind it goes.
    struct Case {
        const char* what;
        QString link, target;
    };
    const QString other = batches + QStringLiteral("/other");
    QDir().mkpath(other);
    const Case cases[] = {
        {"Images links to the store", other + QStringLiteral("/Images"), s.link.ImageStoragePath},
        {"the batch folder links out", job + QStringLiteral("/Images/0000001B"), site + QStringLiteral("/elsewhere")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QFile::link(c.target, c.link));
        const QString linked = c.link.endsWith(QStringLiteral("/Images")) ? c.link + QStringLiteral("/0000001A")
                                                                        : c.link;
        EXPECT_TRUE(t.batchFolderAt(linked).refusal.contains(QStringLiteral("symbolic link")));
        t.emptyBatchFolder(linked);
        t.removeBatchFolder(linked);
        EXPECT_EQ(t.removeBatchFiles(linked, {QStringLiteral("doc.tif"), QStringLiteral("victim.tif")}), 0);
        EXPECT_TRUE(QFileInfo(c.link).isSymLink());
    }
    EXPECT_EQ(contents(stored), QStringLiteral("keep"));
    EXPECT_EQ(contents(victim), QStringLiteral("keep"));

    // An emptied batch folder goes with its lock file.
    t.removeBatchFiles(folder, {QStringLiteral("link.tif")});
    QFile::remove(folder + QStringLiteral("/link.tif")); // the user's own clearing
    QDir(folder + QStringLiteral("/sub")).removeRecursively();
    t.removeBatchFolder(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The folders the machine's settings name for archives keep job folders out
// whatever tblArchRoot holds: a writer of the database that empties it
// gives no job folder a way into them. A batch folder named over an archive
// folder holds nothing at all, and the start says so.
TEST_P(SiteTreesTest, JobFoldersStayOutOfTheNamedArchiveFoldersWhateverTheRowsHold) {
    const QString archives = site + QStringLiteral("/arch/A");
    const QString root = archives + QStringLiteral("/2019");
    QDir().mkpath(root);
    nameArchiveFolders({archives});
    forgeArchiveRoots(conn(), {root + QLatin1Char('/')});
    // Another station's connection empties the table.
    {
        db::Connection writer;
        writer.open(connectionString());
        writer.exec(QStringLiteral("DELETE FROM tblArchRoot"));
    }
    ASSERT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblArchRoot")).toInt(), 0);
    struct Case {
        QString folder;
        bool counts;
    };
    const Case cases[] = {
        {archives, false},                              // the named folder
        {root, false},                                  // an archive root below it
        {root + QStringLiteral("/jobs"), false},        // inside one
        {site + QStringLiteral("/arch"), false},        // holding them
        {site + QStringLiteral("/jobs"), true},
    };
    // Without BatchFolders a job folder of the account's own counts
    // anywhere, which is where one can hold an archive at all.
    nameBatchFolders({});
    const core::SiteTrees t = trees();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        QDir().mkpath(c.folder);
        const QString why = t.jobFolderRefusal(c.folder);
        if (c.counts) {
            EXPECT_EQ(why, QString());
        } else {
            EXPECT_TRUE(why.contains(QStringLiteral("archive folder"))) << why.toStdString();
            EXPECT_FALSE(t.batchFolder(c.folder, 26).ok());
        }
    }

    // Batch folders named over the archive folder: none holds a batch.
    LogCapture log;
    nameBatchFolders({site + QStringLiteral("/arch"), batches});
    const QStringList clash = core::siteFoldersClash();
    ASSERT_EQ(clash.size(), 1);
    EXPECT_TRUE(clash[0].contains(site + QStringLiteral("/arch")) && clash[0].contains(archives))
        << clash[0].toStdString();
    EXPECT_EQ(trees().jobFolderRefusal(site + QStringLiteral("/arch/B")), clash[0]);
    EXPECT_EQ(trees().jobFolderRefusal(batches + QStringLiteral("/post")), QString());
    EXPECT_FALSE(log.lineWith({site + QStringLiteral("/arch"), archives}).isEmpty());
    // Every one named over it: a job folder elsewhere is told that, not that
    // the named folders are no full paths.
    nameBatchFolders({site + QStringLiteral("/arch")});
    EXPECT_EQ(trees().jobFolderRefusal(batches + QStringLiteral("/post")), clash[0]);
}

MIRL_DB_TEST_SUITE(SiteTreesTest);

} // namespace
} // namespace mirl::test
