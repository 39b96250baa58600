#include "platform/imaging/OutputFile.h"

#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/MirlError.h"
#include "platform/base/OfdLock.h"
#include "platform/base/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace mirl::imaging {
namespace {

const QString kOutputFileSource = QStringLiteral("Imaging");
constexpr qint64 kBufferSize = 1 << 20;

[[noreturn]] void failErrno(int e, const QString& what) {
    throwSystemError(e, kOutputFileSource, what);
}

std::function<void(const QString&)>& beforeRenameHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<QString()>& namePartHook() {
    static std::function<QString()> hook;
    return hook;
}

Q_LOGGING_CATEGORY(lcOutput, "mirl.imaging.output")

// A temporary file is ".<target name>.mirl-<6 letters>.tmp", and its writer
// holds a write lock on the whole of it (an open-file-description fcntl
// lock, which an NFS client hands to the server) from its creation until it
// is renamed or removed. A temporary file nobody holds a lock on was left by
// a writer that is gone, on this host or another: the lock died with it.
// (A process number in the name would tell nothing about other hosts.)
const QRegularExpression& temporaryName() {
    static const QRegularExpression re(QStringLiteral("^\\..+\\.mirl-[0-9a-z]{6}\\.tmp$"));
    return re;
}

bool sameInode(int fd, int dir, const QByteArray& name) {
    struct stat mine {
    }, there{};
    return ::fstat(fd, &mine) == 0 && ::fstatat(dir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// Removes the temporary file `name` of the open folder `dir` when no writer
// holds it.
bool removeIfAbandoned(int dir, const QByteArray& name) {
    bool free = false;
    int fd = ::openat(dir, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        free = ofd::tryLock(fd) == ofd::Take::Taken;
    } else if (errno == EACCES) {
        // Another account's file we may not write but may remove: ask
        // whether anyone holds it.
        fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        free = fd >= 0 && ofd::probe(fd) == ofd::Probe::Free;
    }
    struct stat st {};
    const bool removed = free && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sameInode(fd, dir, name) &&
                         ::unlinkat(dir, name.constData(), 0) == 0;
    if (fd >= 0) ::close(fd);
    return removed;
}

// removeAbandoned in the open folder `dir`, named `shown` in the log.
int removeAbandonedIn(int dir, const QString& shown) {
    // Run before every write: the listing reads names only, and a name is
    // looked at closer only when it has the form of a temporary file.
    int removed = 0;
    const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return 0;
    }
    // From the start, whoever listed the folder before.
    ::rewinddir(d);
    while (const struct dirent* entry = ::readdir(d)) {
        const size_t length = std::strlen(entry->d_name);
        if (entry->d_name[0] != '.' || length < 16 || std::strcmp(entry->d_name + length - 4, ".tmp") != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!temporaryName().match(name).hasMatch()) continue;
        if (removeIfAbandoned(dir, QByteArray(entry->d_name))) {
            qCInfo(lcOutput) << "removed a temporary file its writer left:"
                             << shown + QLatin1Char('/') + name;
            ++removed;
        }
    }
    ::closedir(d);
    return removed;
}

// What this process wrote temporary files in: the folders swept already,
// and a note in the private temporary folder that lists them, locked while
// the process lives, for the next start to sweep when it is gone.
struct Journal {
    QMutex mutex;
    QSet<QByteArray> folders; // the lines noted
    int fd = -1;
    bool unavailable = false;
};

Journal& journal() {
    static Journal j;
    return j;
}

const QString kJournalPrefix = QStringLiteral("saves-");

void openJournal(Journal& j) {
    try {
        const QString name = folders::privateTemp() + QLatin1Char('/') + kJournalPrefix +
                             QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                             randomNamePart(6);
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            throw MirlError(err::PathFileAccess, kOutputFileSource, QStringLiteral("Cannot create ") + name);
        if (ofd::tryLock(fd) != ofd::Take::Taken) {
            ::close(fd);
            ::unlink(path.constData());
            throw MirlError(err::PathFileAccess, kOutputFileSource, QStringLiteral("Cannot lock ") + name);
        }
        j.fd = fd;
    } catch (const MirlError& e) {
        qCWarning(lcOutput) << "temporary files of this run are not noted:" << e.description();
        j.unavailable = true;
    }
}

// A folder as the journal notes it: its device and inode, then its path,
// so a later sweep takes the path only while it still leads to that folder.
QByteArray journalLine(const HeldFolder& folder) {
    return QByteArray::number(quint64(folder.device())) + ' ' + QByteArray::number(quint64(folder.inode())) +
           ' ' + QFile::encodeName(folder.path()) + '\n';
}

// Before each temporary file in `folder`: what dead writers left there goes
// (a station that keeps running would otherwise keep it until another
// process writes there), and the folder is noted once.
void enterFolder(const HeldFolder& folder) {
    removeAbandonedIn(folder.fd(), folder.path());
    const QByteArray line = journalLine(folder);
    Journal& j = journal();
    QMutexLocker lock(&j.mutex);
    if (j.folders.contains(line)) return;
    j.folders.insert(line);
    if (j.fd < 0 && !j.unavailable) openJournal(j);
    if (j.fd < 0) return;
    if (::write(j.fd, line.constData(), size_t(line.size())) != line.size())
        qCWarning(lcOutput) << "temporary files in" << folder.path() << "are not noted";
}

// The folder a journal line names, opened by its path and taken only while
// it is the very folder noted; -1 otherwise.
int openNoted(const QByteArray& line, QString& path) {
    const int first = line.indexOf(' ');
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0) return -1;
    bool ok1 = false, ok2 = false;
    const quint64 device = line.left(first).toULongLong(&ok1);
    const quint64 inode = line.mid(first + 1, second - first - 1).toULongLong(&ok2);
    if (!ok1 || !ok2) return -1;
    path = QFile::decodeName(line.mid(second + 1));
    const int fd = ::open(line.mid(second + 1).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && quint64(st.st_dev) == device && quint64(st.st_ino) == inode)
        return fd;
    if (fd >= 0) {
        qCInfo(lcOutput) << "not sweeping" << path << "- another folder has taken its name";
        ::close(fd);
    }
    return -1;
}

// The folder `target` names, opened once: from here on its temporary file
// is made, swept beside and renamed through that descriptor.
FileAt heldTarget(const FileAt& target) {
    if (target.inHeldFolder()) return target;
    const QFileInfo fi(target.path());
    const QString folder = fi.absolutePath();
    // Inside a shared tree the folder is walked from the tree's root, no
    // link below it followed: a name swapped for a link to a private folder
    // never takes the save there.
    const filemodes::HeldPath held = filemodes::heldFolder(folder, false);
    if (!held.ok()) {
        if (held.error == ENOENT || held.error == ENOTDIR)
            throw MirlError(err::PathNotFound, kOutputFileSource,
                            QStringLiteral("Path not found: ") + folder);
        if (!held.refusal.isEmpty())
            throw MirlError(systemErrorNumber(held.error), kOutputFileSource, held.refusal);
        failErrno(held.error, QStringLiteral("Cannot write in ") + folder);
    }
    return FileAt(held.folder, fi.fileName());
}

} // namespace

