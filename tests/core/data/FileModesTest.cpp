// Who may read what the program makes: the databases never by other
// accounts, and the store's folders and files as the store's root folder
// says (its group and group bits), whatever the umask of the account that
// makes them.

#include "platform/base/FileModes.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/settings/DSNStore.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "core/store/SiteTrees.h"
#include "core/store/StorePlacement.h"
#include "core/store/StoreRemoval.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

struct Mode {
    mode_t bits = 0;
    gid_t group = 0;
};

Mode modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return {mode_t(st.st_mode & 07777), st.st_gid};
}

// A group this account may give its folders other than its own: under CI
// (root) any, else one it belongs to; its own when it has no other.
gid_t sharedGroup() {
    if (::geteuid() == 0) {
        if (const group* g = ::getgrnam("users")) return g->gr_gid;
        return 100;
    }
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid()) return groups[i];
    return ::getegid();
}

std::string octal(mode_t m) {
    return QString::number(m, 8).toStdString();
}

TEST(FileModes, TheFoldersOfTheSiteDecideNotTheUmask) {
    const gid_t shared = sharedGroup();
    const gid_t own = ::getegid();
    struct Case {
        const char* name;
        mode_t umask;
        mode_t root;    // the store root, the db folder and the archive root
        gid_t group;
        mode_t database; // Mirl.db and DSN.db
        mode_t folder;   // a store or archive folder made below the root
        mode_t file;     // a page file, also after a save
    };
    const Case cases[] = {
        {"owner-only root, umask 022", 022, 0700, own, 0600, 0700, 0600},
        {"owner-only root, umask 077", 077, 0700, own, 0600, 0700, 0600},
        {"shared setgid root, umask 022", 022, 02775, shared, 0660, 02775, 0664},
        {"shared setgid root, umask 077", 077, 02775, shared, 0660, 02775, 0664},
        {"shared root for the group only, umask 022", 022, 02770, shared, 0660, 02770, 0660},
        // Without setgid nothing but the program gives what is made the root's group.
        {"shared root without setgid, umask 022", 022, 0770, shared, 0660, 0770, 0660},
        {"root open to all, umask 000", 000, 0777, own, 0660, 0775, 0664},
    };
    QImage white(8, 8, QImage::Format_Mono);
    white.fill(1);
    const QString page = freshDir("source") + "/page.tif";
    {
        imaging::TiffFile t = imaging::TiffFile::openOrNew(page);
        t.appendImage(white);
        t.save();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString site = freshDir("site");
        for (const char* sub : {"/db", "/Images", "/archive"}) {
            const QByteArray p = QFile::encodeName(site + QLatin1String(sub));
            ASSERT_EQ(::mkdir(p.constData(), 0700), 0);
            ASSERT_EQ(::chown(p.constData(), uid_t(-1), c.group), 0);
            ASSERT_EQ(::chmod(p.constData(), c.root), 0);
        }
        UmaskScope mask(c.umask);
        const QString database = site + "/db/Mirl.db";
        core::Session s;
        db::schema::createEmbedded(s.link.sharedConn(), database);
        const QString dsn = site + "/db/DSN.db";
        ASSERT_TRUE(core::CreateDSNDB(dsn).value);
        s.link.ImageStoragePath = site + "/Images/";
        core::recordArchiveRoot(s.link.sharedConn(), site + "/archive/");
        nameArchiveFolders({site + "/archive/"});
        core::shareStoreModes(s); // as the log-in does
        core::PlacedFile placed = core::placeInStore(s.link.ImageStoragePath, *core::openOwnFile(page), 26);
        placed.keep();
        const QString file = placed.path();
        QString archived = site + "/archive/Images/0000001A";
        ASSERT_TRUE(core::CreateFolderPath(archived));
        s.link.sharedConn().close();

        struct Made {
            QString path;
            mode_t bits;
            gid_t group;
        };
        QList<Made> made = {{database, c.database, c.group},
                            {dsn, c.database, c.group},
                            {s.link.ImageStoragePath + "0000001A", c.folder, c.group},
                            {file, c.file, c.group},
                            {site + "/archive/Images", c.folder, c.group},
                            {archived, c.folder, c.group}};
        for (const Made& m : made) {
            const Mode got = modeOf(m.path);
            EXPECT_EQ(octal(got.bits), octal(m.bits)) << m.path.toStdString();
            EXPECT_EQ(got.group, m.group) << m.path.toStdString();
        }
        // A save replaces the file through a temporary one: same mode, same group.
        {
            imaging::TiffFile t(file);
            t.rotatePage(1, 90);
            t.save();
        }
        const Mode saved = modeOf(file);
        EXPECT_EQ(octal(saved.bits), octal(c.file));
        EXPECT_EQ(saved.group, c.group);
    }
    filemodes::setSharedTrees(QString(), {});
}

