#include "core/StepSeam.h"
#include "core/pages/TiffJoin.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/Counters.h"
#include "core/store/DocumentFiles.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreCopies.h"
#include "core/store/StorePlacement.h"
#include "core/store/StoreRemoval.h"
#include "core/store/WalkedFolder.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/OutputFile.h"
#include "platform/imaging/TiffFile.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace mirl;
using namespace mirl::core;

namespace {

QString write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A TIFF file whose pages are gray levels `ids`, so their order shows.
QString pages(const QString& path, const QList<int>& ids) {
    imaging::TiffFile t;
    for (int id : ids) {
        QImage page(16, 8, QImage::Format_Grayscale8);
        page.fill(id);
        t.appendImage(page);
    }
    t.saveAs(path);
    return path;
}

QList<int> pageIds(const QString& path) {
    QList<int> ids;
    const imaging::TiffFile t(path);
    for (int p = 1; p <= t.pageCount(); ++p)
        ids << qGray(t.readPage(p).pixel(0, 0));
    return ids;
}

// A placement whose row is committed.
QString kept(PlacedFile p) {
    p.keep();
    return p.imagePath();
}

TEST(StoreFiles, PlacingNeverReplacesAFile) {
    const QString root = test::freshDir("store") + "/";
    const QString src = write(test::freshDir("in") + "/scan.tif", "new");
    const QString theirs = write(root + "0000001A/scan.tif", "theirs");

    EXPECT_EQ(kept(placeInStore(root, *openOwnFile(src), 26)), "0000001A/scan_1.tif");
    EXPECT_EQ(kept(placeInStore(root, *openOwnFile(src), 26, "scan.tif")), "0000001A/scan_2.tif");
    // A name that ends in a blank: its row is read without the blank, and
    // so it is placed, never under a name its row would not name.
    EXPECT_EQ(kept(placeInStore(root, *openOwnFile(src), 26, "scan.tif \t")), "0000001A/scan_3.tif");
    EXPECT_EQ(read(theirs), "theirs");
    EXPECT_EQ(read(root + "0000001A/scan_2.tif"), "new");
    EXPECT_TRUE(QFileInfo::exists(src)) << "a copy keeps its source";

    // A name of its own, with the folder made; a moved source is gone.
    EXPECT_EQ(kept(placeInStore(root, *openOwnFile(src), 4096, "x\\..\\kept.pdf", Placement::Move)),
              "00001000/kept.pdf");
    EXPECT_FALSE(QFileInfo::exists(src));
    EXPECT_EQ(read(root + "00001000/kept.pdf"), "new");

    const QString unique =
        kept(placeInStoreUnique(root, *openOwnFile(root + "00001000/kept.pdf"), 26, "f", "pdf"));
    EXPECT_TRUE(unique.startsWith("0000001A/f") && unique.endsWith(".pdf")) << unique.toStdString();
    // A name made elsewhere that is taken: the next one it makes.
    QStringList names{"scan.tif", "odd.tif ", "ATT0001F.tif"};
    EXPECT_EQ(kept(placeInStoreNamed(root, *openOwnFile(root + "00001000/kept.pdf"), 26,
                                     [&] { return names.takeFirst(); })),
              "0000001A/ATT0001F.tif");
    EXPECT_EQ(read(theirs), "theirs");

    // Failures leave nothing in the store.
    const int before = QDir(root + "0000001A").count();
    EXPECT_EQ(test::errorOf([&] { placeInStore(root, *openOwnFile(src), 26); }), err::FileNotFound);
    EXPECT_EQ(test::errorOf([&] { placeInStore(QString(), *openOwnFile(theirs), 26); }), err::PathNotFound);
    EXPECT_EQ(QDir(root + "0000001A").count(), before);
}

TEST(StoreFiles, EveryFilePlacedGetsTheModeOfTheStore) {
    const QString root = test::freshDir("store") + "/";
    const QString in = test::freshDir("in");
    // The writers' sources: temporary files of ours are owner-only.
    int n = 0;
    const auto ownerOnly = [&] {
        const QString f = write(in + QStringLiteral("/t%1.tif").arg(++n), "page");
        QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return f;
    };
    const struct {
        const char* what;
        std::function<QString()> place; // the path placed
    } cases[] = {
        {"moved in (a download, a captured attachment)",
         [&] { return root + kept(placeInStore(root, *openOwnFile(ownerOnly()), 26, {}, Placement::Move)); }},
        {"moved in under a fresh name (an import, a scan)",
         [&] {
             return root + kept(placeInStoreUnique(root, *openOwnFile(ownerOnly()), 26, "i", "tif",
                                                   Placement::Move));
         }},
        {"copied in",
         [&] { return root + kept(placeInStore(root, *openOwnFile(ownerOnly()), 26, {}, Placement::Copy)); }},
        {"copied to the archive",
         [&] {
             const QString target = test::freshDir("archive") + "/Images/0000001A/a.tif";
             QDir().mkpath(QFileInfo(target).path());
             DurableCopies copies;
             copies.add(OpenedFile::open(FileAt(ownerOnly())), target);
             copies.place();
             return target;
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::modeOf(c.place()), test::storeMode()) << c.what;
}

TEST(StoreFiles, APlacementHoldsItsFileUntilItsRowIsCommitted) {
    const QString root = test::freshDir("store") + "/";
    const QString src = write(test::freshDir("in") + "/scan.tif", "new");
    const auto markers = [&] { return QDir(root + ".placing").entryList(QDir::Files | QDir::Hidden); };
    {
        const PlacedFile dropped = placeInStore(root, *openOwnFile(src), 26);
        EXPECT_EQ(read(dropped.path()), "new");
        EXPECT_EQ(markers(), QStringList{"0000001A.scan.tif"});
        EXPECT_FALSE(FileLock::tryLock(dropped.path()).isHeld()) << "its writer holds it";
    }
    EXPECT_FALSE(QFileInfo::exists(root + "0000001A/scan.tif")) << "no row came: the file went";
    EXPECT_EQ(markers(), QStringList());

    PlacedFile kept = placeInStore(root, *openOwnFile(src), 26);
    kept.keep();
    EXPECT_EQ(read(root + "0000001A/scan.tif"), "new");
    EXPECT_EQ(markers(), QStringList());
    EXPECT_TRUE(FileLock::tryLock(kept.path()).isHeld());
}

TEST(StoreFiles, StationsPlacingOneNameAtOnceGetANameEach) {
    const QString root = test::freshDir("store") + "/";
    constexpr int kStations = 8;
    QString placed[kStations];
    QString sources[kStations];
    for (int i = 0; i < kStations; ++i)
        sources[i] = write(test::freshDir("in") + "/page.tif", QByteArray::number(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < kStations; ++i)
        threads.emplace_back([&, i] { placed[i] = kept(placeInStore(root, *openOwnFile(sources[i]), 7)); });
    for (auto& t : threads)
        t.join();
    QSet<QString> names;
    for (int i = 0; i < kStations; ++i) {
        names << placed[i];
        EXPECT_EQ(read(root + placed[i]), QByteArray::number(i)) << placed[i].toStdString();
    }
    EXPECT_EQ(names.size(), kStations);
}

// A file of ours moved into the store is the very file opened, and its
// source name goes only while it leads to that file: moved from another
// file system, copied when another file has taken its name since it was
// opened (that one stays), refused when another takes it just before the
// move (nothing stored).
TEST(StoreFiles, AMovedFileIsTheFileOpenedAndOnlyItLeavesItsSource) {
    const QString root = test::freshDir("store") + "/";
    const auto other = [](const QString& path) {
        const QString made = write(path + ".other", "other");
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
    };
    // The usual temporary folder of a machine whose /tmp is in memory.
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/mirl-XXXXXX"));
    struct stat storeFs {};
    struct stat memoryFs {};
    const bool otherFs = inMemory.isValid() && ::stat(QFile::encodeName(root).constData(), &storeFs) == 0 &&
                         ::stat(QFile::encodeName(inMemory.path()).constData(), &memoryFs) == 0 &&
                         storeFs.st_dev != memoryFs.st_dev;
    if (!otherFs && test::runningUnderCi()) ADD_FAILURE() << "no second file system in /dev/shm";
    const struct Case {
        const char* what;
        QString folder;                                     // the source's
        std::function<void(const QString&)> before, atMove; // given the source's path
        QByteArray stored;                                  // "" when refused
        QByteArray sourceAfter;                             // what the source's name holds after
    } cases[] = {
        {"moved", test::freshDir("in"), {}, {}, "scanned", "<missing>"},
        {"moved from another file system", otherFs ? inMemory.path() : "", {}, {}, "scanned", "<missing>"},
        {"its name taken since it was opened", test::freshDir("in"), other, {}, "scanned", "other"},
        {"its name taken just before the move", test::freshDir("in"), {}, other, "", "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder.isEmpty()) continue;
        const QString src = write(c.folder + "/scan.tif", "scanned");
        const OpenedFilePtr opened = openOwnFile(src);
        if (c.before) c.before(src);
        seam::setStepHook([&](const char* step) {
            if (c.atMove && std::string(step) == "moving") c.atMove(src);
        });
        try {
            const QString placed = kept(placeInStore(root, *opened, 26, {}, Placement::Move));
            EXPECT_EQ(read(root + placed), c.stored);
            ASSERT_TRUE(QFile::remove(root + placed));
        } catch (const MirlError& e) {
            EXPECT_EQ(c.stored, "") << e.description().toStdString();
            EXPECT_EQ(e.description(), src + " was replaced while it was placed, so it is not stored.");
        }
        seam::setStepHook({});
        EXPECT_EQ(read(src), c.sourceAfter);
        EXPECT_EQ(QDir(root + "0000001A").entryList(QDir::Files), QStringList());
    }
}

// Only a plain file is stored: a folder or a device chosen in its place is
// refused in words, and nothing is stored.
TEST(StoreFiles, OnlyAPlainFileIsStored) {
    const QString root = test::freshDir("store") + "/";
    for (const QString& path : {test::freshDir("chosen"), QString("/dev/null")}) {
        try {
            kept(placeInStore(root, *openOwnFile(path), 26, "page.tif"));
            ADD_FAILURE() << "stored " << path.toStdString();
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), err::PathFileAccess);
            EXPECT_EQ(e.description(), path + " is not a plain file.");
        }
    }
    EXPECT_FALSE(QFileInfo::exists(root + "0000001A/page.tif"));
}

// A copy is placed only as the very bytes of its source, checked once they
// are written, and under its own name: a source another program writes
// into while it is copied, or a file put in the place of an archive copy
// after it was checked, is not placed.
TEST(StoreFiles, ACopyIsPlacedOnlyAsItsSourcesBytes) {
    const QString root = test::freshDir("store") + "/";
    const QString src = write(test::freshDir("in") + "/scan.tif", "scanned");
    seam::setStepHook([&](const char* step) {
        if (std::string(step) != "copy written") return;
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(" and more");
    });
    try {
        kept(placeInStore(root, *openOwnFile(src), 26));
        ADD_FAILURE() << "a copy that differs from its source was placed";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.description(), "The copy of " + src + " differs from it");
    }
    EXPECT_EQ(QDir(root + "0000001A").entryList(QDir::Files), QStringList());

    const QString target = test::freshDir("archive") + "/Images/0000001A/scan.tif";
    QDir().mkpath(QFileInfo(target).path());
    const QString part = QFileInfo(target).path() + "/.scan.tif.part";
    seam::setStepHook([&](const char* step) {
        if (std::string(step) != "copies checked") return;
        const QString theirs = write(QFileInfo(target).path() + "/theirs", "theirs");
        ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(part).constData()), 0);
    });
    {
        DurableCopies copies;
        copies.add(openOwnFile(src), target);
        try {
            copies.place();
            ADD_FAILURE() << "another file was placed as the copy";
        } catch (const MirlError& e) {
            EXPECT_EQ(e.description(),
                      "Cannot write " + target + ": another file took the place of its copy");
        }
    }
    seam::setStepHook({});
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A file compares as the same only as itself: a link put at the name
// compared (to a file of the very same bytes) is not followed, and a pipe
// put there is not waited on.
TEST(StoreFiles, AComparedNameCountsOnlyAsAPlainFileOfItsOwn) {
    const QString dir = test::freshDir("compared");
    const QString src = write(dir + "/scan.tif", "scanned");
    const OpenedFilePtr opened = openOwnFile(src);
    EXPECT_TRUE(sameFileContent(*opened, filemodes::heldFileAt(write(dir + "/copy.tif", "scanned"))));
    ASSERT_TRUE(QFile::link(src, dir + "/link.tif"));
    EXPECT_FALSE(sameFileContent(*opened, filemodes::heldFileAt(dir + "/link.tif")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.tif").constData(), 0600), 0);
    const FileAt pipe = filemodes::heldFileAt(dir + "/pipe.tif");
    auto compared = std::async(std::launch::async, [&] { return sameFileContent(*opened, pipe); });
    // Generous: the answer comes at once; only a wait for a writer takes longer.
    if (compared.wait_for(std::chrono::milliseconds(test::msLeft())) != std::future_status::ready) {
        ADD_FAILURE() << "the comparison waits for a writer of the pipe";
        // Its writer, so that the wait ends.
        const int fd = ::open(QFile::encodeName(dir + "/pipe.tif").constData(), O_WRONLY | O_NONBLOCK);
        compared.wait();
        if (fd >= 0) ::close(fd);
    }
    EXPECT_FALSE(compared.get());
}

TEST(StoreFiles, TheFileOfARowIsLiveElseArchivedElseMissing) {
    const QString root = test::freshDir("store") + "/";
    const QString arch = test::freshDir("arch");
    write(root + "0000001A/live.tif", "x");
    write(arch + "/Images/0000001A/gone.tif", "x");
    write(arch + "/2004/Images/0000001A/sub.tif", "x");
    const QString older = test::freshDir("older");
    write(older + "/images/0000001A/old.tif", "x");
    // Copies in a folder no archive run recorded are no files of a row.
    const QString stray = test::freshDir("stray");
    write(stray + "/Images/0000001A/gone.tif", "x");
    const FileTrees trees{root, {arch + "/", older}};
    using W = DocumentFile::Where;
    const struct {
        StoredFileRow row;
        W where;
        QString path;
    } cases[] = {
        {{"0000001A/live.tif", arch, true}, W::Live, root + "0000001A/live.tif"},
        {{"0000001A\\live.tif", {}, false}, W::Live, root + "0000001A/live.tif"},
        {{"0000001A/gone.tif", arch, true}, W::Archived, arch + "/Images/0000001A/gone.tif"},
        {{"0000001A/gone.tif", arch + "/", true}, W::Archived, arch + "/Images/0000001A/gone.tif"},
        {{"0000001A/sub.tif", arch + "/2004/", true}, W::Archived, arch + "/2004/Images/0000001A/sub.tif"},
        {{"0000001A/old.tif", older, true}, W::Archived, older + "/images/0000001A/old.tif"},
        {{"0000001A/gone.tif", arch, false}, W::Missing, {}}, // not archived: the archive is not looked at
        {{"0000001A/none.tif", arch, true}, W::Missing, {}},
        {{"", arch, true}, W::Missing, {}},
        {{"0000001A/gone.tif", stray, true}, W::Missing, {}},
        {{"0000001A/gone.tif", arch + "/../" + QFileInfo(stray).fileName(), true}, W::Missing, {}},
        {{"0000001A/gone.tif", "relative/arch", true}, W::Missing, {}},
    };
    for (const auto& c : cases) {
        const DocumentFile f = resolveDocumentFile(trees, c.row);
        EXPECT_EQ(f.where, c.where) << c.row.imagePath.toStdString() << " in " << c.row.archPath.toStdString();
        EXPECT_EQ(f.path, c.path) << c.row.imagePath.toStdString() << " in " << c.row.archPath.toStdString();
    }
    const DocumentFile missing = resolveDocumentFile(trees, {"0000001A/none.tif", arch, true});
    EXPECT_EQ(missing.live, root + "0000001A/none.tif");
    EXPECT_EQ(missing.archived, arch + "/Images/0000001A/none.tif");
    EXPECT_TRUE(resolveDocumentFile(trees, {"0000001A/gone.tif", stray, true}).archived.isEmpty());
    EXPECT_EQ(resolveDocumentFile(FileTrees{}, {"0000001A/live.tif", {}, false}).where, W::Missing)
        << "no store root: nothing is looked up relative to the working folder";
}

// Stored paths are data: one that leaves the store or the archive tree
// (climbing, absolute, or through a link inside it), or passes through a
// link that stays inside, names no file at all, so nothing outside is
// viewed, printed, mailed or exported, nor one file under another's name.
// Run by the next test in a mount namespace of its own, where a file system
// of its own is mounted on a store folder and on an archive folder: a file
// there is no file of the tree, however its folders are reached.
TEST(StoreFilesChild, DISABLED_MountedFolder) {
    const QString root = qEnvironmentVariable("MIRL_MOUNT_STORE");
    const QString arch = qEnvironmentVariable("MIRL_MOUNT_ARCHIVE");
    ASSERT_FALSE(root.isEmpty() || arch.isEmpty());
    write(root + "/0000001A/page.tif", "mounted");
    write(arch + "/Images/0000001B/page.tif", "mounted");
    const FileTrees trees{root, {arch}};
    const DocumentFile live = resolveDocumentFile(trees, {"0000001A/page.tif", {}, false});
    EXPECT_FALSE(live.ok());
    EXPECT_EQ(live.refusal,
              root + "/0000001A/page.tif lies on another file system than its folder, so it is not used.");
    const DocumentFile archived = resolveDocumentFile(trees, {"0000001B/page.tif", arch, true});
    EXPECT_FALSE(archived.ok());
    EXPECT_EQ(
        archived.refusal,
        arch + "/Images/0000001B/page.tif lies on another file system than its folder, so it is not used.");
    // A file of another file system put under a name of a held folder (a
    // bind mount over it) is no file of that folder, on every road that
    // opens a file of a held folder: a batch document's here.
    const QString batch = qEnvironmentVariable("MIRL_MOUNT_BATCH");
    const filemodes::HeldPath held = filemodes::heldFolder(batch, false);
    ASSERT_TRUE(held.ok()) << held.refusal.toStdString();
    BatchArea area;
    area.folder = WalkedFolder(held.folder, held.parent, held.name);
    area.path = batch;
    const BatchDocument doc = SiteTrees::openDocument(area, "i1.tif");
    EXPECT_FALSE(doc.ok());
    EXPECT_TRUE(doc.refusal.contains("lies on another file system")) << doc.refusal.toStdString();
}

TEST(StoreFiles, AFileSystemMountedBelowATreeIsNoPartOfIt) {
    if (::geteuid() != 0 || QProcess::execute("unshare", {"-m", "true"}) != 0) {
        if (test::runningUnderCi()) FAIL() << "no mount namespace to be had";
        GTEST_SKIP() << "a mount needs root";
    }
    const QString root = test::freshDir("store");
    const QString arch = test::freshDir("arch");
    const QString batch = test::freshDir("jobs") + "/Images/00000001";
    ASSERT_TRUE(QDir().mkpath(root + "/0000001A"));
    ASSERT_TRUE(QDir().mkpath(arch + "/Images/0000001B"));
    write(batch + "/i1.tif", "the batch's own");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MIRL_MOUNT_STORE", root);
    env.insert("MIRL_MOUNT_ARCHIVE", arch);
    env.insert("MIRL_MOUNT_BATCH", batch);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        "unshare",
        {"-m", "--propagation", "private", "sh", "-c",
         "mount -t tmpfs -o size=1m none \"$MIRL_MOUNT_STORE/0000001A\" && "
         "mount -t tmpfs -o size=1m none \"$MIRL_MOUNT_ARCHIVE/Images/0000001B\" && "
         "echo mounted > \"$MIRL_MOUNT_STORE/0000001A/other.tif\" && "
         "mount --bind \"$MIRL_MOUNT_STORE/0000001A/other.tif\" \"$MIRL_MOUNT_BATCH/i1.tif\" && exec \"$@\"",
         "sh", QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
         "--gtest_filter=StoreFilesChild.DISABLED_MountedFolder"});
    ASSERT_TRUE(child.waitForFinished(test::msLeft()));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    // The mounts went with the child's namespace.
    EXPECT_FALSE(QFileInfo::exists(root + "/0000001A/page.tif"));
    EXPECT_EQ(read(batch + "/i1.tif"), "the batch's own");
}

// An archived copy refused (a link in its place) is named where it is, in
// the tree's own spelling, not where another spelling would have it.
TEST(StoreFiles, ARefusedArchivedCopyIsNamedWhereItIs) {
    const QString root = test::freshDir("store") + "/";
    const QString arch = test::freshDir("arch");
    const QString secret = write(test::freshDir("outside") + "/secret.txt", "private");
    ASSERT_TRUE(QDir().mkpath(arch + "/Images/0000001A"));
    ASSERT_TRUE(QFile::link(secret, arch + "/Images/0000001A/page.tif"));
    const DocumentFile f = resolveDocumentFile({root, {arch}}, {"0000001A/page.tif", arch, true});
    EXPECT_FALSE(f.ok());
    EXPECT_TRUE(f.refused);
    EXPECT_EQ(f.archived, arch + "/Images/0000001A/page.tif");
    EXPECT_EQ(f.refusal, arch + "/Images/0000001A/page.tif is a symbolic link, which is not followed.");
}

TEST(StoreFiles, AStoredPathThatLeavesItsTreeIsNoFile) {
    const QString root = test::freshDir("store") + "/";
    const QString arch = test::freshDir("arch");
    const QString secret = write(test::freshDir("outside") + "/secret.txt", "private");
    write(root + "0000001A/live.tif", "x");
    ASSERT_TRUE(QFile::link(QFileInfo(secret).path(), root + "0000001A/out"));
    ASSERT_TRUE(QFile::link(secret, root + "0000001A/alias.tif"));
    ASSERT_TRUE(QDir().mkpath(arch + "/Images"));
    ASSERT_TRUE(QFile::link(QFileInfo(secret).path(), arch + "/Images/0000001B"));
    // A folder of the recorded root that links out is no part of it.
    const QString linked = test::freshDir("linked");
    ASSERT_TRUE(QFile::link(QFileInfo(secret).path(), linked + "/Images"));
    // Links that stay inside the store: to another file, and to another folder.
    ASSERT_TRUE(QFile::link(root + "0000001A/live.tif", root + "0000001A/inner.tif"));
    ASSERT_TRUE(QFile::link(root + "0000001A", root + "0000001C"));
    const FileTrees trees{root, {arch, linked}};
    const QString up = QDir(root).relativeFilePath(secret);
    const QStringList stored{up,
                             QString(up).replace('/', '\\'),
                             "0000001A/../../" + QDir(QFileInfo(root).dir()).relativeFilePath(secret),
                             "../../../../../../../../../../../../etc/hostname",
                             secret,
                             "0000001A/out/secret.txt",
                             "0000001A/alias.tif",
                             "0000001A/inner.tif",
                             "0000001C/live.tif"};
    ConfinedPaths batch(root); // one lookup of each folder, shared by the paths
    EXPECT_EQ(batch("0000001A/live.tif"), root + "0000001A/live.tif");
    for (const QString& p : stored) {
        EXPECT_TRUE(batch(p).isEmpty()) << p.toStdString();
        for (const bool archived : {false, true}) {
            const DocumentFile f = resolveDocumentFile(trees, {p, arch, archived});
            EXPECT_EQ(f.where, DocumentFile::Where::Missing) << p.toStdString();
            EXPECT_TRUE(f.path.isEmpty()) << p.toStdString();
            EXPECT_TRUE(f.live.isEmpty()) << p.toStdString();
        }
        EXPECT_TRUE(storeFilePath(root, p).isEmpty()) << p.toStdString();
    }
    // A folder of the archive tree that links out holds no archived copy.
    EXPECT_EQ(resolveDocumentFile(trees, {"0000001B/secret.txt", arch, true}).where, DocumentFile::Where::Missing);
    EXPECT_EQ(resolveDocumentFile(trees, {QFileInfo(secret).fileName(), linked, true}).where,
              DocumentFile::Where::Missing);
    EXPECT_EQ(storeFilePath(root, "0000001A/./live.tif"), root + "0000001A/live.tif");
}

// A path that leaves its tree is refused and logged as outside; one in a
// folder of the tree that is not there names no file, and is no refusal.
TEST(StoreFiles, OnlyFilesInsideTheirTreeAreDeleted) {
    const QString tree = test::freshDir("tree");
    const QString outside = write(test::freshDir("outside") + "/victim.txt", "keep");
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), tree + "/link"));
    const QString readOnly = write(tree + "/0000001A/ro.tif", "x");
    QFile(readOnly).setPermissions(QFileDevice::ReadOwner);
    // A link that stays inside the tree is not followed either.
    ASSERT_TRUE(QFile::link(tree + "/0000001A", tree + "/0000001B"));
    const QString up = QDir(tree).relativeFilePath(outside);
    for (const QString& p : {up, QString(up).replace('/', '\\'), outside, QString("link/victim.txt"), tree,
                             QString(".."), QString("0000001B/ro.tif")}) {
        test::LogCapture log;
        EXPECT_FALSE(removeInsideTree(tree, p)) << p.toStdString();
        EXPECT_NE(log.lineWith({"not deleting", "outside"}), QString()) << p.toStdString();
    }
    EXPECT_EQ(read(outside), "keep");
    {
        test::LogCapture log;
        EXPECT_FALSE(removeInsideTree(tree, "0000001C/gone.tif"));
        EXPECT_EQ(log.lineWith({"outside"}), QString());
    }
    EXPECT_FALSE(removeInsideTree(QString(), outside));
    EXPECT_FALSE(removeInsideTree("relative/tree", "x"));
    EXPECT_TRUE(removeInsideTree(tree, "0000001A\\ro.tif")) << "read-only files go too";
    EXPECT_FALSE(QFileInfo::exists(readOnly));
}

