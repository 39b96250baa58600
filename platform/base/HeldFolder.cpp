/*
 * Opens files through a held folder's descriptor, so that a path changed between uses cannot send
 * them elsewhere. Descriptor records the device and inode once, when it takes over its descriptor.
 * HeldFolder::isNamed and OpenedFile::stillNamed compare a fresh status, taken without following
 * links, against that record. FileAt::open uses openat with O_NOFOLLOW and O_NONBLOCK, then runs
 * heldFileCheck on the opened descriptor. OpenedFile::open builds on FileAt::open, and
 * heldFileRefusal turns the errno left behind into a sentence. A FileAt without a folder falls
 * back to a plain open or stat of its path.
 */
#include "platform/base/HeldFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mirl {

// When fd is negative or fstat fails, device and inode stay 0, so is() then matches only a status
// whose device and inode are both 0.
Descriptor::Descriptor(int fd) : fd_(fd) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<const HeldFolder> HeldFolder::adopt(int fd, const QString& path) {
    return std::shared_ptr<const HeldFolder>(new HeldFolder(fd, path));
}

bool HeldFolder::isNamed(const HeldFolder& parent, const QString& name) const {
    struct stat st {};
    return ::fstatat(parent.fd(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode) && is(st);
}

int heldFileCheck(const struct stat& st, const HeldFolder& folder) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // A second name may lie anywhere, made by anyone: the file is not the
    // folder's alone.
    if (st.st_nlink != 1) return EMLINK;
    // A file on another device than its folder, such as a mount inside it, is refused with EXDEV.
    if (st.st_dev != folder.device()) return EXDEV;
    return 0;
}

QString heldFileRefusal(int error, const QString& path) {
    switch (error) {
    case ELOOP:
        return QStringLiteral("%1 is a symbolic link, which is not followed.").arg(path);
    case EMLINK:
        return QStringLiteral("%1 has other names besides this one (a hard link), so it is not used.").arg(path);
    case EISDIR:
    case EINVAL:
        return QStringLiteral("%1 is not a plain file.").arg(path);
    case EXDEV:
        return QStringLiteral("%1 lies on another file system than its folder, so it is not used.").arg(path);
    default:
        return {};
    }
}

FileAt::FileAt(const QString& path) : name_(path) {}

FileAt::FileAt(HeldFolderPtr folder, const QString& name) : folder_(std::move(folder)), name_(name) {}

QString FileAt::path() const {
    if (!folder_) return name_;
    const QString& f = folder_->path();
    // The separator is added only when missing: folder "/" with name "a" gives "/a", not "//a".
    return f.endsWith(QLatin1Char('/')) ? f + name_ : f + QLatin1Char('/') + name_;
}

int FileAt::dirFd() const {
    return folder_ ? folder_->fd() : AT_FDCWD;
}

QByteArray FileAt::encodedName() const {
    return QFile::encodeName(name_);
}

FileAt FileAt::sibling(const QString& name) const {
    if (folder_) return FileAt(folder_, name);
    const int cut = name_.lastIndexOf(QLatin1Char('/'));
    // For a bare path, the new name replaces what follows the last '/': "d/x.txt" with "y" gives
    // "d/y", and a path without '/' is replaced whole.
    return FileAt(cut < 0 ? name : name_.left(cut + 1) + name);
}

bool FileAt::operator==(const FileAt& other) const {
    return folder_ == other.folder_ && name_ == other.name_;
}

int FileAt::open(int flags) const {
    if (!folder_) return ::open(encodedName().constData(), flags | O_CLOEXEC);
    // Not blocking either: a pipe put in the file's place would hold the
    // open for ever.
    const int fd = ::openat(folder_->fd(), encodedName().constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The reason is kept before close, which may change errno, and is set as errno afterwards so
    // the caller sees why.
    const int why = ::fstat(fd, &st) != 0 ? errno : heldFileCheck(st, *folder_);
    if (why != 0) {
        ::close(fd);
        errno = why;
        return -1;
    }
    // Read as any file is read from here on.
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool FileAt::status(struct stat& st) const {
    if (!folder_) return ::stat(encodedName().constData(), &st) == 0;
    return ::fstatat(folder_->fd(), encodedName().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FileAt::present() const {
    struct stat st {};
    // A null FileAt (empty name) is never present, and no system call is made for it.
    return !isNull() && status(st);
}

std::shared_ptr<const OpenedFile> OpenedFile::open(const FileAt& file) {
    const int fd = file.open(O_RDONLY);
    if (fd < 0) return {};
    return std::shared_ptr<const OpenedFile>(new OpenedFile(fd, file));
}

bool OpenedFile::stillNamed() const {
    struct stat st {};
    // In a held folder the status does not follow a link, so a link or another file put in its
    // place fails the S_ISREG or inode check.
    return at_.status(st) && S_ISREG(st.st_mode) && is(st);
}

} // namespace mirl