// Each shared tree answers to its own root: the store, an archive root and a
// job's folder set up differently each give what is made below them their
// own modes, and a root the program makes itself takes the store's.
TEST(FileModes, EachTreeTakesTheModesOfItsOwnRoot) {
    const gid_t shared = sharedGroup();
    const QString site = freshDir("site");
    const struct {
        const char* tree;
        mode_t root;
    } roots[] = {{"/Images", 0755}, {"/Archive", 02770}, {"/Batches", 02775}};
    for (const auto& r : roots) {
        const QByteArray p = QFile::encodeName(site + QLatin1String(r.tree));
        ASSERT_EQ(::mkdir(p.constData(), 0700), 0);
        ASSERT_EQ(::chown(p.constData(), uid_t(-1), shared), 0);
        ASSERT_EQ(::chmod(p.constData(), r.root), 0);
    }
    filemodes::setSharedTrees(site + "/Images", {site + "/Archive", site + "/Later"});
    const QString batch = core::batchFolderPath(site + "/Batches", 26);
    // As a batch start does once the job's folder is judged.
    filemodes::addSharedTree(site + "/Batches");
    UmaskScope mask(077);
    const struct {
        QString folder;
        mode_t folderMode, fileMode;
    } made[] = {
        {site + "/Images/0000001A", 0755, 0644},
        {site + "/Archive/Images/0000001A", 02770, 0660},
        {batch, 02775, 0664},
        {site + "/Later", 0755, 0644}, // an archive root made now: as the store
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.folder.toStdString());
        ASSERT_TRUE(filemodes::makePath(m.folder));
        const int fd = filemodes::createNew(m.folder + "/page.tif", O_WRONLY);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(octal(modeOf(m.folder).bits), octal(m.folderMode));
        EXPECT_EQ(octal(modeOf(m.folder + "/page.tif").bits), octal(m.fileMode));
    }
    filemodes::setSharedTrees(QString(), {});
}

// Outside the shared trees the umask keeps deciding: a file the user saves
// elsewhere is never made more open than the user asked for.
TEST(FileModes, ElsewhereTheUmaskStillDecides) {
    const QString store = freshDir("store");
    ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0777), 0);
    filemodes::setSharedTrees(store, {});
    const QString home = freshDir("home");
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    {
        UmaskScope mask(077);
        ASSERT_TRUE(filemodes::makePath(home + "/a/b"));
        const int fd = filemodes::createNew(home + "/a/b/letter.pdf", O_WRONLY);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_TRUE(filemodes::makePath(store + "/0000001A"));
    }
    EXPECT_EQ(octal(modeOf(home + "/a").bits), octal(0700));
    EXPECT_EQ(octal(modeOf(home + "/a/b/letter.pdf").bits), octal(0600));
    EXPECT_EQ(octal(modeOf(store + "/0000001A").bits), octal(0775));
    filemodes::setSharedTrees(QString(), {});

    // A database made before the rule loses what others could read.
    const QString old = freshDir("old") + "/Mirl.db";
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0664), 0);
    filemodes::fitExistingDatabase(old);
    EXPECT_EQ(octal(modeOf(old).bits), octal(0660));
}

