#include "platform/imaging/OutputFile.h"

#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mirl::imaging {
namespace {

const QString kSource = QStringLiteral("Imaging");
constexpr qint64 kBufferSize = 1 << 20;

[[noreturn]] void failErrno(int e, const QString& what) {
    long number = err::PathFileAccess;
    if (e == EACCES || e == EPERM || e == EROFS)
        number = err::PermissionDenied;
    else if (e == ENOENT || e == ENOTDIR)
        number = err::PathNotFound;
    else if (e == EEXIST)
        number = err::FileAlreadyExists;
    throw MirlError(number, kSource, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)));
}

std::function<void(const QString&)>& beforeRenameHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

QString randomPart(int length) {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(chars[QRandomGenerator::global()->bounded(36)]));
    return s;
}

} // namespace

struct OutputFile::Impl {
    QString target;
    QString folder;
    QByteArray tmp;
    Durability durability = Durability::Synced;
    int fd = -1;
    bool committed = false;
    std::unique_ptr<char[]> buffer; // not cleared: only what is written is read
    qint64 buffered = 0; // bytes in the buffer
    qint64 flushedTo = 0; // file position of the buffer's first byte
    qint64 writebackFrom = 0;

    // Starts writing finished parts to disk while the rest is produced, so
    // the sync at the end waits for the tail only.
    void startWriteback() {
        constexpr qint64 kChunk = 4 << 20;
        if (durability != Durability::Synced || flushedTo - writebackFrom < kChunk) return;
        (void)::sync_file_range(fd, off_t(writebackFrom), off_t(flushedTo - writebackFrom), SYNC_FILE_RANGE_WRITE);
        writebackFrom = flushedTo;
    }

    [[noreturn]] void failWrite(int e) { failErrno(e, QStringLiteral("Cannot write ") + target); }

    void writeAll(const char* data, qint64 size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR) continue;
                failWrite(errno);
            }
            data += n;
            size -= n;
            flushedTo += n;
        }
        startWriteback();
    }

    void flush() {
        if (buffered == 0) return;
        const qint64 n = buffered;
        buffered = 0;
        writeAll(buffer.get(), n);
    }

    void discard() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!tmp.isEmpty() && !committed) ::unlink(tmp.constData());
    }
};

OutputFile::OutputFile(const QString& target, Durability durability) : d(std::make_unique<Impl>()) {
    const QFileInfo fi(target);
    d->target = target;
    d->durability = durability;
    d->folder = fi.absolutePath();
    if (!QFileInfo(d->folder).isDir())
        throw MirlError(err::PathNotFound, kSource, QStringLiteral("Path not found: ") + d->folder);
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(target).constData(), &old) == 0;
    for (int attempt = 0; attempt < 100 && d->fd < 0; ++attempt) {
        d->tmp = QFile::encodeName(d->folder + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.') +
                                   randomPart(6) + QStringLiteral(".tmp"));
        d->fd = ::open(d->tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (d->fd < 0 && errno != EEXIST) failErrno(errno, QStringLiteral("Cannot write in ") + d->folder);
    }
    if (d->fd < 0) failErrno(EEXIST, QStringLiteral("Cannot write in ") + d->folder);
    if (existed) (void)::fchmod(d->fd, old.st_mode & 07777);
    // In the store or an archive the tree decides, not the file replaced.
    filemodes::fitNewFile(d->fd, target);
    d->buffer.reset(new char[size_t(kBufferSize)]);
}

OutputFile::~OutputFile() {
    d->discard();
}

QString OutputFile::target() const {
    return d->target;
}

qint64 OutputFile::pos() const {
    return d->flushedTo + d->buffered;
}

void OutputFile::write(const char* data, qint64 size) {
    if (size <= 0) return;
    if (d->buffered + size > kBufferSize) d->flush();
    if (size >= kBufferSize) {
        d->writeAll(data, size);
        return;
    }
    std::memcpy(d->buffer.get() + d->buffered, data, size_t(size));
    d->buffered += size;
}

void OutputFile::alignToWord() {
    if (pos() & 1) write("", 1);
}

void OutputFile::copyFrom(int fd, qint64 offset, qint64 size) {
    // Read straight into the write buffer: one copy in, one large write out.
    // (Copying in the kernel splices page by page, which measured slower
    // for strips of this size.)
    while (size > 0) {
        if (d->buffered == kBufferSize) d->flush();
        const qint64 chunk = std::min(size, kBufferSize - d->buffered);
        const ssize_t n = ::pread(fd, d->buffer.get() + d->buffered, size_t(chunk), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failErrno(n < 0 ? errno : EIO, QStringLiteral("Cannot read page data for ") + d->target);
        d->buffered += n;
        offset += n;
        size -= n;
    }
}

void OutputFile::patch(qint64 at, const char* data, qint64 size) {
    if (at >= d->flushedTo && at + size <= d->flushedTo + d->buffered) {
        std::memcpy(d->buffer.get() + (at - d->flushedTo), data, size_t(size));
        return;
    }
    d->flush();
    while (size > 0) {
        const ssize_t n = ::pwrite(d->fd, data, size_t(size), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) d->failWrite(n < 0 ? errno : EIO);
        data += n;
        size -= n;
        at += n;
    }
}

void OutputFile::commit() {
    if (d->committed || d->fd < 0)
        throw MirlError(err::InvalidProcedureCall, kSource, QStringLiteral("The file is already closed"));
    try {
        d->flush();
        if (d->durability == Durability::Synced && ::fdatasync(d->fd) != 0) d->failWrite(errno);
        if (::close(d->fd) != 0) {
            d->fd = -1;
            d->failWrite(errno);
        }
        d->fd = -1;
        if (beforeRenameHook()) beforeRenameHook()(QFile::decodeName(d->tmp));
        if (::rename(d->tmp.constData(), QFile::encodeName(d->target).constData()) != 0)
            failErrno(errno, QStringLiteral("Cannot replace ") + d->target);
    } catch (...) {
        d->discard();
        throw;
    }
    d->committed = true;
    if (d->durability == Durability::Synced) {
        const int dirFd = ::open(QFile::encodeName(d->folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            (void)::fsync(dirFd);
            ::close(dirFd);
        }
    }
}

void OutputFile::setBeforeRenameHook(std::function<void(const QString&)> hook) {
    beforeRenameHook() = std::move(hook);
}

} // namespace mirl::imaging
