#pragma once
// A file written front to back through a hidden temporary file in the
// target's folder, which replaces the target only when it is complete: a
// write that stops halfway (an error, a killed process) leaves the old file
// whole. Writes, and data taken from other files, are gathered into large
// writes.
//
// The target's folder is opened once, and the temporary file
// (".<name>.mirl-<6 letters>.tmp") is made exclusively, swept beside and
// renamed only through that descriptor, whatever the folder's path leads to
// meanwhile. It is locked by its writer until it is renamed or removed, so
// one that a killed writer left is told from one being written, on any host
// of a shared store: every write into a folder removes what dead writers
// left there, and the program's start removes what its own killed runs left
// in the folders they wrote in (each noted with its device and inode, and
// swept only while its path still leads to that very folder).
//
// Failures throw MirlError (75, or 70 / 76 / 58 by the system's reason).

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

namespace mirl {
class FileAt;
class HeldFolder;
} // namespace mirl

namespace mirl::imaging {

class OutputFile {
public:
    enum class Durability {
        Synced,  // on disk before it replaces the target (stored documents)
        Replaced // only replaced atomically (files made to be sent at once)
    };
    explicit OutputFile(const QString& target, Durability durability = Durability::Synced);
    // A target in a held folder (platform/base/HeldFolder.h): the temporary
    // file is made, and renamed over the target, through the folder's
    // descriptor, so both stay in the folder that was opened.
    explicit OutputFile(const FileAt& target, Durability durability = Durability::Synced);
    ~OutputFile(); // discards the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    QString target() const;
    qint64 pos() const;

    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Pads with zero bytes to an even position.
    void alignToWord();
    // `size` bytes of the open file `fd` from `offset`.
    void copyFrom(int fd, qint64 offset, qint64 size);
    // Overwrites bytes written earlier.
    void patch(qint64 at, const char* data, qint64 size);
    // Drops what was written from `at` on (a part given up halfway).
    void truncate(qint64 at);

    // Completes the file and puts it in place of the target.
    void commit();
    // The same when `stillSo` (asked once the file is on disk, right before
    // the rename) says yes; else the temporary file goes and false is
    // returned: for a writer that checks the target under its lock.
    bool commitIf(const std::function<bool()>& stillSo);
    // The same, and the file takes the target's place only while the target
    // is the file `device`/`inode`, the one its writer read and checked: a
    // file put under the name since (a link, another file) is never
    // replaced, and false is returned. The two names are exchanged in one
    // step and checked after; a file system that cannot exchange names gets
    // commitIf's rename.
    bool commitReplacing(dev_t device, ino_t inode, const std::function<bool()>& stillSo);
    // After a commit: the file now in place, open for reading (the caller
    // closes it), so what was written is read back without looking its
    // name up again; -1 before a commit or once taken.
    int takeWritten();

    // Removes the temporary files in `folder` whose writer is gone (nobody
    // holds them); never one being written. Returns how many went.
    static int removeAbandoned(const std::shared_ptr<const HeldFolder>& folder);
    // The same in every folder that ended runs of this user on this host
    // wrote in (each run notes them in the private temporary folder). For
    // the program's start.
    static int removeAbandonedOfEndedRuns();

    // Called after the temporary file is complete and before it replaces the
    // target (tests stop a write there).
    static void setBeforeRenameHook(std::function<void(const QString& tempPath)> hook);
    // Gives the 6 letters of each temporary file's name in place of random
    // ones (tests plant something under the name first); empty: random.
    static void setNamePartHook(std::function<QString()> hook);

private:
    struct Replaced {
        dev_t device;
        ino_t inode;
    };
    bool commitWith(const std::function<bool()>& stillSo, const Replaced* read);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// `length` random characters of 0-9 and a-z, for the names of new files.
QString randomNamePart(int length);

} // namespace mirl::imaging
