#include "core/store/StorePlacement.h"

#include "core/Log.h"
#include "core/StepSeam.h"
#include "core/store/ImageStore.h"
#include "core/store/RowPaths.h"
#include "core/store/StoreCopies.h"
#include "core/store/StoreMarkers.h"
#include "core/store/StorePaths.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mirl::core {

namespace {

// Creates `file` exclusively, open for reading and writing; -1 when the
// name is taken.
int reserve(const FileAt& file) {
    const int fd = filemodes::createNew(file, O_RDWR);
    if (fd >= 0 || errno == EEXIST) return fd;
    failInStoreErrno(errno, QStringLiteral("Cannot create a file in ") + file.folder()->path());
}

// The folder's store directory, made when missing (through the store's
// root, no link below it followed), after checking the store root; held.
HeldFolderPtr storeFolderFor(const QString& storeRoot, qint32 mainID) {
    if (storeRoot.trimmed().isEmpty())
        failInStore(err::PathNotFound, QStringLiteral("No image store is set."));
    const QString root = slashes(storeRoot);
    const filemodes::HeldPath folder =
        filemodes::heldFolder(joined(root, storeFolderName(mainID)), true, root);
    if (!folder.ok()) failInStore(err::PathNotFound, folder.refusal);
    return folder.folder;
}

// Fills the reserved (empty) file `target`, open as `reserved`, from
// `source`; the status of the file placed.
struct stat fillReserved(const FileAt& target, int reserved, const OpenedFile& source, Placement how) {
    struct stat placed {};
    // A file of ours is moved by its name only while that name still leads
    // to the file opened; else it is copied from the descriptor.
    if (how == Placement::Move && source.stillNamed()) {
        // Every file placed gets the mode a new file of the store gets, as
        // the reserved one has: a moved file of ours (made owner-only as a
        // temporary file) would otherwise keep its own, and other accounts
        // sharing the store could not open it. Given on the file itself
        // before it takes the reserved name, which is the only file the
        // rename replaces: nothing is changed by a name another account may
        // have swapped meanwhile.
        struct stat made {};
        const mode_t mode = ::fstat(reserved, &made) == 0 ? (made.st_mode & 07777) : 0;
        seam::reach("moving");
        const int moved = filemodes::moveInto(source.at(), target, true, mode);
        if (moved >= 0) {
            ::fstat(moved, &placed);
            ::close(moved);
            if (source.is(placed)) return placed;
            // Another file took the source's name at the last moment: it
            // leaves the store again.
            removeIfStill(target, placed.st_dev, placed.st_ino);
            failInStore(err::PathFileAccess,
                        QStringLiteral("%1 was replaced while it was placed, so it is not stored.")
                            .arg(source.at().path()));
        }
        if (errno != EXDEV)
            failInStoreErrno(errno,
                             QStringLiteral("Cannot move %1 to %2").arg(source.at().path(), target.path()));
    }
    copyVerified(source, reserved, target.path());
    ::fstat(reserved, &placed);
    // Our own file, in a folder of ours; only while its name leads to it.
    if (how == Placement::Move) {
        removeIfStill(source.at(), source.device(), source.inode());
        if (source.stillNamed()) qCWarning(lcCore) << "placed file left at its source:" << source.at().path();
    }
    return placed;
}

} // namespace

// Reserves a name for a placement and fills it.
struct Placing {
    static PlacedFile place(const QString& storeRoot, const HeldFolderPtr& folder, qint32 mainID,
                            const OpenedFile& source, Placement how,
                            const std::function<QString(int)>& candidate, int attempts) {
        const QString folderName = storeFolderName(mainID);
        for (int n = 0; n < attempts; ++n) {
            const QString name = candidate(n);
            // Only a name its row will name as written.
            if (namedPath(folderName + QLatin1Char('/') + name) != folderName + QLatin1Char('/') + name)
                continue;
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
        failInStore(err::FileAlreadyExists, QStringLiteral("No free file name left in ") + folder->path());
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

OpenedFilePtr openOwnFile(const QString& path) {
    OpenedFilePtr file = path.isEmpty() ? nullptr : OpenedFile::open(FileAt(path));
    if (!file) {
        if (path.isEmpty() || errno == ENOENT || errno == ENOTDIR)
            failInStore(err::FileNotFound, QStringLiteral("File not found: ") + path);
        failInStoreErrno(errno, QStringLiteral("Cannot open ") + path);
    }
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0 || !S_ISREG(st.st_mode))
        failInStore(err::PathFileAccess, QStringLiteral("%1 is not a plain file.").arg(path));
    return file;
}

PlacedFile placeInStore(const QString& storeRoot, const OpenedFile& source, qint32 mainID,
                        const QString& preferredName, Placement how) {
    QString wanted =
        QFileInfo(slashes(preferredName.isEmpty() ? source.at().name() : preferredName)).fileName();
    // Its row is read without the blanks at its end: so is the name placed.
    while (!wanted.isEmpty() && wanted.back().isSpace())
        wanted.chop(1);
    if (wanted.isEmpty() || wanted == QLatin1String(".") || wanted == QLatin1String(".."))
        failInStore(err::InvalidProcedureCall, QStringLiteral("Not a file name: ") + preferredName);
    const HeldFolderPtr folder = storeFolderFor(storeRoot, mainID);
    const QFileInfo fi(wanted);
    const QString base = fi.completeBaseName();
    const QString ext =
        fi.suffix().isEmpty() && !wanted.endsWith(QLatin1Char('.')) ? QString() : QLatin1Char('.') + fi.suffix();
    return Placing::place(storeRoot, folder, mainID, source, how,
                          [&](int n) { return n == 0 ? wanted : base + QLatin1Char('_') + QString::number(n) + ext; },
                          100000);
}

PlacedFile placeInStoreUnique(const QString& storeRoot, const OpenedFile& source, qint32 mainID,
                              const QString& prefix, const QString& extension, Placement how) {
    return placeInStoreNamed(
        storeRoot, source, mainID, [&] { return imaging::TiffFile::uniqueNameCandidate(prefix, extension); },
        how);
}

PlacedFile placeInStoreNamed(const QString& storeRoot, const OpenedFile& source, qint32 mainID,
                             const std::function<QString()>& candidate, Placement how) {
    const HeldFolderPtr folder = storeFolderFor(storeRoot, mainID);
    return Placing::place(
        storeRoot, folder, mainID, source, how, [&](int) { return candidate(); }, 1000);
}

} // namespace mirl::core
