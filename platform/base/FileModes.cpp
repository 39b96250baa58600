#include "platform/base/FileModes.h"

#include "platform/base/HeldFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcModes, "mirl.modes")

namespace mirl::filemodes {
namespace {

struct Tree {
    QString path; // cleaned, as given
    QString real; // links resolved, when it exists
};

struct Registry {
    std::mutex lock;
    QString store; // the image store's root; "" before a log-in
    QList<Tree> trees;
};

Registry& registry() {
    static Registry r;
    return r;
}

bool atOrUnder(const QString& path, const QString& base) {
    if (base.isEmpty()) return false;
    if (path == base) return true;
    return path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

Tree treeOf(const QString& path) {
    const QString clean = QDir::cleanPath(path.trimmed());
    return {clean, QFileInfo(clean).canonicalFilePath()};
}

// The root whose modes govern what is made at `path`: the innermost shared
// tree holding it. A tree's root that is being made itself takes the modes
// of the tree around it, else of the store's root. "" outside every tree.
QString governingRoot(const QString& path) {
    Registry& r = registry();
    QString store;
    QList<Tree> trees;
    {
        std::lock_guard<std::mutex> hold(r.lock);
        if (r.trees.isEmpty()) return {};
        store = r.store;
        trees = r.trees;
    }
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The innermost tree holding `p` (strictly: not as its root); `real`
    // compares with where the trees really are.
    const auto innermost = [&](const QString& p, bool real, bool strictly) -> const Tree* {
        const Tree* best = nullptr;
        for (const Tree& t : trees) {
            const QString& base = real ? t.real : t.path;
            if (atOrUnder(p, base) && !(strictly && p == base) &&
                (!best || base.size() > (real ? best->real : best->path).size()))
                best = &t;
        }
        return best;
    };
    QString at = clean;
    bool real = false;
    const Tree* t = innermost(at, false, false);
    if (!t) {
        // Reached through a link: judged where its folder really is.
        const QString realParent = QFileInfo(QFileInfo(clean).path()).canonicalFilePath();
        if (realParent.isEmpty()) return {};
        at = realParent + QLatin1Char('/') + QFileInfo(clean).fileName();
        real = true;
        t = innermost(at, true, false);
        if (!t) return {};
    }
    if (at != (real ? t->real : t->path)) return t->path;
    // A root being made: the tree around it, else the store's root.
    if (const Tree* around = innermost(at, real, true)) return around->path;
    return store != t->path ? store : QString();
}

bool statOf(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

Access accessBelow(const QString& root, bool folder) {
    struct stat st {};
    if (root.isEmpty() || !statOf(root, st) || !S_ISDIR(st.st_mode)) return {};
    const mode_t group = st.st_mode & S_IRWXG;
    const mode_t others = st.st_mode & (S_IROTH | S_IXOTH);
    Access a;
    a.group = st.st_gid;
    if (folder) {
        a.mode = S_IRWXU | group | others | (st.st_mode & S_ISGID);
    } else {
        a.mode = (S_IRUSR | S_IWUSR | group | others) & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH);
    }
    return a;
}

// Gives the group first (a chmod after a chown keeps setgid), then the mode.
// A group that cannot be given leaves the group what others have.
template <typename Chown, typename Chmod, typename Stat>
bool apply(const Access& a, const QString& what, Chown chown, Chmod chmod, Stat stat) {
    if (a.mode == 0) return false;
    mode_t mode = a.mode;
    struct stat st {};
    if (!stat(st)) {
        qCWarning(lcModes) << "cannot read" << what << std::strerror(errno);
        return false;
    }
    if (a.group != gid_t(-1) && st.st_gid != a.group && chown(a.group) != 0) {
        qCDebug(lcModes) << "cannot give" << what << "group" << a.group << std::strerror(errno);
        const mode_t others = (mode & S_IRWXO) << 3;
        mode = (mode & ~mode_t(S_IRWXG | S_ISGID)) | others;
    }
    // A program copied (the viewer edition on a medium) stays runnable by
    // whoever may read it.
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    if ((st.st_mode & 07777) != mode && chmod(mode) != 0) {
        qCWarning(lcModes) << "cannot set the mode of" << what << std::strerror(errno);
        return false;
    }
    return true;
}

bool applyToFd(int fd, const Access& a, const QString& what) {
    return apply(
        a, what, [fd](gid_t g) { return ::fchown(fd, uid_t(-1), g); }, [fd](mode_t m) { return ::fchmod(fd, m); },
        [fd](struct stat& st) { return ::fstat(fd, &st) == 0; });
}

// A link is never followed: it is not what was made.
bool applyToPath(const QString& path, const Access& a, bool folder) {
    const QByteArray p = QFile::encodeName(path);
    return apply(
        a, path, [&](gid_t g) { return ::lchown(p.constData(), uid_t(-1), g); },
        [&](mode_t m) { return ::chmod(p.constData(), m); },
        [&](struct stat& st) {
            return ::lstat(p.constData(), &st) == 0 && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
        });
}

} // namespace

Access folderAccessBelow(const QString& root) {
    return accessBelow(root, true);
}

Access fileAccessBelow(const QString& root) {
    return accessBelow(root, false);
}

void setSharedTrees(const QString& storeRoot, const QStringList& trees) {
    QList<Tree> made;
    if (!storeRoot.trimmed().isEmpty()) {
        made << treeOf(storeRoot);
        for (const QString& t : trees)
            if (QDir::isAbsolutePath(t.trimmed())) made << treeOf(t);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.store = made.isEmpty() ? QString() : made.first().path;
    r.trees = made;
}

void addSharedTree(const QString& tree) {
    if (!QDir::isAbsolutePath(tree.trimmed())) return;
    const Tree t = treeOf(tree);
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const Tree& known : r.trees)
        if (known.path == t.path) return;
    r.trees << t;
}

bool fitNewFile(int fd, const QString& path) {
    const QString root = governingRoot(path);
    if (root.isEmpty()) return false;
    applyToFd(fd, fileAccessBelow(root), path);
    return true;
}

void fitNewFile(const QString& path) {
    const QString root = governingRoot(path);
    if (!root.isEmpty()) applyToPath(path, fileAccessBelow(root), false);
}

void fitNewFolder(const QString& path) {
    const QString root = governingRoot(path);
    if (!root.isEmpty()) applyToPath(path, folderAccessBelow(root), true);
}

int createNew(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) fitNewFile(fd, path);
    return fd;
}

int createNew(const FileAt& file, int flags) {
    const int fd = ::openat(file.dirFd(), file.encodedName().constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) fitNewFile(fd, file.path());
    return fd;
}

bool makePath(const QString& path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir()) return true;
    // The missing levels, from the top down.
    QStringList missing;
    for (QString at = clean; !QFileInfo::exists(at) && at != QLatin1String("/"); at = QFileInfo(at).path())
        missing.prepend(at);
    for (const QString& level : missing) {
        if (::mkdir(QFile::encodeName(level).constData(), 0777) == 0) {
            fitNewFolder(level);
            continue;
        }
        if (errno == EEXIST && QFileInfo(level).isDir()) continue;
        if (errno == EEXIST) errno = ENOTDIR;
        return false;
    }
    return QFileInfo(clean).isDir();
}

