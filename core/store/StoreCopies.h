#pragma once
// Copies of files that count only once they are whole: verified against
// their source, made exclusively, never over an existing file.

#include "platform/base/HeldFolder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace mirl::core {

// New files copied from others, made durable together: each copy goes to a
// hidden part file beside its target (made exclusively through the
// target's folder, held, as the copy's name is given and checked through
// it, never by a name looked up again); place() flushes the file system once
// (one wait for the disc rather than one per file), checks each copy
// against its source (a source gone meanwhile leaves its copy as written:
// it is all there is) and only then renames it to its final name, never
// replacing a file, and flushes the folders. So a target is a whole copy or
// absent, also after a crash or a power cut, and a batch costs two waits
// for the disc. Parts left by a failure or a crash are overwritten by the
// next copy to the same target; the destructor removes those of this batch.
class DurableCopies {
public:
    DurableCopies() = default;
    DurableCopies(const DurableCopies&) = delete;
    DurableCopies& operator=(const DurableCopies&) = delete;
    ~DurableCopies();

    // Copies the opened file `source` (from its start) to the part file of
    // `target`; place() checks the copy against that same descriptor, held
    // until then. Throws MirlError (58 when `target` exists, 75/76
    // otherwise).
    void add(const OpenedFilePtr& source, const QString& target);
    // The same for a target in a folder the caller holds.
    void add(const OpenedFilePtr& source, const FileAt& target);
    // An existing `target` (a whole copy made earlier) that place() flushes
    // with the others.
    void keep(const QString& target);
    void keep(const FileAt& target);
    // Throws MirlError; targets placed before a failure stay until undo().
    void place();
    // Removes the targets place() put in (their rows were not written).
    void undo();

    int count() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }

private:
    struct Entry {
        OpenedFilePtr source;
        FileAt target;    // in its folder, held
        FileAt part;      // null for a target kept as it is
        dev_t device = 0; // the copy as it was made
        ino_t inode = 0;
        bool placed = false; // renamed to its target by place()
    };
    // The target's folder, held once for all its copies.
    FileAt targetOf(const QString& target);
    QList<Entry> entries_;
    QHash<QString, HeldFolderPtr> folders_;
    qint64 bytes_ = 0;
};

// Copies the whole of the open file `in` (from its start; `source` names it
// in a failure) into the new file `target`, made exclusively through its
// folder (no link followed) for its owner alone, then given the permission
// bits `mode` and, in a shared tree, the tree's access, on its descriptor.
// Throws MirlError; a copy that fails part way is removed.
void copyOpenedFile(int in, const QString& source, const FileAt& target, mode_t mode = 0600);
void copyOpenedFile(int in, const QString& source, const QString& target);

// Whether the open file `a` and the plain file `b` in its held folder (a
// link there is not followed) hold the same bytes; the same for two open
// files.
bool sameFileContent(const OpenedFile& a, const FileAt& b);
bool sameFileContent(const OpenedFile& a, const OpenedFile& b);

// Copies the opened file `source` (from its start) into the reserved (empty)
// file open as `out` (`target` names it), flushed to disk, and checks the
// copy against that same descriptor. Throws MirlError.
void copyVerified(const OpenedFile& source, int out, const QString& target);

// Removes the name `file` while it leads to the file `device`/`inode`.
void removeIfStill(const FileAt& file, dev_t device, ino_t inode);

} // namespace mirl::core
