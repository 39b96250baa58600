#include "core/store/StoreFiles.h"

#include "core/Link.h"
#include "core/Log.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "platform/base/FileModes.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/OutputFile.h"
#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

namespace mirl::core {

namespace {

const QString kSource = QStringLiteral("ImageStore");

QString slashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString joined(const QString& root, const QString& relative) {
    if (root.isEmpty()) return relative;
    return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

bool strictlyUnder(const QString& path, const QString& base) {
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

[[noreturn]] void fail(long number, const QString& text) {
    throw MirlError(number, kSource, text);
}

[[noreturn]] void failErrno(int e, const QString& what) {
    throwSystemError(e, kSource, what);
}

// Creates `file` exclusively, open for reading and writing; -1 when the
// name is taken.
int reserve(const FileAt& file) {
    const int fd = filemodes::createNew(file, O_RDWR);
    if (fd >= 0 || errno == EEXIST) return fd;
    failErrno(errno, QStringLiteral("Cannot create a file in ") + file.folder()->path());
}

// Copies the whole of `in` into `out` (both open, at offset 0), in the
// kernel where it can (no bytes through this process), else by read/write.
void copyDescriptor(int in, int out, const QString& source, const QString& target) {
    bool plain = false;
    char buf[1 << 16];
    for (;;) {
        ssize_t n;
        if (!plain) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            n = ::read(in, buf, sizeof buf);
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out, buf + done, size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
                done += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno(errno, QStringLiteral("Cannot copy ") + source);
        if (n == 0) return;
    }
}

// Whether the files open as `a` and `b` hold the same bytes (read from the
// start, as cmp does).
bool sameBytes(int a, int b) {
    static constexpr size_t kChunk = 1 << 16;
    std::unique_ptr<char[]> x(new char[kChunk]), y(new char[kChunk]);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(a, x.get(), kChunk, at);
        if (n < 0) return false;
        for (ssize_t got = 0; got < n;) {
            const ssize_t m = ::pread(b, y.get() + got, size_t(n - got), at + got);
            if (m <= 0) return false;
            got += m;
        }
        if (n == 0) {
            char one;
            return ::pread(b, &one, 1, at) == 0;
        }
        if (std::memcmp(x.get(), y.get(), size_t(n)) != 0) return false;
        at += n;
    }
}

int openRead(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

// Copies `source` into the reserved (empty) file open as `out` (`target`
// names it), flushed to disk, and checks the copy against the source.
void copyVerified(const QString& source, int out, const QString& target) {
    const int in = openRead(source);
    if (in < 0) failErrno(errno, QStringLiteral("Cannot read ") + source);
    try {
        copyDescriptor(in, out, source, target);
        if (::fsync(out) != 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
        if (!sameBytes(in, out))
            fail(err::PathFileAccess, QStringLiteral("The copy of %1 differs from it").arg(source));
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

} // namespace

namespace {

// Whether the name `file` leads to the file `device`/`inode` (not following
// a link).
bool names(const FileAt& file, dev_t device, ino_t inode) {
    struct stat st {};
    return file.status(st) && st.st_dev == device && st.st_ino == inode;
}

// Removes the name `file` while it leads to the file `device`/`inode`.
void removeIfStill(const FileAt& file, dev_t device, ino_t inode) {
    if (!file.isNull() && names(file, device, inode))
        ::unlinkat(file.dirFd(), file.encodedName().constData(), 0);
}

} // namespace

DurableCopies::~DurableCopies() {
    for (const Entry& e : entries_)
        if (!e.part.isNull() && !e.placed) removeIfStill(e.part, e.device, e.inode);
}

FileAt DurableCopies::targetOf(const QString& target) {
    const QFileInfo fi(target);
    const QString folder = fi.absolutePath();
    auto known = folders_.constFind(folder);
    if (known == folders_.constEnd()) {
        const FileAt at = filemodes::heldFileAt(target);
        if (at.isNull()) return at;
        known = folders_.insert(folder, at.folder());
    }
    return FileAt(*known, fi.fileName());
}

void DurableCopies::add(const QString& source, const QString& target) {
    const QString folder = QFileInfo(target).absolutePath();
    const FileAt at = targetOf(target);
    if (at.isNull()) failErrno(errno, QStringLiteral("Cannot create a file in ") + folder);
    struct stat there {};
    if (at.status(there)) fail(err::FileAlreadyExists, QStringLiteral("File already exists"));
    Entry e{source, at, at.sibling(QLatin1Char('.') + at.name() + QStringLiteral(".part"))};
    int in = openRead(source);
    if (in < 0 && (errno == ENOENT || errno == EISDIR))
        fail(err::FileNotFound, QStringLiteral("File not found: ") + source);
    if (in < 0) failErrno(errno, QStringLiteral("Cannot read ") + source);
    // A part a failure or a crash left goes first (a link there is removed,
    // never followed): the copy is a new file of its own.
    ::unlinkat(e.part.dirFd(), e.part.encodedName().constData(), 0);
    int out = filemodes::createNew(e.part, O_WRONLY);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        failErrno(err, QStringLiteral("Cannot create a file in ") + folder);
    }
    qint64 size = 0;
    try {
        struct stat st {};
        if (::fstat(out, &st) != 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
        e.device = st.st_dev;
        e.inode = st.st_ino;
        copyDescriptor(in, out, source, target);
        // The disc starts on the bytes now; place() waits for them.
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::fstat(out, &st) == 0) size = st.st_size;
        ::close(in);
        in = -1;
        const int rc = ::close(out);
        out = -1;
        if (rc != 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
    } catch (...) {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        removeIfStill(e.part, e.device, e.inode);
        throw;
    }
    bytes_ += size;
    entries_.append(e);
}

void copyOpenedFile(int in, const QString& source, const FileAt& target, mode_t mode) {
    const QString shown = target.path();
    const int out = ::openat(target.dirFd(), target.encodedName().constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) failErrno(errno, QStringLiteral("Cannot write ") + shown);
    struct stat made {};
    ::fstat(out, &made);
    const auto dropped = [&] {
        ::close(out);
        removeIfStill(target, made.st_dev, made.st_ino);
    };
    try {
        if (::lseek(in, 0, SEEK_SET) != 0) failErrno(errno, QStringLiteral("Cannot read ") + source);
        copyDescriptor(in, out, source, shown);
        if (mode != 0600) ::fchmod(out, mode);
        filemodes::fitNewFile(out, shown);
    } catch (...) {
        dropped();
        throw;
    }
    if (::close(out) != 0) {
        const int e = errno;
        removeIfStill(target, made.st_dev, made.st_ino);
        failErrno(e, QStringLiteral("Cannot write ") + shown);
    }
}

void copyOpenedFile(int in, const QString& source, const QString& target) {
    copyOpenedFile(in, source, FileAt(target));
}

void DurableCopies::keep(const QString& target) {
    Entry e;
    e.target = targetOf(target);
    if (!e.target.isNull()) entries_.append(e);
}

void DurableCopies::place() {
    // The folders, each once (however many held it).
    QList<HeldFolderPtr> folders;
    for (const Entry& e : entries_) {
        const HeldFolderPtr& f = e.target.folder();
        if (std::none_of(folders.cbegin(), folders.cend(), [&](const HeldFolderPtr& o) {
                return o->device() == f->device() && o->inode() == f->inode();
            }))
            folders << f;
    }
    // One flush of each file system the copies are on (one wait for the
    // disc, where a flush per file waits once per file), before any copy
    // gets its name: a name never leads to bytes that a power cut can lose.
    QSet<dev_t> flushed;
    for (const HeldFolderPtr& f : folders) {
        if (flushed.contains(f->device())) continue;
        if (::syncfs(f->fd()) != 0) failErrno(errno, QStringLiteral("Cannot write ") + f->path());
        flushed.insert(f->device());
    }
    for (const Entry& e : entries_) {
        if (e.part.isNull()) continue;
        // A file that cannot be opened is told as such, never as a copy
        // that differs.
        const int in = openRead(e.source);
        if (in < 0 && errno == ENOENT) {
            // Gone since it was copied (its row deleted meanwhile, as a rule):
            // the copy, whole as written, is all there is to keep.
            qCWarning(lcCore) << "copied file gone before its copy was checked:" << e.source;
            continue;
        }
        if (in < 0) failErrno(errno, QStringLiteral("Cannot open ") + e.source);
        // The copy this run made, through its folder, or nothing.
        const int out = ::openat(e.part.dirFd(), e.part.encodedName().constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (out < 0 || ::fstat(out, &st) != 0 || st.st_dev != e.device || st.st_ino != e.inode) {
            const int err = out < 0 ? errno : ESTALE;
            ::close(in);
            if (out >= 0) ::close(out);
            failErrno(err, QStringLiteral("Cannot open ") + e.part.path());
        }
        const bool same = sameBytes(in, out);
        ::close(in);
        ::close(out);
        if (!same) fail(err::PathFileAccess, QStringLiteral("The copy of %1 differs from it").arg(e.source));
    }
    for (Entry& e : entries_) {
        if (e.part.isNull() || e.placed) continue;
        // Between folders held, never over an existing name.
        if (filemodes::renameNoReplace(e.part, e.target) != 0) {
            if (errno == EEXIST) fail(err::FileAlreadyExists, QStringLiteral("File already exists"));
            failErrno(errno, QStringLiteral("Cannot write ") + e.target.path());
        }
        e.placed = true;
        // Another file put under the part's name at the last moment took
        // the target's name instead of the copy: it goes again.
        if (!names(e.target, e.device, e.inode)) {
            e.placed = false;
            ::unlinkat(e.target.dirFd(), e.target.encodedName().constData(), 0);
            fail(err::PathFileAccess,
                 QStringLiteral("Cannot write %1: another file took the place of its copy")
                     .arg(e.target.path()));
        }
    }
    for (const HeldFolderPtr& f : folders)
        if (::fsync(f->fd()) != 0) failErrno(errno, QStringLiteral("Cannot write ") + f->path());
}

void DurableCopies::undo() {
    for (Entry& e : entries_) {
        if (e.placed) removeIfStill(e.target, e.device, e.inode);
        e.placed = false;
    }
}

bool sameFileContent(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (!fa.isFile() || !fb.isFile() || fa.size() != fb.size()) return false;
    const int x = openRead(a);
    if (x < 0) return false;
    const int y = openRead(b);
    const bool same = y >= 0 && sameBytes(x, y);
    ::close(x);
    if (y >= 0) ::close(y);
    return same;
}

namespace {

// Where folders really are (links resolved), remembered for one batch of
// files in a few folders.
struct RealFolders {
    QHash<QString, QString>& known;
    QString of(const QString& folder) {
        const auto at = known.constFind(folder);
        if (at != known.constEnd()) return *at;
        return known[folder] = QFileInfo(folder).canonicalFilePath();
    }
};

QString confinedPath(const QString& tree, const QString& stored, RealFolders real) {
    const QString relative = slashes(stored.trimmed());
    if (relative.isEmpty()) return {};
    const QString clean = QDir::cleanPath(relative);
    const auto refuse = [&] {
        qCWarning(lcCore) << "stored path refused, it leaves its tree:" << stored << "in" << tree;
        return QString();
    };
    if (QDir::isAbsolutePath(relative) || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return refuse();
    const QString root = slashes(tree.trimmed());
    const QString full = joined(root, relative);
    // Links inside the tree may lead anywhere: judge where they really go.
    const QFileInfo fi(full);
    if (!root.isEmpty() && fi.exists()) {
        const QString realRoot = real.of(root);
        // A plain file (no link) is where its folder really is.
        const QString realFile = fi.isFile() && !fi.isSymLink()
                                     ? real.of(fi.path()) + QLatin1Char('/') + fi.fileName()
                                     : fi.canonicalFilePath();
        if (realRoot.isEmpty() || !strictlyUnder(realFile, realRoot)) return refuse();
        // Nor is a link below the root followed where it stays inside.
        QString at = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
        for (const QString& step : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            at += QLatin1Char('/') + step;
            if (QFileInfo(at).isSymLink()) {
                qCWarning(lcCore) << "stored path refused, a symbolic link lies on its way:" << at;
                return {};
            }
        }
    }
    return full;
}

} // namespace

QString confinedPath(const QString& tree, const QString& stored) {
    QHash<QString, QString> known;
    return confinedPath(tree, stored, RealFolders{known});
}

QString ConfinedPaths::operator()(const QString& stored) {
    return confinedPath(tree_, stored, RealFolders{known_});
}

QString storeFilePath(const QString& storeRoot, const QString& imagePath) {
    return confinedPath(storeRoot, imagePath);
}

namespace {

// `path` (absolute, or relative to `tree`) with ".." resolved as written,
// when that lies strictly inside `tree`; "" otherwise.
QString writtenInsideTree(const QString& tree, const QString& path) {
    if (tree.trimmed().isEmpty() || path.trimmed().isEmpty()) return {};
    const QString root = QDir::cleanPath(slashes(tree.trimmed()));
    if (!QDir::isAbsolutePath(root)) return {};
    const QString given = slashes(path.trimmed());
    const QString full = QDir::cleanPath(QDir::isAbsolutePath(given) ? given : root + QLatin1Char('/') + given);
    return strictlyUnder(full, root) ? full : QString();
}

QString insideTree(const QString& tree, const QString& path, RealFolders& real) {
    const QString full = writtenInsideTree(tree, path);
    if (full.isEmpty()) return {};
    // Links above the file may lead anywhere: judge where they really go.
    const QFileInfo fi(full);
    const QString realParent = real.of(fi.path());
    const QString realRoot = real.of(QDir::cleanPath(slashes(tree.trimmed())));
    if (realParent.isEmpty() || realRoot.isEmpty()) return {};
    if (realParent != realRoot && !strictlyUnder(realParent, realRoot)) return {};
    return realParent + QLatin1Char('/') + fi.fileName();
}

// The folders of the trees a removal deletes in, each reached from its
// tree's root (whoever named the root answers for links at and above it)
// step by step without following a link (walkBelow) and held, so a file is
// deleted through the descriptor of the folder that was walked: a link
// inside a tree is never followed, wherever it leads. Each folder is walked
// once for the few folders of a removal.
class TreeFolders {
public:
    struct At {
        WalkedFolder folder; // null when refused or not there
        QString name;        // the file's name in it
        QString shown;       // the file, for the log
        bool refused = false; // the path leaves the tree, or a link lies on its way
        QString refusal;      // why, when a link lies on its way
    };

    // The folder holding `path` (absolute, or relative to `tree`; ".."
    // read as written) and the file's name in it.
    At of(const QString& tree, const QString& path) {
        At at;
        const QString full = writtenInsideTree(tree, path);
        if (full.isEmpty()) {
            at.refused = !path.trimmed().isEmpty();
            at.shown = path;
            return at;
        }
        at.shown = full;
        at.name = QFileInfo(full).fileName();
        const Walk& w = walkTo(tree, QFileInfo(full).path());
        at.folder = w.folder;
        at.refusal = w.refusal;
        at.refused = !at.refusal.isEmpty();
        return at;
    }

    // The folder `folder` (relative to `tree`) itself, walked; null when it
    // is not there, or a link lies on the way.
    WalkedFolder folderAt(const QString& tree, const QString& folder) {
        const QString full = writtenInsideTree(tree, folder);
        return full.isEmpty() ? WalkedFolder() : walkTo(tree, full).folder;
    }

private:
    const Walk& walkTo(const QString& tree, const QString& folder) {
        const QString root = QDir::cleanPath(slashes(tree.trimmed()));
        const QString key = root + QLatin1Char('\n') + folder;
        auto known = walks_.constFind(key);
        if (known != walks_.constEnd()) return *known;
        Walk w;
        if (const HeldFolderPtr top = rootOf(root)) {
            const qsizetype skip = root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1);
            const QString below = folder == root ? QString() : folder.mid(skip);
            w = below.isEmpty() ? Walk{WalkedFolder(top, nullptr, {}), root, {}, {}, false}
                                : walkBelow(top, below.split(QLatin1Char('/'), Qt::SkipEmptyParts));
        } else {
            w.missing = true;
        }
        return *walks_.insert(key, w);
    }
    // A tree's root, reached as the shared trees are (filemodes::heldFolder:
    // from the root the site names, no link below it followed), else as it
    // stands.
    HeldFolderPtr rootOf(const QString& root) {
        const auto known = roots_.constFind(root);
        if (known != roots_.constEnd()) return *known;
        return roots_[root] = filemodes::heldFolder(root, false, root).folder;
    }
    QHash<QString, HeldFolderPtr> roots_;
    QHash<QString, Walk> walks_;
};

// Deletes the file `path` names inside `tree`, through its walked folder.
Removed removeInsideTree(const QString& tree, const QString& path, TreeFolders& folders, WhenHeld held) {
    const TreeFolders::At at = folders.of(tree, path);
    if (at.refused) {
        qCWarning(lcCore).noquote() << "not deleting" << path << "outside" << tree << at.refusal;
        return Removed::Kept;
    }
    if (at.folder.isNull()) return Removed::Kept;
    // Not there: nothing was deleted.
    struct stat st {};
    if (!at.folder.file(at.name).status(st)) return Removed::Kept;
    if (S_ISDIR(st.st_mode)) {
        qCWarning(lcCore) << "not deleting a folder named as a file:" << at.shown;
        return Removed::Kept;
    }
    if (held == WhenHeld::Remove) return at.folder.removeUnnamed(at.name);
    return at.folder.removeFile(at.name, held) ? Removed::Gone : Removed::Kept;
}

} // namespace

namespace {

// The folder's store directory, made when missing (through the store's
// root, no link below it followed), after checking the store root and the
// source; held.
HeldFolderPtr storeFolderFor(const QString& storeRoot, const QString& source, qint32 mainID) {
    if (storeRoot.trimmed().isEmpty()) fail(err::PathNotFound, QStringLiteral("No image store is set."));
    if (!QFileInfo(source).isFile()) fail(err::FileNotFound, QStringLiteral("File not found: ") + source);
    const QString root = slashes(storeRoot);
    const filemodes::HeldPath folder =
        filemodes::heldFolder(joined(root, storeFolderName(mainID)), true, root);
    if (!folder.ok()) fail(err::PathNotFound, folder.refusal);
    return folder.folder;
}

// Fills the reserved (empty) file `target`, open as `reserved`, from
// `source`; the status of the file placed.
struct stat fillReserved(const FileAt& target, int reserved, const QString& source, Placement how) {
    struct stat placed {};
    if (how == Placement::Move) {
        // Every file placed gets the mode a new file of the store gets, as
        // the reserved one has: a moved file of ours (made owner-only as a
        // temporary file) would otherwise keep its own, and other accounts
        // sharing the store could not open it. Given on the file itself
        // before it takes the reserved name, which is the only file the
        // rename replaces: nothing is changed by a name another account may
        // have swapped meanwhile.
        struct stat made {};
        const mode_t mode = ::fstat(reserved, &made) == 0 ? (made.st_mode & 07777) : 0;
        const int moved = filemodes::moveInto(FileAt(source), target, true, mode);
        if (moved >= 0) {
            ::fstat(moved, &placed);
            ::close(moved);
            return placed;
        }
        if (errno != EXDEV)
            failErrno(errno, QStringLiteral("Cannot move %1 to %2").arg(source, target.path()));
    }
    copyVerified(source, reserved, target.path());
    ::fstat(reserved, &placed);
    // Our own file, in a folder of ours.
    if (how == Placement::Move && !QFile::remove(source))
        qCWarning(lcCore) << "placed file left at its source:" << source;
    return placed;
}

const QString kPlacingFolder = QStringLiteral(".placing");

// The markers folder of `tree`, reached as the tree's folders are (from its
// root, no link followed), made when missing with `make`.
filemodes::HeldPath markersFolder(const QString& tree, bool make) {
    const QString root = slashes(tree);
    return filemodes::heldFolder(joined(root, kPlacingFolder), make, root);
}

// Creates `marker` exclusively in its held folder; false when it exists
// (or the folder was removed meanwhile: errno ENOENT). Throws MirlError.
bool createMarker(const FileAt& marker) {
    const int fd = filemodes::createNew(marker, O_WRONLY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST || errno == ENOENT) return false;
    failErrno(errno, QStringLiteral("Cannot create a file in ") + marker.folder()->path());
}

// Creates the marker `name` in the markers folder of `tree` exclusively
// (the folder made when missing: a sweep removes it when it is left empty);
// null when it exists.
FileAt reserveMarker(const QString& tree, const QString& name) {
    for (int attempt = 0;; ++attempt) {
        const filemodes::HeldPath markers = markersFolder(tree, true);
        if (!markers.ok()) fail(err::PathNotFound, markers.refusal);
        const FileAt marker(markers.folder, name);
        if (createMarker(marker)) return marker;
        if (errno == EEXIST) return {};
        // A sweep removed the folder just now: it is made again.
        if (attempt > 2) failErrno(errno, QStringLiteral("Cannot create a file in ") + markers.path);
    }
}

// Removes the marker `marker` of a held markers folder.
void dropMarker(const FileAt& marker) {
    if (!marker.isNull()) ::unlinkat(marker.dirFd(), marker.encodedName().constData(), 0);
}

// The marker of a file "<8 hex>/<name>" of a tree laid out as the store is,
// "<8 hex>.<name>" in the tree's markers folder; "" for a path of another
// shape.
QString markerOf(const QString& relative) {
    const QString folder = relative.section(QLatin1Char('/'), 0, 0);
    const QString name = relative.section(QLatin1Char('/'), 1);
    if (folder.size() != 8 || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    return folder + QLatin1Char('.') + name;
}

// Drops the markers folder of `tree` once nothing is left in it, its lock
// file with it when nobody holds a marker's lock.
void removeEmptyMarkers(const QString& tree) {
    const filemodes::HeldPath markers = markersFolder(tree, false);
    if (markers.ok() && markers.parent)
        WalkedFolder(markers.folder, markers.parent, markers.name).removeIfEmpty();
}

} // namespace

// Reserves a name for a placement and fills it.
struct Placing {
    static PlacedFile place(const QString& storeRoot, const HeldFolderPtr& folder, qint32 mainID,
                            const QString& source, Placement how,
                            const std::function<QString(int)>& candidate, int attempts) {
        const QString folderName = storeFolderName(mainID);
        for (int n = 0; n < attempts; ++n) {
            const QString name = candidate(n);
            const FileAt file(folder, name);
            PlacedFile p;
            // The name's lock, its marker (so a placement is never without
            // one), then the name itself: any of them taken, the name is
            // someone else's.
            p.lock_ = FileLock::unlessHeld(file);
            if (!p.lock_.isHeld()) continue;
            p.marker_ = reserveMarker(storeRoot, folderName + QLatin1Char('.') + name);
            if (p.marker_.isNull()) continue;
            p.tree_ = storeRoot;
            const int fd = reserve(file);
            if (fd < 0) continue; // p's destructor removes its marker
            struct stat st {};
            ::fstat(fd, &st);
            p.file_ = file;
            p.device_ = st.st_dev;
            p.inode_ = st.st_ino;
            p.path_ = file.path();
            p.imagePath_ = folderName + QLatin1Char('/') + name;
            try {
                // A failure drops p, and the file with it.
                st = fillReserved(file, fd, source, how);
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
            p.device_ = st.st_dev;
            p.inode_ = st.st_ino;
            return p;
        }
        fail(err::FileAlreadyExists, QStringLiteral("No free file name left in ") + folder->path());
    }
};

PlacedFile::~PlacedFile() {
    discard();
}

PlacedFile::PlacedFile(PlacedFile&& other) noexcept {
    *this = std::move(other);
}

PlacedFile& PlacedFile::operator=(PlacedFile&& other) noexcept {
    if (this != &other) {
        discard();
        imagePath_ = std::exchange(other.imagePath_, {});
        path_ = std::exchange(other.path_, {});
        file_ = std::exchange(other.file_, {});
        device_ = other.device_;
        inode_ = other.inode_;
        marker_ = std::exchange(other.marker_, {});
        tree_ = std::exchange(other.tree_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

void PlacedFile::keep() {
    if (!marker_.isNull()) {
        dropMarker(marker_);
        removeEmptyMarkers(tree_);
    }
    marker_ = {};
    lock_.release();
}

void PlacedFile::discard() {
    // The file before its marker, so a placed file never lacks one; only
    // while its name still leads to the file placed.
    if (!marker_.isNull()) removeIfStill(file_, device_, inode_);
    dropMarker(marker_);
    marker_ = {};
    lock_.release();
}

PlacedFile placeInStore(const QString& storeRoot, const QString& source, qint32 mainID,
                        const QString& preferredName, Placement how) {
    const QString wanted =
        QFileInfo(slashes(preferredName.isEmpty() ? QFileInfo(source).fileName() : preferredName)).fileName();
    if (wanted.isEmpty() || wanted == QLatin1String(".") || wanted == QLatin1String(".."))
        fail(err::InvalidProcedureCall, QStringLiteral("Not a file name: ") + preferredName);
    const HeldFolderPtr folder = storeFolderFor(storeRoot, source, mainID);
    const QFileInfo fi(wanted);
    const QString base = fi.completeBaseName();
    const QString ext =
        fi.suffix().isEmpty() && !wanted.endsWith(QLatin1Char('.')) ? QString() : QLatin1Char('.') + fi.suffix();
    return Placing::place(storeRoot, folder, mainID, source, how,
                          [&](int n) { return n == 0 ? wanted : base + QLatin1Char('_') + QString::number(n) + ext; },
                          100000);
}

PlacedFile placeInStoreUnique(const QString& storeRoot, const QString& source, qint32 mainID,
                              const QString& prefix, const QString& extension, Placement how) {
    const HeldFolderPtr folder = storeFolderFor(storeRoot, source, mainID);
    return Placing::place(storeRoot, folder, mainID, source, how,
                          [&](int) { return imaging::TiffFile::uniqueNameCandidate(prefix, extension); }, 1000);
}

namespace {

// The markers of one tree: each file that a marker names goes unless a row
// names it or someone holds its lock; a marker of a folder ("<8 hex>") lets
// the folder go once nothing but its lock file is left in it.
int sweepMarkers(db::Connection& conn, const QString& tree, bool store) {
    // Listed and used through the markers folder as walked from the tree's
    // root: a link put in its place, or in place of a folder a marker names,
    // leads nowhere.
    const filemodes::HeldPath held = markersFolder(tree, false);
    if (!held.ok()) return 0;
    const WalkedFolder markers(held.folder, held.parent, held.name);
    static const QRegularExpression form(QStringLiteral("^([0-9A-F]{8})(?:\\.(.+))?$"));
    int removed = 0;
    for (const QString& entry : markers.names()) {
        const QRegularExpressionMatch m = form.match(entry);
        if (!m.hasMatch()) continue;
        const FileAt marker = markers.file(entry);
        struct stat mst {};
        if (!marker.status(mst) || !S_ISREG(mst.st_mode)) continue;
        // Its removal may still commit: the marker is that removal's.
        FileLock ours = FileLock::tryLock(marker);
        if (!ours.isHeld()) continue;
        const QString name = m.captured(2);
        // Walked for each marker: an earlier one may have let it go.
        TreeFolders folders;
        const WalkedFolder folder = folders.folderAt(tree, m.captured(1));
        if (folder.isNull()) {
            dropMarker(marker);
            continue;
        }
        if (name.isEmpty()) {
            const bool gone = folder.removeIfEmpty();
            // Gone, or in use again: either way nothing is left to do.
            if (gone || folder.names() != QStringList{FileLock::lockFileName()}) dropMarker(marker);
            continue;
        }
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            dropMarker(marker);
            continue;
        }
        const QString relative = m.captured(1) + QLatin1Char('/') + name;
        const FileAt file = folder.file(name);
        // Held: its program still runs. Gone meanwhile: it has just finished.
        FileLock lock = FileLock::tryLock(file);
        if (!lock.isHeld() || !marker.status(mst)) continue;
        QString other = relative;
        other.replace(QLatin1Char('/'), QLatin1Char('\\'));
        bool named = true;
        try {
            const QString sql = store ? QStringLiteral("SELECT 1 FROM tblDocPath WHERE ImagePath = ? OR ImagePath = ? OR "
                                                       "ObjectPath = ? OR ObjectPath = ?")
                                      : QStringLiteral("SELECT 1 FROM tblDocPath WHERE ImagePath = ? OR ImagePath = ?");
            const QVariantList values = store ? QVariantList{relative, other, relative, other}
                                              : QVariantList{relative, other};
            named = !conn.scalar(sql, values).isNull();
        } catch (const MirlError& e) {
            qCWarning(lcCore) << "file kept, its rows could not be checked:" << file.path() << e.description();
            continue;
        }
        struct stat st {};
        if (!named && file.status(st)) {
            if (!folder.removeFile(name)) continue; // the marker stays for the next sweep
            qCInfo(lcCore) << "removed a file that no row names:" << file.path();
            ++removed;
        }
        dropMarker(marker);
        lock.release();
        if (!named) folder.removeIfEmpty();
    }
    removeEmptyMarkers(tree);
    return removed;
}

} // namespace

int removeAbandonedPlacements(db::Connection& conn, const QString& storeRoot) {
    if (storeRoot.trimmed().isEmpty()) return 0;
    int removed = sweepMarkers(conn, storeRoot, true);
    // Archived copies a removal had still to delete when its program ended.
    QStringList roots;
    try {
        roots = trustedArchiveRoots(conn, storeRoot);
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "archive roots not read, their removals wait:" << e.what();
    }
    QSet<QString> swept;
    for (const QString& root : roots)
        for (const QString& tree : archiveTreesOf(roots, root)) {
            const QString real = QFileInfo(tree).canonicalFilePath();
            if (real.isEmpty() || swept.contains(real)) continue;
            swept.insert(real);
            removed += sweepMarkers(conn, tree, false);
        }
    return removed;
}

FileTrees fileTrees(Link& link) {
    FileTrees trees{link.ImageStoragePath, {}};
    try {
        trees.archiveRoots = trustedArchiveRoots(link.sharedConn(), link.ImageStoragePath);
    } catch (const std::exception& e) {
        // No archived copy is trusted then; the live files still are.
        qCWarning(lcCore) << "archive roots not read:" << e.what();
    }
    return trees;
}

StoredFileRow storedFileRow(const db::Recordset& rs) {
    StoredFileRow row;
    if (rs.hasField(QStringLiteral("ImagePath"))) row.imagePath = rs.text(QStringLiteral("ImagePath"));
    if (rs.hasField(QStringLiteral("ArchPath"))) row.archPath = rs.text(QStringLiteral("ArchPath"));
    if (rs.hasField(QStringLiteral("ArchDate")))
        row.archived = !rs.text(QStringLiteral("ArchDate")).trimmed().isEmpty();
    return row;
}

std::optional<StoredFileRow> firstFileRow(db::Connection& conn, qint32 docID) {
    const db::Recordset rows =
        conn.query(QStringLiteral("select docid, imagepath, archpath, archdate from tbldocpath where docid=?"), {docID});
    if (rows.recordCount() == 0) return std::nullopt;
    return storedFileRow(rows);
}

db::Recordset documentFileRows(db::Connection& conn, qint32 docID) {
    return conn.query(QStringLiteral("select * from tblDocPath where docid = ? order by docpathid"), {docID});
}

namespace {

} // namespace

QString insideTree(const QString& tree, const QString& path) {
    QHash<QString, QString> known;
    RealFolders real{known};
    return insideTree(tree, path, real);
}

QStringList archiveTreesOf(const QStringList& roots, const QString& archPath) {
    const QString root = slashes(archPath.trimmed());
    QStringList trees;
    if (root.isEmpty()) return trees;
    for (const QString& name : {kImagesFolder, kImagesFolder.toLower()}) {
        const QString tree = joined(root, name);
        // The tree itself, links resolved: an Images folder that links out
        // of the root is no tree of it.
        if (!rootHolding(roots, tree).isEmpty()) trees << tree;
    }
    if (trees.isEmpty())
        qCWarning(lcCore) << "archive path lies in no recorded archive root, its files are not looked at:"
                          << archPath;
    return trees;
}

DocumentFile resolveDocumentFile(const FileTrees& trees, const StoredFileRow& row) {
    DocumentFile f;
    const QString relative = slashes(row.imagePath.trimmed());
    if (relative.isEmpty()) return f;
    // A path that leaves the store (or the archive tree) is no file of a
    // row: it is looked for nowhere, so nothing outside is ever read.
    f.live = confinedPath(trees.store, relative);
    if (row.archived && !row.archPath.trimmed().isEmpty()) {
        for (const QString& tree : archiveTreesOf(trees.archiveRoots, row.archPath)) {
            const QString copy = confinedPath(tree, relative);
            if (f.archived.isEmpty()) f.archived = copy;
            if (!copy.isEmpty() && QFileInfo(copy).isFile()) {
                f.archived = copy;
                break;
            }
        }
    }
    // Without a store root a relative path would be looked up wherever the
    // program happens to run.
    if (!trees.store.trimmed().isEmpty() && !f.live.isEmpty() && QFileInfo(f.live).isFile()) {
        f.where = DocumentFile::Where::Live;
        f.path = f.live;
    } else if (!f.archived.isEmpty() && QFileInfo(f.archived).isFile()) {
        f.where = DocumentFile::Where::Archived;
        f.path = f.archived;
    }
    return f;
}

bool removeEmptyFolder(const QString& path) {
    if (path.isEmpty()) return true;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo fi(clean);
    // Removed through the folder above as it was opened, the folder itself
    // reached without following a link.
    const Walk w = walkBelow(fi.path(), {fi.fileName()});
    if (!w.refusal.isEmpty()) return false;
    if (w.missing) {
        struct stat st {};
        return ::lstat(QFile::encodeName(clean).constData(), &st) != 0;
    }
    return w.folder.removeIfEmpty();
}

bool removeInsideTree(const QString& tree, const QString& path, WhenHeld held) {
    TreeFolders folders;
    return removeInsideTree(tree, path, folders, held) == Removed::Gone;
}

int removeInsideTree(const QString& tree, const QStringList& paths, WhenHeld held) {
    TreeFolders folders;
    int removed = 0;
    for (const QString& path : paths)
        removed += removeInsideTree(tree, path, folders, held) == Removed::Gone ? 1 : 0;
    return removed;
}

RemovedFiles takeFileRows(db::Connection& conn, const QString& storeRoot, const QString& where,
                          const QVariantList& values) {
    // The rows go with the caller's other rows, or not at all: a refusal
    // below must find them all still there.
    if (!conn.inTransaction())
        throw MirlError(err::InvalidProcedureCall, kSource,
                        QStringLiteral("takeFileRows runs inside its caller's transaction."));
    const db::Recordset rs = conn.query(
        QStringLiteral("DELETE FROM tblDocPath WHERE %1 RETURNING ImagePath, ArchPath").arg(where), values);
    QList<NamedFile> files;
    // Read only for rows that were archived: most removals have none.
    std::optional<QStringList> roots;
    for (int row = 0; row < rs.recordCount(); ++row) {
        const QString stored = rs.valueAt(row, 0).toString();
        const QString relative = slashes(stored.trimmed());
        if (relative.isEmpty()) continue;
        files.append({storeRoot, relative, stored, true});
        // An archived copy goes only from a recorded root that counts: the
        // row alone may name any folder.
        const QString archRoot = rs.valueAt(row, 1).toString();
        if (archRoot.trimmed().isEmpty()) continue;
        if (!roots) roots = trustedArchiveRoots(conn, storeRoot);
        for (const QString& tree : archiveTreesOf(*roots, archRoot))
            files.append({tree, relative, stored});
    }
    RemovedFiles removed;
    removed.add(files);
    return removed;
}

namespace {

QSet<QString> removeFiles(db::Connection& conn, const QList<NamedFile>& files);

// The lock of marker `name` in the markers folder of `tree`, the folder
// made when missing; `marker` is the marker in that folder, held. Taken
// before the marker is written, so no sweep ever sees the marker without
// it; the folder is then held by that lock's file, which no sweep removes
// while a lock in it is held.
FileLock markerLock(const QString& tree, const QString& name, FileAt& marker,
                    QHash<QString, filemodes::HeldPath>& held) {
    for (int attempt = 0;; ++attempt) {
        // The markers folder as this removal holds it, walked again when a
        // sweep took it away meanwhile.
        auto known = held.find(tree);
        if (known == held.end() || attempt > 0) known = held.insert(tree, markersFolder(tree, true));
        const filemodes::HeldPath& markers = *known;
        if (!markers.ok()) {
            if (markers.error != ENOENT || attempt > 2) fail(err::PathNotFound, markers.refusal);
            continue;
        }
        // Removed by a sweep just before: the folder made again is the one.
        const auto stillThere = [&] {
            return !markers.parent || markers.folder->isNamed(*markers.parent, markers.name);
        };
        marker = FileAt(markers.folder, name);
        try {
            FileLock lock{marker};
            if (stillThere()) return lock;
        } catch (const MirlError&) {
            if (attempt > 2 || stillThere()) throw;
        }
    }
}

} // namespace

RemovedFiles::~RemovedFiles() {
    abandon();
}

RemovedFiles::RemovedFiles(RemovedFiles&& other) noexcept
    : files_(std::move(other.files_)), made_(std::move(other.made_)), locks_(std::move(other.locks_)) {
    other.files_.clear();
    other.made_.clear();
    other.locks_.clear();
}

RemovedFiles& RemovedFiles::operator=(RemovedFiles&& other) noexcept {
    if (this != &other) {
        abandon();
        files_ = std::move(other.files_);
        made_ = std::move(other.made_);
        locks_ = std::move(other.locks_);
        other.files_.clear();
        other.made_.clear();
        other.locks_.clear();
    }
    return *this;
}

void RemovedFiles::add(const QList<NamedFile>& files) {
    // Every folder first: a refusal leaves no marker behind.
    QHash<QString, QStringList> folders;
    for (const NamedFile& f : files) {
        const QFileInfo fi(joined(slashes(f.tree), f.path));
        folders[fi.path()] << fi.fileName();
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        FileLock::requireRemovable(it.key(), it.value());
    QList<FileAt> made;
    std::vector<FileLock> locks;
    QHash<QString, filemodes::HeldPath> held;
    try {
        for (const NamedFile& f : files) {
            // A folder that is not there holds nothing to remove.
            if (!QFileInfo(QFileInfo(joined(slashes(f.tree), f.path)).path()).isDir()) continue;
            const QString name = markerOf(f.path);
            if (name.isEmpty()) continue;
            FileAt marker;
            locks.push_back(markerLock(f.tree, name, marker, held));
            if (createMarker(marker)) made << marker;
        }
    } catch (...) {
        for (const FileAt& marker : made)
            dropMarker(marker);
        throw;
    }
    files_ += files;
    made_ += made;
    for (FileLock& l : locks)
        locks_.push_back(std::move(l));
}

void RemovedFiles::add(RemovedFiles&& other) {
    files_ += other.files_;
    made_ += other.made_;
    for (FileLock& l : other.locks_)
        locks_.push_back(std::move(l));
    other.files_.clear();
    other.made_.clear();
    other.locks_.clear();
}

void RemovedFiles::release() {
    if (locks_.empty() && made_.isEmpty()) return;
    locks_.clear();
    made_.clear();
    QSet<QString> trees;
    for (const NamedFile& f : files_)
        trees.insert(f.tree);
    for (const QString& tree : trees)
        removeEmptyMarkers(tree);
}

void RemovedFiles::abandon() {
    for (const FileAt& marker : made_)
        dropMarker(marker);
    release();
}

void RemovedFiles::remove(db::Connection& conn) {
    removeFiles(conn, files_);
    release();
}

void markFolderForSweep(const QString& tree, const QString& folderName) {
    if (folderName.size() != 8 || !QFileInfo(joined(slashes(tree), folderName)).isDir()) return;
    try {
        reserveMarker(tree, folderName);
    } catch (const MirlError& e) {
        qCWarning(lcCore) << "no marker left for the folder" << folderName << e.description();
    }
}

namespace {

// Which of `files` a row still names (two old rows may share one file), in
// one statement for each few hundred files; throws when that is not known.
QSet<int> stillNamed(db::Connection& conn, const QList<NamedFile>& files) {
    QSet<int> named;
    constexpr qsizetype kChunk = 300;
    for (qsizetype at = 0; at < files.size(); at += kChunk) {
        const qsizetype end = std::min(files.size(), at + kChunk);
        QVariantList values;
        QSet<QString> asked;
        for (qsizetype i = at; i < end; ++i) {
            const NamedFile& f = files[i];
            QString other = f.imagePath;
            other.replace(QLatin1Char('/'), QLatin1Char('\\'));
            for (const QString& v : {f.imagePath, f.path, other})
                if (!asked.contains(v)) {
                    asked.insert(v);
                    values << v;
                }
        }
        const db::Recordset rs = conn.query(QStringLiteral("SELECT DISTINCT ImagePath FROM tblDocPath WHERE ImagePath IN (") +
                                                QStringList(values.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                                                QLatin1Char(')'),
                                            values);
        // Either case: the engine may compare without it.
        QSet<QString> found;
        for (int r = 0; r < rs.recordCount(); ++r)
            found.insert(rs.valueAt(r, 0).toString().toLower());
        if (found.isEmpty()) continue;
        for (qsizetype i = at; i < end; ++i) {
            const NamedFile& f = files[i];
            QString other = f.imagePath;
            other.replace(QLatin1Char('/'), QLatin1Char('\\'));
            if (found.contains(f.imagePath.toLower()) || found.contains(f.path.toLower()) ||
                found.contains(other.toLower()))
                named.insert(int(i));
        }
    }
    return named;
}

// removeFilesOfRows but for the markers folders; the trees whose markers
// went.
QSet<QString> removeFiles(db::Connection& conn, const QList<NamedFile>& files) {
    QSet<QString> trees;
    if (files.isEmpty()) return trees;
    QSet<int> named;
    try {
        named = stillNamed(conn, files);
    } catch (const MirlError& e) {
        // Not knowing whether a row still needs them, the files stay, and
        // their markers with them for the sweep.
        qCWarning(lcCore) << "files kept, their rows could not be checked:" << e.description();
        return trees;
    }
    TreeFolders folders;
    QHash<QString, filemodes::HeldPath> markers;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const NamedFile& f = files[i];
        const QString marker = markerOf(f.path);
        if (!named.contains(int(i))) {
            // A file still there, or still held by a save that may put it
            // back, keeps its marker: the sweep after a log-in finishes it.
            const Removed r = removeInsideTree(f.tree, f.path, folders, WhenHeld::Remove);
            if (r == Removed::StillHeld) continue;
            if (r == Removed::Kept) {
                const TreeFolders::At at = folders.of(f.tree, f.path);
                struct stat st {};
                if (at.folder.isNull() ? !at.refused && QFileInfo::exists(joined(slashes(f.tree), f.path))
                                       : at.folder.file(at.name).status(st))
                    continue;
            }
        }
        if (marker.isEmpty()) continue;
        if (!markers.contains(f.tree)) markers.insert(f.tree, markersFolder(f.tree, false));
        const filemodes::HeldPath& held = markers[f.tree];
        if (held.ok() && ::unlinkat(held.folder->fd(), QFile::encodeName(marker).constData(), 0) == 0)
            trees.insert(f.tree);
    }
    return trees;
}

} // namespace

void removeFilesOfRows(db::Connection& conn, const QList<NamedFile>& files) {
    for (const QString& tree : removeFiles(conn, files))
        removeEmptyMarkers(tree);
}

void requireNoTransaction(db::Connection& conn, const char* what) {
    if (conn.inTransaction())
        throw MirlError(err::InvalidProcedureCall, kSource,
                        QStringLiteral("%1 runs in a transaction of its own.").arg(QLatin1String(what)));
}

} // namespace mirl::core
