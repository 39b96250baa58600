#include "core/store/StoreCopies.h"

#include "core/Log.h"
#include "core/StepSeam.h"
#include "core/store/StorePaths.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::core {

namespace {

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
                if (w < 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + target);
                done += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failInStoreErrno(errno, QStringLiteral("Cannot copy ") + source);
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

// Whether the name `file` leads to the file `device`/`inode` (not following
// a link).
bool names(const FileAt& file, dev_t device, ino_t inode) {
    struct stat st {};
    return file.status(st) && st.st_dev == device && st.st_ino == inode;
}

} // namespace

void copyVerified(const OpenedFile& source, int out, const QString& target) {
    const QString shown = source.at().path();
    if (::lseek(source.fd(), 0, SEEK_SET) != 0)
        failInStoreErrno(errno, QStringLiteral("Cannot read ") + shown);
    copyDescriptor(source.fd(), out, shown, target);
    if (::fsync(out) != 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + target);
    seam::reach("copy written");
    if (!sameBytes(source.fd(), out))
        failInStore(err::PathFileAccess, QStringLiteral("The copy of %1 differs from it").arg(shown));
}

void removeIfStill(const FileAt& file, dev_t device, ino_t inode) {
    if (!file.isNull() && names(file, device, inode))
        ::unlinkat(file.dirFd(), file.encodedName().constData(), 0);
}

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

void DurableCopies::add(const OpenedFilePtr& source, const QString& target) {
    if (!source) failInStore(err::FileNotFound, QStringLiteral("File not found: ") + target);
    const FileAt at = targetOf(target);
    if (at.isNull())
        failInStoreErrno(errno,
                         QStringLiteral("Cannot create a file in ") + QFileInfo(target).absolutePath());
    add(source, at);
}

void DurableCopies::add(const OpenedFilePtr& source, const FileAt& at) {
    const QString target = at.path();
    const QString folder = at.folder()->path();
    const QString shown = source ? source->at().path() : QString();
    if (!source) failInStore(err::FileNotFound, QStringLiteral("File not found: ") + target);
    struct stat there {};
    if (at.status(there))
        failInStore(err::FileAlreadyExists,
                    QStringLiteral("File already exists: %1, so %2 is not copied there.").arg(target, shown));
    Entry e{source, at, at.sibling(QLatin1Char('.') + at.name() + QStringLiteral(".part"))};
    // A part a failure or a crash left goes first (a link there is removed,
    // never followed): the copy is a new file of its own.
    ::unlinkat(e.part.dirFd(), e.part.encodedName().constData(), 0);
    int out = filemodes::createNew(e.part, O_WRONLY);
    if (out < 0) failInStoreErrno(errno, QStringLiteral("Cannot create a file in ") + folder);
    qint64 size = 0;
    try {
        struct stat st {};
        if (::fstat(out, &st) != 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + target);
        e.device = st.st_dev;
        e.inode = st.st_ino;
        if (::lseek(source->fd(), 0, SEEK_SET) != 0) failInStoreErrno(errno, QStringLiteral("Cannot read ") + shown);
        copyDescriptor(source->fd(), out, shown, target);
        // The disc starts on the bytes now; place() waits for them.
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (::fstat(out, &st) == 0) size = st.st_size;
        const int rc = ::close(out);
        out = -1;
        if (rc != 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + target);
    } catch (...) {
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
    if (out < 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + shown);
    struct stat made {};
    ::fstat(out, &made);
    const auto dropped = [&] {
        ::close(out);
        removeIfStill(target, made.st_dev, made.st_ino);
    };
    try {
        if (::lseek(in, 0, SEEK_SET) != 0) failInStoreErrno(errno, QStringLiteral("Cannot read ") + source);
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
        failInStoreErrno(e, QStringLiteral("Cannot write ") + shown);
    }
}

void copyOpenedFile(int in, const QString& source, const QString& target) {
    copyOpenedFile(in, source, FileAt(target));
}

void DurableCopies::keep(const QString& target) {
    keep(targetOf(target));
}

void DurableCopies::keep(const FileAt& target) {
    Entry e;
    e.target = target;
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
        if (::syncfs(f->fd()) != 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + f->path());
        flushed.insert(f->device());
    }
    for (const Entry& e : entries_) {
        if (e.part.isNull()) continue;
        // The very file copied, read again from its descriptor.
        const int in = e.source->fd();
        // The copy this run made, through its folder, or nothing.
        const int out = ::openat(e.part.dirFd(), e.part.encodedName().constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (out < 0 || ::fstat(out, &st) != 0 || st.st_dev != e.device || st.st_ino != e.inode) {
            const int err = out < 0 ? errno : ESTALE;
            if (out >= 0) ::close(out);
            failInStoreErrno(err, QStringLiteral("Cannot open ") + e.part.path());
        }
        const bool same = sameBytes(in, out);
        ::close(out);
        if (!same)
            failInStore(err::PathFileAccess,
                        QStringLiteral("The copy of %1 differs from it").arg(e.source->at().path()));
    }
    seam::reach("copies checked");
    for (Entry& e : entries_) {
        if (e.part.isNull() || e.placed) continue;
        // Between folders held, never over an existing name.
        if (filemodes::renameNoReplace(e.part, e.target) != 0) {
            if (errno == EEXIST)
                failInStore(err::FileAlreadyExists,
                            QStringLiteral("File already exists: %1, so %2 is not copied there.")
                                .arg(e.target.path(), e.source->at().path()));
            failInStoreErrno(errno, QStringLiteral("Cannot write ") + e.target.path());
        }
        e.placed = true;
        // Another file put under the part's name at the last moment took
        // the target's name instead of the copy: it goes again.
        if (!names(e.target, e.device, e.inode)) {
            e.placed = false;
            ::unlinkat(e.target.dirFd(), e.target.encodedName().constData(), 0);
            failInStore(err::PathFileAccess,
                 QStringLiteral("Cannot write %1: another file took the place of its copy")
                     .arg(e.target.path()));
        }
    }
    for (const HeldFolderPtr& f : folders)
        if (::fsync(f->fd()) != 0) failInStoreErrno(errno, QStringLiteral("Cannot write ") + f->path());
}

void DurableCopies::undo() {
    for (Entry& e : entries_) {
        if (e.placed) removeIfStill(e.target, e.device, e.inode);
        e.placed = false;
    }
}

namespace {

// Whether the open file `a` and the file open as `y` (closed here) hold the same bytes.
bool sameOpened(const OpenedFile& a, int y) {
    if (y < 0) return false;
    struct stat sa {}, sb {};
    const bool same = ::fstat(a.fd(), &sa) == 0 && ::fstat(y, &sb) == 0 && S_ISREG(sb.st_mode) &&
                      sa.st_size == sb.st_size && sameBytes(a.fd(), y);
    ::close(y);
    return same;
}

} // namespace

bool sameFileContent(const OpenedFile& a, const FileAt& b) {
    if (b.isNull()) return false;
    return sameOpened(
        a, ::openat(b.dirFd(), b.encodedName().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

bool sameFileContent(const OpenedFile& a, const OpenedFile& b) {
    // A second descriptor of it, for sameOpened to close.
    return sameOpened(a, ::fcntl(b.fd(), F_DUPFD_CLOEXEC, 0));
}

} // namespace mirl::core
