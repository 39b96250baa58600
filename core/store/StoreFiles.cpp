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

// Creates `name` in `folder` exclusively; false when it exists already.
bool reserve(const QString& folder, const QString& name) {
    const int fd = filemodes::createNew(folder + QLatin1Char('/') + name, O_WRONLY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST) return false;
    failErrno(errno, QStringLiteral("Cannot create a file in ") + folder);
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

void syncFolder(const QString& path) {
    const int dir = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) failErrno(errno, QStringLiteral("Cannot open ") + path);
    const int rc = ::fsync(dir);
    const int e = errno;
    ::close(dir);
    if (rc != 0) failErrno(e, QStringLiteral("Cannot write ") + path);
}

// Copies `source` into the reserved (empty) file `target`, flushed to disk,
// and checks the copy against the source.
void copyVerified(const QString& source, const QString& target) {
    const int in = openRead(source);
    if (in < 0) failErrno(errno, QStringLiteral("Cannot read ") + source);
    const int out = ::open(QFile::encodeName(target).constData(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        failErrno(e, QStringLiteral("Cannot write ") + target);
    }
    try {
        copyDescriptor(in, out, source, target);
        if (::fsync(out) != 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
        if (!sameBytes(in, out))
            fail(err::PathFileAccess, QStringLiteral("The copy of %1 differs from it").arg(source));
    } catch (...) {
        ::close(in);
        ::close(out);
        throw;
    }
    ::close(in);
    if (::close(out) != 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
}

QString partOf(const QString& target) {
    const QFileInfo fi(target);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".part");
}

} // namespace

DurableCopies::~DurableCopies() {
    for (const Entry& e : entries_)
        if (!e.part.isEmpty()) ::unlink(QFile::encodeName(e.part).constData());
}

void DurableCopies::add(const QString& source, const QString& target) {
    if (QFileInfo::exists(target)) fail(err::FileAlreadyExists, QStringLiteral("File already exists"));
    Entry e{source, target, partOf(target), {}};
    int in = openRead(source);
    if (in < 0 && (errno == ENOENT || errno == EISDIR))
        fail(err::FileNotFound, QStringLiteral("File not found: ") + source);
    if (in < 0) failErrno(errno, QStringLiteral("Cannot read ") + source);
    int out = ::open(QFile::encodeName(e.part).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        failErrno(err, QStringLiteral("Cannot create a file in ") + QFileInfo(target).absolutePath());
    }
    filemodes::fitNewFile(out, target);
    qint64 size = 0;
    try {
        copyDescriptor(in, out, source, target);
        // The disc starts on the bytes now; place() waits for them.
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
        struct stat st {};
        if (::fstat(out, &st) == 0) size = st.st_size;
        ::close(in);
        in = -1;
        const int rc = ::close(out);
        out = -1;
        if (rc != 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
    } catch (...) {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        ::unlink(QFile::encodeName(e.part).constData());
        throw;
    }
    bytes_ += size;
    entries_.append(e);
}

void copyOpenedFile(int in, const QString& source, const QString& target) {
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) failErrno(errno, QStringLiteral("Cannot write ") + target);
    try {
        if (::lseek(in, 0, SEEK_SET) != 0) failErrno(errno, QStringLiteral("Cannot read ") + source);
        copyDescriptor(in, out, source, target);
    } catch (...) {
        ::close(out);
        ::unlink(QFile::encodeName(target).constData());
        throw;
    }
    if (::close(out) != 0) {
        const int e = errno;
        ::unlink(QFile::encodeName(target).constData());
        failErrno(e, QStringLiteral("Cannot write ") + target);
    }
}

void DurableCopies::keep(const QString& target) {
    entries_.append({{}, target, {}, {}});
}

void DurableCopies::place() {
    // One flush of each file system the copies are on (one wait for the
    // disc, where a flush per file waits once per file), before any copy
    // gets its name: a name never leads to bytes that a power cut can lose.
    QSet<QString> folders;
    for (const Entry& e : entries_)
        folders.insert(QFileInfo(e.target).absolutePath());
    QSet<dev_t> flushed;
    for (const QString& f : folders) {
        const int dir = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) failErrno(errno, QStringLiteral("Cannot open ") + f);
        struct stat st {};
        int rc = ::fstat(dir, &st);
        if (rc == 0 && !flushed.contains(st.st_dev)) {
            rc = ::syncfs(dir);
            flushed.insert(st.st_dev);
        }
        const int e = errno;
        ::close(dir);
        if (rc != 0) failErrno(e, QStringLiteral("Cannot write ") + f);
    }
    for (const Entry& e : entries_) {
        if (e.part.isEmpty()) continue;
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
        const int out = openRead(e.part);
        if (out < 0) {
            const int err = errno;
            ::close(in);
            failErrno(err, QStringLiteral("Cannot open ") + e.part);
        }
        const bool same = sameBytes(in, out);
        ::close(in);
        ::close(out);
        if (!same) fail(err::PathFileAccess, QStringLiteral("The copy of %1 differs from it").arg(e.source));
    }
    for (Entry& e : entries_) {
        if (e.part.isEmpty()) continue;
        const QByteArray partName = QFile::encodeName(e.part), targetName = QFile::encodeName(e.target);
        // A rename that may not replace; file systems without it get the
        // same from link(), which refuses an existing name.
        int rc = ::renameat2(AT_FDCWD, partName.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE);
        int err = rc == 0 ? 0 : errno;
        if (rc != 0 && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)) {
            rc = ::link(partName.constData(), targetName.constData());
            err = rc == 0 ? 0 : errno;
            if (rc == 0) ::unlink(partName.constData());
        }
        if (err == EEXIST) fail(err::FileAlreadyExists, QStringLiteral("File already exists"));
        if (err != 0) failErrno(err, QStringLiteral("Cannot write ") + e.target);
        e.placed = e.target;
        e.part.clear();
    }
    for (const QString& f : folders)
        syncFolder(f);
}

