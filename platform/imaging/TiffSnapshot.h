#pragma once
// A page file as someone read it: its path and its pages as they were then,
// held open, so that a later save can tell which of those pages the file
// still holds (by their content) and apply only its own edits. Cheap to
// copy; the held file is let go with the last copy.

#include "platform/base/HeldFolder.h"

#include <QString>

#include <memory>

namespace mirl::imaging {

namespace detail {
struct Base;
}

class TiffSnapshot {
public:
    TiffSnapshot();
    ~TiffSnapshot();
    TiffSnapshot(const TiffSnapshot&);
    TiffSnapshot& operator=(const TiffSnapshot&);

    bool isNull() const;
    QString path() const;
    // The file as it was named when read (a path, or a name in a held folder).
    FileAt at() const;
    int pageCount() const;
    // The descriptor the file was read from (-1 when null): another view of
    // the same file reads from it (dup'd) rather than opening its name.
    int fd() const;
    // Whether `file` is the file that was read: the same device and inode.
    bool isFile(const Descriptor& file) const;
    // True when the file at path() is no longer the one that was read: saved
    // again, replaced or removed.
    bool changedOnDisk() const;
    // Where page `page` of the file as read is in `now` (the file read again
    // later): its number there, found by its content (`same` set), or, when
    // it was changed in place, the page in its place among the unchanged
    // pages around it; 0 when it is gone.
    int pageIn(const TiffSnapshot& now, int page, bool* same = nullptr) const;
    // Writes the file as it was read into `target`, replacing it whole.
    void copyTo(const QString& target) const;

private:
    friend class TiffFile;
    std::shared_ptr<detail::Base> d;
};

} // namespace mirl::imaging