Access databaseAccess(const QString& folder) {
    Access a;
    a.mode = S_IRUSR | S_IWUSR;
    struct stat st {};
    if (statOf(folder, st) && (st.st_mode & S_IWGRP)) {
        a.mode |= S_IRGRP | S_IWGRP;
        a.group = st.st_gid;
    }
    return a;
}

bool fitDatabaseFile(int fd, const QString& folder) {
    return applyToFd(fd, databaseAccess(folder), folder);
}

int createDatabaseFile(const QString& path) {
    // Created owner-only, so nobody else can open it before its access is set.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!fitDatabaseFile(fd, QFileInfo(path).absolutePath())) {
        const int e = errno;
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        errno = e;
        return -1;
    }
    return fd;
}

void fitExistingDatabase(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    const Access a = databaseAccess(QFileInfo(path).absolutePath());
    // Group access an administrator gave stays; others lose theirs.
    const mode_t want = (st.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP)) | a.mode;
    const bool regroup = a.group != gid_t(-1) && st.st_gid != a.group;
    if ((st.st_mode & 07777) == want && !regroup) return;
    if (regroup && ::chown(p.constData(), uid_t(-1), a.group) != 0) {
        qCWarning(lcModes) << "cannot give" << path << "the group of its folder:" << std::strerror(errno);
        return;
    }
    if (::chmod(p.constData(), want) != 0)
        qCWarning(lcModes) << "cannot set the mode of" << path << std::strerror(errno);
    else
        qCInfo(lcModes).noquote() << path << "now has mode" << QString::number(want, 8)
                                  << (regroup ? QStringLiteral("and its folder's group") : QString());
}

} // namespace mirl::filemodes