void DurableCopies::undo() {
    for (Entry& e : entries_) {
        if (!e.placed.isEmpty()) ::unlink(QFile::encodeName(e.placed).constData());
        e.placed.clear();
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
        const QString root = QDir::cleanPath(slashes(tree.trimmed()));
        const QString folder = QFileInfo(full).path();
        at.name = QFileInfo(full).fileName();
        const QString key = root + QLatin1Char('\n') + folder;
        auto known = walks_.constFind(key);
        if (known == walks_.constEnd()) {
            Walk w;
            const HeldFolderPtr top = rootOf(root);
            if (top) {
                const qsizetype skip = root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1);
                const QString below = folder == root ? QString() : folder.mid(skip);
                w = below.isEmpty() ? Walk{WalkedFolder(top, nullptr, {}), root, {}, {}, false}
                                    : walkBelow(top, below.split(QLatin1Char('/'), Qt::SkipEmptyParts));
            } else {
                w.missing = true;
            }
            known = walks_.insert(key, w);
        }
        at.folder = known->folder;
        at.refusal = known->refusal;
        at.refused = !at.refusal.isEmpty();
        return at;
    }

private:
    HeldFolderPtr rootOf(const QString& root) {
        const auto known = roots_.constFind(root);
        if (known != roots_.constEnd()) return *known;
        const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return roots_[root] = fd < 0 ? HeldFolderPtr() : HeldFolder::adopt(fd, root);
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

// The folder's store directory, made when missing, after checking the
// store root and the source.
QString storeFolderFor(const QString& storeRoot, const QString& source, qint32 mainID) {
    if (storeRoot.trimmed().isEmpty()) fail(err::PathNotFound, QStringLiteral("No image store is set."));
    if (!QFileInfo(source).isFile()) fail(err::FileNotFound, QStringLiteral("File not found: ") + source);
    const QString folder = joined(slashes(storeRoot), storeFolderName(mainID));
    if (!QFileInfo(folder).isDir() && !filemodes::makePath(folder))
        fail(err::PathNotFound, QStringLiteral("Cannot create the folder ") + folder);
    return folder;
}

// Fills the reserved (empty) file `target` from `source`.
void fillReserved(const QString& target, const QString& source, Placement how) {
    const QByteArray targetName = QFile::encodeName(target);
    // Every file placed gets the mode a new file of the store gets, as the
    // reserved one has: a moved file of ours (made owner-only as a temporary
    // file) would otherwise keep its own, and other accounts sharing the
    // store could not open it.
    struct stat reserved {};
    const bool haveMode = ::stat(targetName.constData(), &reserved) == 0;
    if (how == Placement::Move && std::rename(QFile::encodeName(source).constData(), targetName.constData()) == 0) {
        // Our own reserved name is the only file the rename replaces.
        if (haveMode && ::chmod(targetName.constData(), reserved.st_mode & 07777) != 0)
            qCWarning(lcCore) << "placed file keeps the permissions it had:" << target << std::strerror(errno);
        filemodes::fitNewFile(target);
        return;
    }
    if (how == Placement::Move && errno != EXDEV)
        failErrno(errno, QStringLiteral("Cannot move %1 to %2").arg(source, target));
    copyVerified(source, target);
    if (how == Placement::Move && !QFile::remove(source))
        qCWarning(lcCore) << "placed file left at its source:" << source;
}

const QString kPlacingFolder = QStringLiteral(".placing");

QString placingFolder(const QString& storeRoot) {
    return joined(slashes(storeRoot), kPlacingFolder);
}

// Creates the marker `name` in `markers` exclusively (the folder made when
// missing: a sweep removes it when it is left empty); false when it exists.
bool reserveMarker(const QString& markers, const QString& name) {
    for (int attempt = 0;; ++attempt) {
        if (!QFileInfo(markers).isDir() && !filemodes::makePath(markers))
            fail(err::PathNotFound, QStringLiteral("Cannot create the folder ") + markers);
        const int fd = filemodes::createNew(markers + QLatin1Char('/') + name, O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno == EEXIST) return false;
        if (errno != ENOENT || attempt > 2) failErrno(errno, QStringLiteral("Cannot create a file in ") + markers);
    }
}

// The marker of a file "<8 hex>/<name>" of a tree laid out as the store is:
// "<tree>/.placing/<8 hex>.<name>"; "" for a path of another shape.
QString markerOf(const QString& tree, const QString& relative) {
    const QString folder = relative.section(QLatin1Char('/'), 0, 0);
    const QString name = relative.section(QLatin1Char('/'), 1);
    if (folder.size() != 8 || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    return placingFolder(tree) + QLatin1Char('/') + folder + QLatin1Char('.') + name;
}

// Drops the markers folder once nothing is left in it, its lock file with
// it when nobody holds a marker's lock.
void removeEmptyMarkersFolder(const QString& markers) {
    if (::rmdir(QFile::encodeName(markers).constData()) == 0 || errno != ENOTEMPTY) return;
    removeEmptyFolder(markers);
}

void removeEmptyMarkers(const QString& tree) {
    removeEmptyMarkersFolder(placingFolder(tree));
}

} // namespace

// Reserves a name for a placement and fills it.
struct Placing {
    static PlacedFile place(const QString& storeRoot, const QString& folder, qint32 mainID, const QString& source,
                            Placement how, const std::function<QString(int)>& candidate, int attempts) {
        const QString markers = placingFolder(storeRoot);
        const QString folderName = storeFolderName(mainID);
        for (int n = 0; n < attempts; ++n) {
            const QString name = candidate(n);
            PlacedFile p;
            // The name's lock, its marker (so a placement is never without
            // one), then the name itself: any of them taken, the name is
            // someone else's.
            p.lock_ = FileLock::unlessHeld(folder + QLatin1Char('/') + name);
            if (!p.lock_.isHeld()) continue;
            if (!reserveMarker(markers, folderName + QLatin1Char('.') + name)) continue;
            p.marker_ = markers + QLatin1Char('/') + folderName + QLatin1Char('.') + name;
            if (!reserve(folder, name)) continue; // p's destructor removes its marker
            p.path_ = folder + QLatin1Char('/') + name;
            p.imagePath_ = folderName + QLatin1Char('/') + name;
            fillReserved(p.path_, source, how); // a failure drops p, and the file with it
            return p;
        }
        fail(err::FileAlreadyExists, QStringLiteral("No free file name left in ") + folder);
    }
};

PlacedFile::~PlacedFile() {
    discard();
}

PlacedFile::PlacedFile(PlacedFile&& other) noexcept
    : imagePath_(std::move(other.imagePath_)), path_(std::move(other.path_)), marker_(std::move(other.marker_)),
      lock_(std::move(other.lock_)) {
    other.imagePath_.clear();
    other.path_.clear();
    other.marker_.clear();
}

PlacedFile& PlacedFile::operator=(PlacedFile&& other) noexcept {
    if (this != &other) {
        discard();
        imagePath_ = std::move(other.imagePath_);
        path_ = std::move(other.path_);
        marker_ = std::move(other.marker_);
        lock_ = std::move(other.lock_);
        other.imagePath_.clear();
        other.path_.clear();
        other.marker_.clear();
    }
    return *this;
}

void PlacedFile::keep() {
    if (!marker_.isEmpty() && ::unlink(QFile::encodeName(marker_).constData()) == 0)
        removeEmptyMarkersFolder(QFileInfo(marker_).path());
    marker_.clear();
    lock_.release();
}

void PlacedFile::discard() {
    // The file before its marker, so a placed file never lacks one.
    if (!marker_.isEmpty() && !path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
    if (!marker_.isEmpty()) ::unlink(QFile::encodeName(marker_).constData());
    marker_.clear();
    lock_.release();
}

PlacedFile placeInStore(const QString& storeRoot, const QString& source, qint32 mainID,
                        const QString& preferredName, Placement how) {
    const QString wanted =
        QFileInfo(slashes(preferredName.isEmpty() ? QFileInfo(source).fileName() : preferredName)).fileName();
    if (wanted.isEmpty() || wanted == QLatin1String(".") || wanted == QLatin1String(".."))
        fail(err::InvalidProcedureCall, QStringLiteral("Not a file name: ") + preferredName);
    const QString folder = storeFolderFor(storeRoot, source, mainID);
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
    const QString folder = storeFolderFor(storeRoot, source, mainID);
    return Placing::place(storeRoot, folder, mainID, source, how,
                          [&](int) { return imaging::TiffFile::uniqueNameCandidate(prefix, extension); }, 1000);
}

namespace {

// The markers of one tree: each file that a marker names goes unless a row
// names it or someone holds its lock; a marker of a folder ("<8 hex>") lets
// the folder go once nothing but its lock file is left in it.
int sweepMarkers(db::Connection& conn, const QString& tree, bool store) {
    const QDir markers(placingFolder(tree));
    if (!markers.exists()) return 0;
    static const QRegularExpression form(QStringLiteral("^([0-9A-F]{8})(?:\\.(.+))?$"));
    int removed = 0;
    TreeFolders folders;
    for (const QString& entry : markers.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = form.match(entry);
        if (!m.hasMatch()) continue;
        const QString marker = markers.filePath(entry);
        // Its removal may still commit: the marker is that removal's.
        FileLock ours = FileLock::tryLock(marker);
        if (!ours.isHeld()) continue;
        const QString folder = joined(slashes(tree), m.captured(1));
        const QString name = m.captured(2);
        if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
            QFile::remove(marker);
            continue;
        }
        if (name.isEmpty()) {
            removeEmptyFolder(folder);
            const QStringList left =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            // Gone, or in use again: either way nothing is left to do.
            if (!QFileInfo::exists(folder) || left != QStringList{FileLock::lockFileName()}) QFile::remove(marker);
            continue;
        }
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            QFile::remove(marker);
            continue;
        }
        const QString relative = m.captured(1) + QLatin1Char('/') + name;
        // Through its folder as walked from the tree's root: a link on the
        // way leads nowhere, and its marker goes.
        const TreeFolders::At at = folders.of(tree, relative);
        if (at.folder.isNull()) {
            QFile::remove(marker);
            continue;
        }
        const FileAt file = at.folder.file(at.name);
        // Held: its program still runs. Gone meanwhile: it has just finished.
        FileLock lock = FileLock::tryLock(file);
        if (!lock.isHeld() || !QFileInfo::exists(marker)) continue;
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
            if (!at.folder.removeFile(at.name)) continue; // the marker stays for the next sweep
            qCInfo(lcCore) << "removed a file that no row names:" << file.path();
            ++removed;
        }
        QFile::remove(marker);
        lock.release();
        if (!named) at.folder.removeIfEmpty();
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

// The lock of marker `name` in `markers`, the folder made when missing.
// Taken before the marker is written, so no sweep ever sees the marker
// without it; the folder is then held by that lock's file, which no sweep
// removes while a lock in it is held.
FileLock markerLock(const QString& markers, const QString& name) {
    const QByteArray path = QFile::encodeName(markers);
    for (int attempt = 0;; ++attempt) {
        if (!QFileInfo(markers).isDir() && !filemodes::makePath(markers))
            fail(err::PathNotFound, QStringLiteral("Cannot create the folder ") + markers);
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && (errno != ENOENT || attempt > 2))
            failErrno(errno, QStringLiteral("Cannot open ") + markers);
        if (fd < 0) continue;
        const HeldFolderPtr held = HeldFolder::adopt(fd, markers);
        try {
            FileLock lock{FileAt(held, name)};
            // Removed by a sweep just before: the folder made again is the one.
            struct stat st {};
            if (::stat(path.constData(), &st) == 0 && held->is(st)) return lock;
        } catch (const MirlError&) {
            struct stat st {};
            if (attempt > 2 || (::stat(path.constData(), &st) == 0 && held->is(st))) throw;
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
    QStringList made;
    std::vector<FileLock> locks;
    try {
        for (const NamedFile& f : files) {
            // A folder that is not there holds nothing to remove.
            if (!QFileInfo(QFileInfo(joined(slashes(f.tree), f.path)).path()).isDir()) continue;
            const QString marker = markerOf(f.tree, f.path);
            if (marker.isEmpty()) continue;
            const QString markers = QFileInfo(marker).path(), name = QFileInfo(marker).fileName();
            locks.push_back(markerLock(markers, name));
            if (reserveMarker(markers, name)) made << marker;
        }
    } catch (...) {
        for (const QString& marker : made)
            ::unlink(QFile::encodeName(marker).constData());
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
    for (const QString& marker : made_)
        ::unlink(QFile::encodeName(marker).constData());
    release();
}

void RemovedFiles::remove(db::Connection& conn) {
    removeFiles(conn, files_);
    release();
}

void markFolderForSweep(const QString& tree, const QString& folderName) {
    if (folderName.size() != 8 || !QFileInfo(joined(slashes(tree), folderName)).isDir()) return;
    try {
        reserveMarker(placingFolder(tree), folderName);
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
    for (qsizetype i = 0; i < files.size(); ++i) {
        const NamedFile& f = files[i];
        const QString marker = markerOf(f.tree, f.path);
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
        if (!marker.isEmpty() && ::unlink(QFile::encodeName(marker).constData()) == 0) trees.insert(f.tree);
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