// In a shared tree nothing is made, fitted or moved through a name that
// leads elsewhere: a level that is a symbolic link is refused (with the
// sentence the user sees), and what lies where it leads keeps its mode and
// gains nothing. A file of ours with a second name is neither fitted nor
// moved.
TEST(FileModes, NothingIsMadeFittedOrMovedThroughALink) {
    // Fresh folders and files with the modes given.
    const auto folderWith = [](const char* name, mode_t mode) {
        const QString f = freshDir(name);
        EXPECT_EQ(::chmod(QFile::encodeName(f).constData(), mode), 0);
        return f;
    };
    const auto fileWith = [](const QString& path, mode_t mode) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("own");
        f.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    };
    const QString store = folderWith("store", 02775);
    filemodes::setSharedTrees(store, {});
    const QString outside = folderWith("outside", 0700);
    const QString kept = fileWith(outside + "/Mirl.db", 0600);
    // A store folder, and a database file in a group's folder, that are links.
    ASSERT_TRUE(QFile::link(outside, store + "/0000001A"));
    const QString db = folderWith("db", 02770);
    ASSERT_TRUE(QFile::link(kept, db + "/Mirl.db"));
    const QString source = fileWith(freshDir("in") + "/page.tif", 0644);
    const QString refusal = "passes through a symbolic link, which is not followed: " + store + "/0000001A";
    struct Case {
        const char* what;
        std::function<QString()> make; // why it was refused; "" when it was not
    };
    const Case cases[] = {
        {"a folder made", [&] { return filemodes::heldFolder(store + "/0000001A/sub", true).refusal; }},
        {"a folder path made",
         [&] {
             try {
                 core::CreateFolderPath(store + "/0000001A/sub");
             } catch (const MirlError& e) {
                 return e.description();
             }
             return QString();
         }},
        {"a file made",
         [&] {
             const int fd = filemodes::createNew(store + "/0000001A/new.tif", O_WRONLY);
             if (fd >= 0) ::close(fd);
             return fd < 0 && errno == ELOOP ? refusal : QString();
         }},
        {"a file placed",
         [&] {
             try {
                 core::placeInStore(store, *core::openOwnFile(source), 26).keep();
             } catch (const MirlError& e) {
                 return e.description();
             }
             return QString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.make().contains(refusal));
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Mirl.db"});
        EXPECT_EQ(octal(modeOf(outside).bits), octal(0700));
    }
    filemodes::fitExistingDatabase(db + "/Mirl.db");
    EXPECT_EQ(octal(modeOf(kept).bits), octal(0600));

    // Our own file with a second name: the other name's file keeps its mode.
    const QString second = outside + "/second.tif";
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(second).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(second).constData(), 0600), 0);
    const filemodes::HeldPath folder = filemodes::heldFolder(store + "/0000001B", true);
    ASSERT_TRUE(folder.ok()) << folder.refusal.toStdString();
    EXPECT_LT(filemodes::moveInto(FileAt(source), FileAt(folder.folder, "page.tif"), true, 0664), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(octal(modeOf(second).bits), octal(0600));
    EXPECT_TRUE(QFileInfo::exists(source));
    filemodes::setSharedTrees(QString(), {});
}

