#include "platform/base/FileLock.h"

#include "platform/base/FileModes.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/OfdLock.h"
#include "platform/base/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mirl {
namespace {

const QString kFileLockSource = QStringLiteral("FileLock");
const QString kLockFile = QStringLiteral(".mirl-lock");
// How every refusal of a lock held elsewhere ends; nothing else does.
const QString kBusyTail =
    QStringLiteral(" is being saved elsewhere (at another station or in another window), so "
                   "it was left as it is. Please try again in a moment.");

struct Held {
    int fd = -1;
    Qt::HANDLE thread = nullptr;
    int depth = 0;
};

// The locks this process holds, by "<real folder>/<name>".
QMutex& registryMutex() {
    static QMutex m;
    return m;
}
QHash<QString, Held>& registry() {
    static QHash<QString, Held> r;
    return r;
}

int& limitMs() {
    static int ms = 3000;
    return ms;
}

bool& enabled() {
    static bool on = true;
    return on;
}

FileLock::Clock& clock() {
    static FileLock::Clock c;
    return c;
}

std::function<void(FileLock::Wait)>& waitHook() {
    static std::function<void(FileLock::Wait)> hook;
    return hook;
}

// Tells the hook that a wait began, and that it ended however it ends.
class Waiting {
public:
    Waiting() = default;
    ~Waiting() {
        if (begun_ && waitHook()) waitHook()(FileLock::Wait::Ends);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    void step() {
        if (!waitHook()) return;
        if (!begun_) waitHook()(FileLock::Wait::Begins);
        begun_ = true;
        waitHook()(FileLock::Wait::Goes);
    }

private:
    bool begun_ = false;
};

qint64 now() {
    if (clock().now) return clock().now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void pause(int ms) {
    if (clock().pause)
        clock().pause(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// What the account meant to do where a lock cannot be had: the refusal
// names it.
enum class Purpose { Save, Removal };

// A lock that cannot be had in this folder at all, said as what it is: no
// wait would change it.
[[noreturn]] void refuse(int e, const QString& folder, const QString& lockFile, Purpose purpose = Purpose::Save) {
    const bool save = purpose == Purpose::Save;
    if (e == EROFS)
        throw MirlError(err::PermissionDenied, kFileLockSource,
                        QStringLiteral("%1 is on a read-only file system: nothing can be %2 there.")
                            .arg(folder, save ? QStringLiteral("saved") : QStringLiteral("removed")));
    if (e == EACCES || e == EPERM)
        throw MirlError(err::PermissionDenied, kFileLockSource,
                        QStringLiteral("No permission to %1 %2: this account may not use the folder's lock "
                                       "file %3 (%4).")
                            .arg(save ? QStringLiteral("save in") : QStringLiteral("remove files from"),
                                 folder, lockFile, systemErrorText(e)));
    throwSystemError(
        e, kFileLockSource,
        (save ? QStringLiteral("Cannot lock in ") : QStringLiteral("Cannot remove files from ")) + folder);
}

// The byte of the lock file that stands for `name`: FNV-1a, kept below 2^31
// so that every lock manager takes the offset.
off_t byteOf(const QString& name) {
    quint32 h = 2166136261u;
    for (const char c : name.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return off_t(h & 0x7fffffffu);
}

// The lock file of a folder: the name in a held folder's descriptor.
struct LockFile {
    int dir = AT_FDCWD;
    QByteArray name;
    QString folder;     // for people
    HeldFolderPtr held; // kept open while it is used
    QString shown() const { return folder + QLatin1Char('/') + kLockFile; }
};

LockFile lockFileOf(const HeldFolderPtr& folder) {
    return {folder->fd(), QFile::encodeName(kLockFile), folder->path(), folder};
}

// A folder and a name, however they were reached: one lock of this process.
QString keyOf(dev_t device, ino_t inode, const QString& name) {
    return QStringLiteral("%1:%2/%3").arg(quint64(device)).arg(quint64(inode)).arg(name);
}

struct Target {
    QString key;
    LockFile lock;
    off_t byte = 0;
};

Target targetOf(const FileAt& file) {
    Target t;
    QString name = file.name();
    if (file.inHeldFolder()) {
        t.lock = lockFileOf(file.folder());
        t.key = keyOf(file.folder()->device(), file.folder()->inode(), name);
    } else {
        // A path refused where it was judged ("") or a relative one locks
        // nothing: it names no folder of ours.
        if (const QString why = filemodes::notFullPath(file.name()); !why.isEmpty())
            throw MirlError(err::PathNotFound, kFileLockSource, why);
        const QFileInfo fi(file.name());
        const QString folder = fi.absolutePath();
        const filemodes::HeldPath reached = filemodes::heldFolder(folder, false);
        const HeldFolderPtr& held = reached.folder;
        // A link on the way is said as such, not as a missing folder.
        if (!held)
            throw MirlError(err::PathNotFound, kFileLockSource,
                            reached.error == ELOOP || reached.error == ESTALE
                                ? reached.refusal
                                : QStringLiteral("Path not found: ") + folder);
        name = fi.fileName();
        t.lock = lockFileOf(held);
        t.key = keyOf(held->device(), held->inode(), name);
    }
    t.byte = byteOf(name);
    return t;
}

// Opens the folder's lock file, made when missing. Whoever may write in the
// folder may lock in it: the file takes the folder's write bits and group.
int openLockFile(const LockFile& lock, Purpose purpose = Purpose::Save) {
    for (;;) {
        int fd = ::openat(lock.dir, lock.name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) return fd;
        if (errno != ENOENT) refuse(errno, lock.folder, lock.shown(), purpose);
        fd = ::openat(lock.dir, lock.name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            refuse(errno, lock.folder, lock.shown(), purpose);
        }
        // In a tree a site shares, as everything made there.
        if (filemodes::fitNewFile(fd, lock.shown())) return fd;
        struct stat dir {}, own {};
        const bool dirKnown = lock.held ? ::fstat(lock.held->fd(), &dir) == 0
                                        : ::stat(QFile::encodeName(lock.folder).constData(), &dir) == 0;
        if (dirKnown && ::fstat(fd, &own) == 0) {
            (void)::fchmod(fd, (0444 | (dir.st_mode & 0222)) & 0666);
            if (own.st_gid != dir.st_gid) (void)::fchown(fd, uid_t(-1), dir.st_gid);
        }
        return fd;
    }
}

// Whether the lock file open as `fd` is still the folder's.
bool stillTheFolders(int fd, const LockFile& lock) {
    struct stat mine {}, there {};
    return ::fstat(fd, &mine) == 0 && ::fstatat(lock.dir, lock.name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

enum class Attempt { Taken, Held };

// One try at the byte; the descriptor is kept only when taken.
Attempt attempt(const Target& t, int& fdOut) {
    for (;;) {
        const int fd = openLockFile(t.lock);
        const ofd::Take took = ofd::tryLock(fd, t.byte, 1);
        if (took != ofd::Take::Taken) {
            const int e = errno;
            ::close(fd);
            if (took == ofd::Take::Held) return Attempt::Held;
            refuse(e, t.lock.folder, t.lock.shown());
        }
        // The lock file we locked must still be the folder's.
        if (stillTheFolders(fd, t.lock)) {
            fdOut = fd;
            return Attempt::Taken;
        }
        ::close(fd);
    }
}

void enter(const Target& t, int fd) {
    QMutexLocker lock(&registryMutex());
    registry().insert(t.key, Held{fd, QThread::currentThreadId(), 1});
}

} // namespace

FileLock::FileLock(const QString& file) {
    *this = take(FileAt(file), Mode::Wait);
}

FileLock::FileLock(const FileAt& file) {
    *this = take(file, Mode::Wait);
}

FileLock FileLock::unlessHeld(const QString& file) {
    return unlessHeld(FileAt(file));
}

FileLock FileLock::unlessHeld(const FileAt& file) {
    return take(file, Mode::NoWait);
}

FileLock FileLock::tryLock(const QString& file) {
    return tryLock(FileAt(file));
}

FileLock FileLock::tryLock(const FileAt& file) {
    try {
        return take(file, Mode::Sweep);
    } catch (const MirlError&) {
        return {};
    }
}

FileLock FileLock::take(const FileAt& file, Mode mode) {
    FileLock lock;
    if (!enabled()) return lock;
    const Target t = targetOf(file);
    {
        QMutexLocker guard(&registryMutex());
        const auto it = registry().find(t.key);
        if (it != registry().end()) {
            if (mode == Mode::Sweep) return lock;
            if (it->thread == QThread::currentThreadId()) {
                ++it->depth;
                lock.key_ = t.key;
                return lock;
            }
        }
    }
    const qint64 start = now();
    int wait = 2;
    Waiting waiting;
    for (;;) {
        int fd = -1;
        if (attempt(t, fd) == Attempt::Taken) {
            enter(t, fd);
            lock.key_ = t.key;
            return lock;
        }
        if (mode != Mode::Wait) return lock;
        const qint64 elapsed = now() - start;
        if (elapsed >= limitMs()) throw busy(file.path());
        waiting.step();
        pause(int(std::min<qint64>(wait, limitMs() - elapsed)));
        wait = std::min(wait * 2, 50);
    }
}

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept : key_(std::move(other.key_)) {
    other.key_.clear();
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::move(other.key_);
        other.key_.clear();
    }
    return *this;
}

void FileLock::release() {
    if (key_.isEmpty()) return;
    QMutexLocker lock(&registryMutex());
    const auto it = registry().find(key_);
    key_.clear();
    if (it == registry().end() || --it->depth > 0) return;
    ::close(it->fd); // lets go of the lock
    registry().erase(it);
}

bool FileLock::isBusy(const MirlError& e) {
    return e.number() == err::PermissionDenied && e.source() == kFileLockSource &&
           e.description().endsWith(kBusyTail);
}

MirlError FileLock::busy(const QString& file) {
    return MirlError(err::PermissionDenied, kFileLockSource, file + kBusyTail);
}

QString FileLock::lockFileName() {
    return kLockFile;
}

namespace {

// requireRemovable for the folder of `lock`; `mayWrite` gives 0 when this
// account may write in it, else the errno that says why not.
void requireRemovableAt(const LockFile& lock, const std::function<int()>& mayWrite) {
    const int fd = openLockFile(lock, Purpose::Removal);
    // Taken or held elsewhere, the locks of this folder work for us.
    const ofd::Take took = ofd::tryLock(fd, byteOf(kLockFile), 1);
    const int e = errno;
    ::close(fd);
    if (took == ofd::Take::Failed) refuse(e, lock.folder, lock.shown(), Purpose::Removal);
    // The lock file may be ours to use while the folder is not ours to change.
    if (const int denied = mayWrite(); denied != 0) {
        if (denied == EROFS) refuse(denied, lock.folder, lock.shown(), Purpose::Removal);
        if (denied != EACCES && denied != EPERM)
            throwSystemError(denied, kFileLockSource,
                             QStringLiteral("Cannot remove files from ") + lock.folder);
        throw MirlError(
            err::PermissionDenied, kFileLockSource,
            QStringLiteral("No permission to remove files from %1: this account may not write in the "
                           "folder (%2).")
                .arg(lock.folder, systemErrorText(denied)));
    }
}

bool removeLockFileAt(const LockFile& lock) {
    const int fd = ::openat(lock.dir, lock.name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;
    // Every byte, so only while nobody holds one; unlinked while held, so a
    // taker that opened it meanwhile cannot lock it and opens the path again.
    const bool whole = ofd::tryLock(fd) == ofd::Take::Taken;
    const bool removed = whole && stillTheFolders(fd, lock) && ::unlinkat(lock.dir, lock.name.constData(), 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

void FileLock::requireRemovable(const QString& tree, const QString& folder, const QStringList& names,
                                bool linkRefuses) {
    if (!enabled()) return;
    // Reached as the removal reaches it, from the tree's root without
    // following a link: its lock file is made in that folder or nowhere.
    const filemodes::HeldPath reached = filemodes::heldFolder(folder, false, tree);
    if (!reached.ok()) {
        if (linkRefuses && (reached.error == ELOOP || reached.error == ESTALE))
            throw MirlError(
                err::PermissionDenied, kFileLockSource,
                QStringLiteral("No files can be removed from %1: %2").arg(folder, reached.refusal));
        return; // not there, or the removal's own walk refuses it
    }
    const HeldFolderPtr& held = reached.folder;
    requireRemovable(held);
    // The sticky bit: write permission alone lets an account remove only
    // its own files there, as in a shared folder made with mode 3775.
    struct stat dir {};
    const uid_t me = ::geteuid();
    if (names.isEmpty() || me == 0 || ::fstat(held->fd(), &dir) != 0 || !(dir.st_mode & S_ISVTX) ||
        dir.st_uid == me)
        return;
    for (const QString& name : names) {
        struct stat file {};
        if (::fstatat(held->fd(), QFile::encodeName(name).constData(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
            file.st_uid == me)
            continue;
        throw MirlError(
            err::PermissionDenied, kFileLockSource,
            QStringLiteral("No permission to remove files from %1: in this folder only a file's owner "
                           "may remove it, and %2 belongs to another account.")
                .arg(held->path(), name));
    }
}

void FileLock::requireRemovable(const HeldFolderPtr& folder) {
    if (!enabled()) return;
    requireRemovableAt(lockFileOf(folder),
                       [&] { return ::faccessat(folder->fd(), ".", W_OK | X_OK, 0) == 0 ? 0 : errno; });
}

bool FileLock::removeLockFile(const HeldFolderPtr& folder) {
    return removeLockFileAt(lockFileOf(folder));
}

int FileLock::waitLimit() {
    return limitMs();
}

void FileLock::setWaitLimit(int ms) {
    limitMs() = std::max(0, ms);
}

void FileLock::setEnabled(bool on) {
    enabled() = on;
}

void FileLock::setClock(Clock c) {
    clock() = std::move(c);
}

void FileLock::setWaitHook(std::function<void(Wait)> hook) {
    waitHook() = std::move(hook);
}

} // namespace mirl
