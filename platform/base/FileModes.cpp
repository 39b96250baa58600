#include "platform/base/FileModes.h"

#include "platform/base/HeldFolder.h"
#include "platform/base/SystemError.h"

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

Registry& modeRegistry() {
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
    Registry& r = modeRegistry();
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

// Gives the open file `fd` the access `a`: the group first (a chmod after
// a chown keeps setgid), then the mode. A group that cannot be given leaves
// the group what others have.
bool applyToFd(int fd, const Access& a, const QString& what) {
    if (a.mode == 0) return false;
    mode_t mode = a.mode;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        qCWarning(lcModes) << "cannot read" << what << std::strerror(errno);
        return false;
    }
    if (a.group != gid_t(-1) && st.st_gid != a.group && ::fchown(fd, uid_t(-1), a.group) != 0) {
        qCDebug(lcModes) << "cannot give" << what << "group" << a.group << std::strerror(errno);
        const mode_t others = (mode & S_IRWXO) << 3;
        mode = (mode & ~mode_t(S_IRWXG | S_ISGID)) | others;
    }
    // A program copied (the viewer edition on a medium) stays runnable by
    // whoever may read it.
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
        qCWarning(lcModes) << "cannot set the mode of" << what << std::strerror(errno);
        return false;
    }
    return true;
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
    Registry& r = modeRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.store = made.isEmpty() ? QString() : made.first().path;
    r.trees = made;
}