// A folder made where others may write is used only when its name opens
// the folder made: one put in its place between the making and the opening
// (another account's folder, or this account's own on another file system)
// is refused in words.
TEST(FileModes, AFolderPutInPlaceOfTheOneMadeIsRefused) {
    if (::geteuid() != 0) {
        if (runningUnderCi()) FAIL() << "another account's folder and a mount need root";
        GTEST_SKIP() << "another account's folder and a mount need root";
    }
    const QString shared = freshDir("shared");
    const HeldFolderPtr parent = filemodes::heldFolder(shared, false).folder;
    ASSERT_TRUE(parent);
    const QString others = freshDir("others");
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    QByteArray elsewhere = "/dev/shm/mirl-made-XXXXXX";
    ASSERT_NE(::mkdtemp(elsewhere.data()), nullptr);
    struct stat there {};
    ASSERT_EQ(::stat(elsewhere.constData(), &there), 0);
    ASSERT_NE(there.st_dev, parent->device()) << "/dev/shm lies on the test's file system";
    struct Case {
        const char* what;
        std::function<void(int dir, const QString& name)> swap;
    };
    const Case cases[] = {
        {"another account's folder",
         [&](int dir, const QString& name) {
             const QByteArray n = QFile::encodeName(name);
             EXPECT_EQ(::renameat(dir, n.constData(), dir, (n + ".made").constData()), 0);
             EXPECT_EQ(::renameat(AT_FDCWD, QFile::encodeName(others).constData(), dir, n.constData()), 0);
         }},
        {"a folder on another file system",
         [&](int dir, const QString& name) {
             const int tree = ::open_tree(AT_FDCWD, elsewhere.constData(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
             EXPECT_GE(tree, 0);
             EXPECT_EQ(::move_mount(tree, "", dir, QFile::encodeName(name).constData(), MOVE_MOUNT_F_EMPTY_PATH), 0);
             ::close(tree);
         }},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("f%1").arg(i++);
        filemodes::setMadeFolderHook(c.swap);
        const filemodes::HeldPath made = filemodes::makeFolder(parent, name);
        filemodes::setMadeFolderHook({});
        EXPECT_FALSE(made.ok());
        EXPECT_EQ(made.refusal, QStringLiteral("The folder %1/%2 was replaced by another one as it was made, so it "
                                               "is not used.")
                                    .arg(shared, name));
    }
    ::umount2(QFile::encodeName(shared + "/f1").constData(), MNT_DETACH | UMOUNT_NOFOLLOW);
    ::rmdir(elsewhere.constData());
}

// A path refused where it was judged (a resolver gives "" for one) or a
// relative one names no folder: every walk and lock refuses it in words
// and makes nothing where the program runs; and a walk up a path whose
// levels are missing ends, whatever it is given.
TEST(FileModes, AnEmptyRelativeOrMissingPathIsRefusedInWordsAndEveryWalkEnds) {
    const QString sandbox = freshDir("walks");
    const QString was = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(sandbox));
    const std::shared_ptr<void> back(nullptr, [&was](void*) { QDir::setCurrent(was); });
    const struct {
        const char* path;
        int error;
        const char* refusal;
    } cases[] = {
        {"", EINVAL, "No file or folder was named (the path is empty), so nothing is made or used."},
        {".", EINVAL, ". is not a full path, so nothing is made or used there."},
        {"a/b", EINVAL, "a/b is not a full path, so nothing is made or used there."},
        {"/mirl-no-such-top-folder/a", ENOENT, "Cannot open /mirl-no-such-top-folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        const filemodes::HeldPath held = filemodes::heldFolder(path, false);
        EXPECT_FALSE(held.ok());
        EXPECT_EQ(held.error, c.error);
        EXPECT_TRUE(held.refusal.startsWith(QString::fromLatin1(c.refusal))) << held.refusal.toStdString();
        if (c.error != EINVAL) continue;
        EXPECT_FALSE(filemodes::heldFolder(path, true).ok());
        if (!path.isEmpty()) {
            EXPECT_FALSE(filemodes::heldFolder(sandbox + "/x", true, path).ok()) << "nor is it a tree's top";
        }
        EXPECT_TRUE(filemodes::heldFileAt(path).isNull());
        EXPECT_FALSE(core::CreateFolderPath(path));
        try {
            const FileLock lock(path);
            ADD_FAILURE() << "locked";
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), err::PathNotFound);
            EXPECT_EQ(e.description(), QString::fromLatin1(c.refusal));
        }
        EXPECT_FALSE(FileLock::tryLock(path).isHeld());
        if (path.isEmpty()) continue;
        // Nor is an empty folder of that name where the program runs removed.
        ASSERT_TRUE(QDir().mkpath(path));
        EXPECT_FALSE(core::removeEmptyFolder(path));
        EXPECT_TRUE(QFileInfo(path).isDir());
        if (path != QLatin1String(".")) {
            ASSERT_TRUE(QDir().rmpath(path));
        }
    }
    // A missing folder below one that is there is not made without asking.
    EXPECT_EQ(filemodes::heldFolder(sandbox + "/gone/a/b", false).error, ENOENT);
    EXPECT_EQ(QDir(sandbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "nothing was made where the program runs";
}

// Asked inside a tree, a folder that lies outside it (spelt through "..", or
// anywhere else) is neither made nor used, whatever stands there.
TEST(FileModes, AFolderAskedInsideATreeButLyingOutsideItIsNeitherMadeNorUsed) {
    const QString base = freshDir("inside");
    const QString tree = base + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree));
    ASSERT_TRUE(QDir().mkpath(base + "/elsewhere/there"));
    for (const QString& path : {tree + "/../elsewhere/new", base + "/elsewhere/there"}) {
        for (const bool make : {true, false}) {
            SCOPED_TRACE(path.toStdString() + (make ? " made" : " opened"));
            const filemodes::HeldPath held = filemodes::heldFolder(path, make, tree);
            EXPECT_FALSE(held.ok());
            EXPECT_EQ(held.error, EXDEV);
            EXPECT_EQ(held.refusal, QStringLiteral("%1 lies outside %2, so nothing is made or used there.")
                                        .arg(QDir::cleanPath(path), tree));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(base + "/elsewhere/new"));
}

} // namespace
} // namespace mirl::test