// An emptied folder goes with what dead writers left in it, but never while
// anyone holds a lock in it: its lock file would go, and a newcomer locking
// a fresh one would no longer wait for the holder of the old one.
TEST(StoreFiles, AnEmptiedFolderGoesOnlyWhileNobodyLocksInIt) {
    const QString folder = test::freshDir("store") + "/0000001A";
    QDir().mkpath(folder);
    const QString lockFile = folder + "/" + FileLock::lockFileName();
    {
        const FileLock held(folder + "/doc.tif"); // about to put doc.tif there
        removeEmptyFolder(folder);
        EXPECT_TRUE(QFileInfo::exists(lockFile));
        bool excluded = false;
        std::thread other([&] { excluded = !FileLock::unlessHeld(folder + "/doc.tif").isHeld(); });
        other.join();
        EXPECT_TRUE(excluded) << "the holder and a newcomer lock the same file";
    }
    {
        // One being written stays, and its folder with it.
        imaging::OutputFile live(folder + "/doc.tif");
        write(folder + "/.doc.tif.mirl-abcdef.tmp", "left by a killed save");
        removeEmptyFolder(folder);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << "the lock file and the live one";
    }
    write(folder + "/.doc.tif.mirl-abcdef.tmp", "left by a killed save");
    removeEmptyFolder(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(StoreFiles, NamesOfFoldersPagesAndBatches) {
    EXPECT_EQ(storeFolderName(26), "0000001A");
    EXPECT_EQ(pageFileName(26), "0000001A.tif");
    EXPECT_EQ(pageFileName(0), "00000000.tif");
    EXPECT_EQ(pageFileName(0x1234567890LL), "34567890.tif");
    EXPECT_EQ(batchFolderPath("/jobs/a/", 31), "/jobs/a/Images/0000001F");
    EXPECT_EQ(batchFolderPath("C:\\jobs", 31), "");
    EXPECT_EQ(batchFolderPath("  ", 31), "");
}

TEST(TiffJoin, ChosenFilesBecomeOneFileInTheirOrder) {
    const QString in = test::freshDir("in");
    const QString out = test::freshDir("out") + "/batch";
    const QString a = pages(in + "/a.tif", {10, 20, 30});
    const QString b = pages(in + "/b.TIFF", {40, 50});
    const QString jpg = in + "/c.jpg";
    QImage(4, 4, QImage::Format_RGB32).save(jpg, "JPG");

    const QString joined = joinTiffPages({a, jpg, b}, out, "Temp");
    EXPECT_TRUE(QFileInfo(joined).fileName().startsWith("Temp")) << joined.toStdString();
    EXPECT_TRUE(joined.endsWith(".tmp"));
    EXPECT_EQ(pageIds(joined), (QList<int>{10, 20, 30, 40, 50}));

    // One file is taken whatever its name.
    const QString odd = pages(in + "/scan.dat", {60});
    EXPECT_EQ(pageIds(joinTiffPages({odd}, out, "i")), (QList<int>{60}));
    EXPECT_EQ(joinTiffPages({jpg, in + "/d.png"}, out, "i"), QString()) << "nothing to join";

    const QString bad = write(in + "/bad.tif", "not a tiff");
    const int before = QDir(out).count();
    EXPECT_NE(test::errorOf([&] { joinTiffPages({a, bad}, out, "i"); }), 0);
    EXPECT_EQ(QDir(out).count(), before) << "no partial file stays";
}

} // namespace
