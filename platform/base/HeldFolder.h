#pragma once
// A folder held open by its descriptor, and the files named in it.
//
// A folder's path is looked up again at every use, and whoever may write in
// a folder on the way can make it lead elsewhere between two uses (a folder
// swapped for a symbolic link). A held folder is the one that was opened:
// every name in it is used through its descriptor (openat, renameat,
// unlinkat), whatever its path leads to meanwhile.
//
// A file of a held folder counts only as a plain file with that one name: a
// symbolic link there is never followed, and a file with other names as well
// (a hard link, which anyone may make to a file they cannot read where the
// system allows it) is never used. FileAt without a folder is a path as
// given, used as the system resolves it, as every path was before.

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

namespace mirl {

// An open descriptor and the file it is (device and inode, from fstat when
// it was taken over), closed with its holder.
class Descriptor {
public:
    explicit Descriptor(int fd);
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int fd() const { return fd_; }
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    // Whether `st` is the status of this very file.
    bool is(const struct stat& st) const { return st.st_dev == device_ && st.st_ino == inode_; }

private:
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

class HeldFolder : public Descriptor {
public:
    // Takes over `fd`, an open folder (closed with the last holder); `path`
    // is how it is named to people and in the log.
    static std::shared_ptr<const HeldFolder> adopt(int fd, const QString& path);

    const QString& path() const { return path_; }
    // Whether the entry `name` in `parent` is this folder (not a link, not
    // another folder put in its place).
    bool isNamed(const HeldFolder& parent, const QString& name) const;

private:
    HeldFolder(int fd, const QString& path) : Descriptor(fd), path_(path) {}
    QString path_;
};

using HeldFolderPtr = std::shared_ptr<const HeldFolder>;

// What a file of a held folder is checked for once it is open (fstat on the
// descriptor): 0 when it counts, else the errno that tells why (ELOOP never
// comes from here: O_NOFOLLOW gives it at the open).
int heldFileCheck(const struct stat& st, const HeldFolder& folder);

// Why a file of a held folder is not used, for the errno an open of it set
// (ELOOP: a link; EMLINK: other names as well; EINVAL: not a plain file);
// "" for any other errno.
QString heldFileRefusal(int error, const QString& path);

class FileAt {
public:
    FileAt() = default;
    // The path as given.
    explicit FileAt(const QString& path);
    // `name` (a bare name) directly in `folder`.
    FileAt(HeldFolderPtr folder, const QString& name);

    bool isNull() const { return name_.isEmpty(); }
    bool inHeldFolder() const { return folder_ != nullptr; }
    const HeldFolderPtr& folder() const { return folder_; }
    // The bare name in the held folder; the path as given otherwise.
    const QString& name() const { return name_; }
    // For people and the log: the held folder's path and the name.
    QString path() const;
    // What the *at() calls take: the folder's descriptor (AT_FDCWD for a
    // path) and the encoded name.
    int dirFd() const;
    QByteArray encodedName() const;

    // Another name in the same folder (a path beside this one).
    FileAt sibling(const QString& name) const;
    // The same name in the same held folder, or the same path.
    bool operator==(const FileAt& other) const;

    // Opens the file with `flags` (O_CLOEXEC added): in a held folder without
    // following a link, and only when it is a plain file with one name.
    // Returns the descriptor, or -1 with errno set (heldFileRefusal).
    int open(int flags) const;
    // Its status: in a held folder without following a link. False (errno
    // set) when it cannot be had.
    bool status(struct stat& st) const;
    // Whether something is there under its name (in a held folder a link
    // counts: it is there, only never followed).
    bool present() const;

private:
    HeldFolderPtr folder_;
    QString name_;
};

// A file of a held folder opened once and checked (FileAt::open): what is
// read of it is read from this descriptor, so it is the file that was
// checked, whatever its name leads to later.
class OpenedFile : public Descriptor {
public:
    // Opens `file` for reading; null, with errno set, when it cannot be
    // (heldFileRefusal says why where it is refused).
    static std::shared_ptr<const OpenedFile> open(const FileAt& file);

    const FileAt& at() const { return at_; }
    // Whether its name in its folder still leads to this very file.
    bool stillNamed() const;

private:
    OpenedFile(int fd, const FileAt& at) : Descriptor(fd), at_(at) {}
    FileAt at_;
};

using OpenedFilePtr = std::shared_ptr<const OpenedFile>;

} // namespace mirl