struct OutputFile::Impl {
    QString target;
    QString folder;
    // The target's folder, held from the start: the temporary file is made,
    // and renamed, only there.
    HeldFolderPtr held;
    int dir = -1;
    QByteArray targetName;
    QByteArray tmp;
    int written = -1; // the file once it is in place, until taken
    Durability durability = Durability::Synced;
    int fd = -1;
    bool committed = false;
    std::unique_ptr<char[]> buffer; // not cleared: only what is written is read
    qint64 buffered = 0;            // bytes in the buffer
    qint64 flushedTo = 0;           // file position of the buffer's first byte
    qint64 writebackFrom = 0;

    // Starts writing finished parts to disk while the rest is produced, so
    // the sync at the end waits for the tail only.
    void startWriteback() {
        constexpr qint64 kChunk = 4 << 20;
        if (durability != Durability::Synced || flushedTo - writebackFrom < kChunk) return;
        (void)::sync_file_range(fd, off_t(writebackFrom), off_t(flushedTo - writebackFrom),
                                SYNC_FILE_RANGE_WRITE);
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
        // Removed while still held, so no sweeper takes it for abandoned.
        if (!tmp.isEmpty() && !committed) ::unlinkat(dir, tmp.constData(), 0);
        if (!committed) tmp.clear();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Puts the file in place of the target only while the target is the
    // file `read`: the two names are exchanged in one step, and what comes
    // back under the temporary name goes only when it is that file, as a
    // rename over it would take it. Anything else put under the name since
    // goes back there, and false is returned (the temporary name then holds
    // nothing of ours to remove). A file system that cannot exchange two
    // names gets the plain rename.
    bool exchange(const Replaced& read) {
        if (::renameat2(dir, tmp.constData(), dir, targetName.constData(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) return false; // gone since the check: the caller says so
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                failErrno(errno, QStringLiteral("Cannot replace ") + target);
            if (::renameat(dir, tmp.constData(), dir, targetName.constData()) != 0)
                failErrno(errno, QStringLiteral("Cannot replace ") + target);
            return true;
        }
        struct stat back {};
        if (::fstatat(dir, tmp.constData(), &back, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(back.st_mode) &&
            back.st_dev == read.device && back.st_ino == read.inode) {
            ::unlinkat(dir, tmp.constData(), 0);
            return true;
        }
        if (::renameat2(dir, tmp.constData(), dir, targetName.constData(), RENAME_EXCHANGE) != 0)
            failErrno(errno, QStringLiteral("Cannot put back what was put in place of ") + target);
        // Only our own file is removed: whatever another account swapped in
        // meanwhile stays where it is.
        if (sameInode(fd, dir, tmp)) ::unlinkat(dir, tmp.constData(), 0);
        tmp.clear();
        return false;
    }
};

OutputFile::OutputFile(const QString& target, Durability durability)
    : OutputFile(FileAt(target), durability) {}

OutputFile::OutputFile(const FileAt& given, Durability durability) : d(std::make_unique<Impl>()) {
    d->target = given.path();
    d->durability = durability;
    const FileAt target = heldTarget(given);
    d->held = target.folder();
    d->dir = d->held->fd();
    d->folder = d->held->path();
    const QString baseName = target.name();
    d->targetName = target.encodedName();
    enterFolder(*d->held);
    struct stat old {};
    const bool existed = target.status(old) && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100 && d->fd < 0; ++attempt) {
        const QString part = namePartHook() ? namePartHook()() : randomNamePart(6);
        d->tmp = QFile::encodeName(QStringLiteral(".") + baseName + QStringLiteral(".mirl-") + part +
                                   QStringLiteral(".tmp"));
        // A new file only, never one that is there (nor a link planted
        // under the name); read back once it is in place (takeWritten).
        d->fd =
            ::openat(d->dir, d->tmp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (d->fd < 0) {
            if (errno != EEXIST) failErrno(errno, QStringLiteral("Cannot write in ") + d->folder);
            continue;
        }
        // Held from now on. A sweeper that took it first (between the create
        // and the lock) has removed it or is about to: another name.
        const ofd::Take took = ofd::tryLock(d->fd);
        if (took == ofd::Take::Taken ? !sameInode(d->fd, d->dir, d->tmp) : took == ofd::Take::Held) {
            ::close(d->fd);
            d->fd = -1;
        }
        // A file system without locks: the file is written unheld, and no
        // sweeper can take it either.
    }
    if (d->fd < 0) failErrno(EEXIST, QStringLiteral("Cannot write in ") + d->folder);
    if (existed) (void)::fchmod(d->fd, old.st_mode & 07777);
    // In the store or an archive the tree decides, not the file replaced.
    filemodes::fitNewFile(d->fd, d->target);
    d->buffer.reset(new char[size_t(kBufferSize)]);
}

OutputFile::~OutputFile() {
    d->discard();
    if (d->written >= 0) ::close(d->written);
}

int OutputFile::takeWritten() {
    const int fd = d->written;
    d->written = -1;
    return fd;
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

void OutputFile::truncate(qint64 at) {
    if (at < 0 || at > pos())
        throw MirlError(err::InvalidProcedureCall, kOutputFileSource,
                        QStringLiteral("Nothing was written there in ") + d->target);
    if (at >= d->flushedTo) {
        d->buffered = at - d->flushedTo;
        return;
    }
    d->buffered = 0;
    // Written with write(): the next one goes where the file now ends.
    if (::ftruncate(d->fd, off_t(at)) != 0 || ::lseek(d->fd, off_t(at), SEEK_SET) < 0) d->failWrite(errno);
    d->flushedTo = at;
    d->writebackFrom = std::min(d->writebackFrom, at);
}

void OutputFile::commit() {
    commitIf({});
}

bool OutputFile::commitIf(const std::function<bool()>& stillSo) {
    return commitWith(stillSo, nullptr);
}

bool OutputFile::commitReplacing(dev_t device, ino_t inode, const std::function<bool()>& stillSo) {
    const Replaced read{device, inode};
    return commitWith(stillSo, &read);
}

bool OutputFile::commitWith(const std::function<bool()>& stillSo, const Replaced* read) {
    if (d->committed || d->fd < 0)
        throw MirlError(err::InvalidProcedureCall, kOutputFileSource,
                        QStringLiteral("The file is already closed"));
    try {
        d->flush();
        if (d->durability == Durability::Synced && ::fdatasync(d->fd) != 0) d->failWrite(errno);
        if (beforeRenameHook()) beforeRenameHook()(d->folder + QLatin1Char('/') + QFile::decodeName(d->tmp));
        if ((stillSo && !stillSo()) || (read && !d->exchange(*read))) {
            d->discard();
            return false;
        }
        if (!read && ::renameat(d->dir, d->tmp.constData(), d->dir, d->targetName.constData()) != 0)
            failErrno(errno, QStringLiteral("Cannot replace ") + d->target);
    } catch (...) {
        d->discard();
        throw;
    }
    d->committed = true;
    // Let go only now: the lock on the temporary file lasts until its
    // rename. The file stays open, the one now in place, to be read back.
    ofd::unlock(d->fd);
    d->written = ::fcntl(d->fd, F_DUPFD_CLOEXEC, 0);
    // A close reports what a network file system could not write.
    const int closed = ::close(d->fd);
    d->fd = -1;
    if (closed != 0) d->failWrite(errno);
    if (d->durability == Durability::Synced) (void)::fsync(d->dir);
    return true;
}

int OutputFile::removeAbandoned(const HeldFolderPtr& folder) {
    return removeAbandonedIn(folder->fd(), folder->path());
}

int OutputFile::removeAbandonedOfEndedRuns() {
    static const QRegularExpression noteName(QLatin1Char('^') + kJournalPrefix +
                                             QStringLiteral("\\d+-[0-9a-z]{6}$"));
    QString root;
    try {
        root = folders::privateTemp();
    } catch (const MirlError& e) {
        qCWarning(lcOutput) << e.description();
        return 0;
    }
    int removed = 0;
    for (const QString& name : QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!noteName.match(name).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A run still going holds its note.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            ofd::tryLock(fd) != ofd::Take::Taken) {
            ::close(fd);
            continue;
        }
        QFile note;
        if (note.open(fd, QIODevice::ReadOnly)) {
            for (const QByteArray& line : note.readAll().split('\n')) {
                QString folder;
                const int dir = openNoted(line, folder);
                if (dir < 0) continue;
                removed += removeAbandonedIn(dir, folder);
                ::close(dir);
            }
            note.close();
        }
        ::unlink(path.constData());
        ::close(fd);
    }
    return removed;
}

void OutputFile::setBeforeRenameHook(std::function<void(const QString&)> hook) {
    beforeRenameHook() = std::move(hook);
}

void OutputFile::setNamePartHook(std::function<QString()> hook) {
    namePartHook() = std::move(hook);
}

QString randomNamePart(int length) {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(chars[QRandomGenerator::global()->bounded(36)]));
    return s;
}

} // namespace mirl::imaging