void addSharedTree(const QString& tree) {
    if (!QDir::isAbsolutePath(tree.trimmed())) return;
    const Tree t = treeOf(tree);
    Registry& r = modeRegistry();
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

bool fitNewFolder(int fd, const QString& path) {
    const QString root = governingRoot(path);
    if (root.isEmpty()) return false;
    applyToFd(fd, folderAccessBelow(root), path);
    return true;
}

namespace {

QString joinedPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Not an errno of the system: a folder made here was found replaced.
constexpr int kReplaced = -1;

QString heldRefusal(int e, const QString& path, bool making) {
    switch (e) {
    case ELOOP:
        return QStringLiteral("The path passes through a symbolic link, which is not followed: ") + path;
    case ENOTDIR:
        return QStringLiteral("%1 is not a folder.").arg(path);
    case kReplaced:
        return QStringLiteral("The folder %1 was replaced by another one as it was %2, so it is not used.")
            .arg(path, making ? QStringLiteral("made") : QStringLiteral("opened"));
    default:
        return (making ? QStringLiteral("Cannot create the folder %1: %2")
                       : QStringLiteral("Cannot open %1: %2"))
            .arg(path, systemErrorText(e));
    }
}

HeldPath failedAt(const QString& path, int e, bool making) {
    HeldPath h;
    h.path = path;
    h.error = e == kReplaced ? ESTALE : e;
    h.refusal = heldRefusal(e, path, making);
    errno = h.error;
    return h;
}

int openFolderAt(int dir, const QByteArray& name) {
    return ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why the entry `name` of `dir` could not be opened as a folder: ELOOP for
// a link (O_NOFOLLOW gives ELOOP or ENOTDIR for one, by file system); a
// folder there now was put in place of what the open met.
int whyNotOpened(int dir, const QByteArray& name, int e) {
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    return e == ENOTDIR && S_ISDIR(st.st_mode) ? kReplaced : e;
}

HeldPath opened(const HeldFolderPtr& parent, const QString& name, int fd, bool made) {
    HeldPath h;
    h.path = joinedPath(parent->path(), name);
    h.folder = HeldFolder::adopt(fd, h.path);
    h.parent = parent;
    h.name = name;
    h.made = made;
    return h;
}

bool validName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

// `name` in `parent`, made when missing (with `make`).
HeldPath levelBelow(const HeldFolderPtr& parent, const QString& name, bool make) {
    const QString path = joinedPath(parent->path(), name);
    if (!validName(name)) return failedAt(path, EINVAL, false);
    const QByteArray n = QFile::encodeName(name);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = openFolderAt(parent->fd(), n);
        if (fd >= 0) return opened(parent, name, fd, false);
        if (errno != ENOENT || !make) return failedAt(path, whyNotOpened(parent->fd(), n, errno), false);
        HeldPath made = makeFolder(parent, name);
        // Made meanwhile by another: opened as any folder found.
        if (made.ok() || made.error != EEXIST) return made;
    }
    return failedAt(path, EEXIST, true);
}

// The folder `path` names, opened as it stands.
HeldFolderPtr openAsItStands(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? HeldFolderPtr() : HeldFolder::adopt(fd, path);
}

// The levels of `path` below `base` (which holds it, or is it).
QStringList stepsBelow(const QString& base, const QString& path) {
    if (path == base) return {};
    return path.mid(base.endsWith(QLatin1Char('/')) ? base.size() : base.size() + 1)
        .split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

namespace {
std::function<void(int, const QString&)>& madeFolderHook() {
    static std::function<void(int, const QString&)> hook;
    return hook;
}
} // namespace

void setMadeFolderHook(std::function<void(int parent, const QString& name)> hook) {
    madeFolderHook() = std::move(hook);
}

HeldPath makeFolder(const HeldFolderPtr& parent, const QString& name, mode_t mode, bool fit) {
    const QString path = joinedPath(parent->path(), name);
    if (!validName(name)) return failedAt(path, EINVAL, true);
    const QByteArray n = QFile::encodeName(name);
    if (::mkdirat(parent->fd(), n.constData(), mode) != 0) return failedAt(path, errno, true);
    if (madeFolderHook()) madeFolderHook()(parent->fd(), name);
    // Opened back by its name, which may lead elsewhere by now: only the
    // folder this account has just made on this file system counts.
    const int made = openFolderAt(parent->fd(), n);
    if (made < 0)
        return failedAt(path, whyNotOpened(parent->fd(), n, errno) == ELOOP ? ELOOP : kReplaced, true);
    struct stat st {};
    if (::fstat(made, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_dev != parent->device()) {
        ::close(made);
        return failedAt(path, kReplaced, true);
    }
    if (fit) fitNewFolder(made, path);
    return opened(parent, name, made, true);
}

HeldPath openOrMakeFolder(const HeldFolderPtr& parent, const QString& name) {
    return levelBelow(parent, name, true);
}

HeldPath foldersBelow(const HeldFolderPtr& top, const QStringList& steps, bool make) {
    HeldPath h;
    h.folder = top;
    h.path = top->path();
    for (const QString& step : steps) {
        h = levelBelow(h.folder, step, make);
        if (!h.ok()) return h;
    }
    return h;
}

HeldPath foldersBelow(const QString& root, const QStringList& steps, bool make) {
    const HeldFolderPtr top = openAsItStands(root);
    if (!top) return failedAt(root, errno, false);
    return foldersBelow(top, steps, make);
}

QString notFullPath(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("No file or folder was named (the path is empty), so nothing is made or used.");
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("%1 is not a full path, so nothing is made or used there.").arg(path);
    return {};
}

HeldPath heldFolder(const QString& path, bool make, const QString& top) {
    // A path refused where it was judged comes as "", and a relative one
    // would lead wherever the program happens to run: neither names a folder.
    for (const QString& named : top.isEmpty() ? QStringList{path} : QStringList{path, top}) {
        if (const QString why = notFullPath(named); !why.isEmpty()) {
            HeldPath h = failedAt(named, EINVAL, make);
            h.refusal = why;
            return h;
        }
    }
    const QString clean = QDir::cleanPath(path);
    const QString given = top.isEmpty() ? QString() : QDir::cleanPath(top);
    // Asked inside a tree, a folder outside it is neither made nor used,
    // whatever stands there.
    if (!given.isEmpty() && !atOrUnder(clean, given)) {
        HeldPath h = failedAt(clean, EXDEV, make);
        h.refusal = QStringLiteral("%1 lies outside %2, so nothing is made or used there.").arg(clean, given);
        return h;
    }
    // The innermost shared tree holding it whose root is there, as named or
    // where it really is.
    QList<Tree> trees;
    {
        Registry& r = modeRegistry();
        std::lock_guard<std::mutex> hold(r.lock);
        trees = r.trees;
    }
    QString base;
    for (const Tree& t : trees)
        for (const QString& root : {t.path, t.real})
            if (root.size() > base.size() && atOrUnder(clean, root) && QFileInfo(root).isDir()) base = root;
    // Elsewhere: from the folder the caller trusts as it stands, else from
    // the deepest level that is there.
    // A trusted folder that is not there yet (a new store) is made like any
    // other missing level, from the deepest one that is.
    if (base.isEmpty() && !given.isEmpty() && atOrUnder(clean, given) && QFileInfo(given).isDir()) base = given;
    if (base.isEmpty()) {
        base = clean;
        while (!QFileInfo(base).isDir()) {
            // The top reached and not there: no level to start from.
            const QString up = QFileInfo(base).path();
            if (up == base) return failedAt(clean, ENOENT, make);
            base = up;
        }
    }
    return foldersBelow(base, stepsBelow(base, clean), make);
}

FileAt heldFileAt(const QString& path) {
    if (!notFullPath(path).isEmpty()) {
        errno = EINVAL;
        return {};
    }
    const QFileInfo fi(QDir::cleanPath(path));
    const HeldPath folder = heldFolder(fi.path(), false);
    if (!folder.ok()) return {};
    return FileAt(folder.folder, fi.fileName());
}

bool makePath(const QString& path) {
    return heldFolder(path, true).ok();
}

int createNew(const FileAt& file, int flags) {
    const int fd = ::openat(file.dirFd(), file.encodedName().constData(),
                            flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) fitNewFile(fd, file.path());
    return fd;
}

int createNew(const QString& path, int flags) {
    const FileAt at = heldFileAt(path);
    if (at.isNull()) return -1;
    return createNew(at, flags);
}

int renameNoReplace(const FileAt& from, const FileAt& to) {
    const QByteArray f = from.encodedName(), t = to.encodedName();
    if (::renameat2(from.dirFd(), f.constData(), to.dirFd(), t.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    if (::linkat(from.dirFd(), f.constData(), to.dirFd(), t.constData(), 0) != 0) return -1;
    ::unlinkat(from.dirFd(), f.constData(), 0);
    return 0;
}

int moveInto(const FileAt& from, const FileAt& to, bool replace, mode_t mode) {
    const int fd = ::openat(from.dirFd(), from.encodedName().constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // A second name would let the access given reach a file elsewhere.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Its access before it has the new name: no one ever finds it there
    // with another, and nothing is changed by the name afterwards.
    if (mode != 0 && (st.st_mode & 07777) != mode) ::fchmod(fd, mode);
    fitNewFile(fd, to.path());
    const int rc = replace ? ::renameat(from.dirFd(), from.encodedName().constData(), to.dirFd(),
                                        to.encodedName().constData())
                           : renameNoReplace(from, to);
    if (rc != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
    const FileAt at = heldFileAt(path);
    if (at.isNull()) return -1;
    const QByteArray name = at.encodedName();
    // Created owner-only, so nobody else can open it before its access is set.
    const int fd =
        ::openat(at.dirFd(), name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!fitDatabaseFile(fd, at.folder()->path())) {
        const int e = errno;
        struct stat mine {
        }, there{};
        if (::fstat(fd, &mine) == 0 &&
            ::fstatat(at.dirFd(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)
            ::unlinkat(at.dirFd(), name.constData(), 0);
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

QString fitExistingDatabase(const QString& path) {
    // Fitted on what was opened, never by its name: a link put in its place
    // is not followed.
    const FileAt at = heldFileAt(path);
    const int fd = at.isNull() ? -1
                               : ::openat(at.dirFd(), at.encodedName().constData(),
                                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return {};
    }
    // A second name may be any file of ours linked there: the access given
    // would reach it.
    if (st.st_nlink != 1) {
        ::close(fd);
        const QString why =
            QStringLiteral(
                "The database file %1 has other names besides this one (a hard link), so its access "
                "was left as it is. Whoever looks after the installation should remove the other "
                "names.")
                .arg(path);
        qCWarning(lcModes).noquote() << why;
        return why;
    }
    const Access a = databaseAccess(at.folder()->path());
    // Group access an administrator gave stays; others lose theirs.
    const mode_t want = (st.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP)) | a.mode;
    const bool regroup = a.group != gid_t(-1) && st.st_gid != a.group;
    if ((st.st_mode & 07777) != want || regroup) {
        if (regroup && ::fchown(fd, uid_t(-1), a.group) != 0)
            qCWarning(lcModes) << "cannot give" << path << "the group of its folder:" << std::strerror(errno);
        else if (::fchmod(fd, want) != 0)
            qCWarning(lcModes) << "cannot set the mode of" << path << std::strerror(errno);
        else
            qCInfo(lcModes).noquote() << path << "now has mode" << QString::number(want, 8)
                                      << (regroup ? QStringLiteral("and its folder's group") : QString());
    }
    ::close(fd);
    return {};
}

} // namespace mirl::filemodes
