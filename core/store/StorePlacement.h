#pragma once
// How a file gets into the image store for a row that is not committed yet:
// reserved under a free name, copied or moved in, and kept once the row is.

#include "platform/base/FileLock.h"
#include "platform/base/HeldFolder.h"

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

#include <functional>

namespace mirl::core {

enum class Placement {
    Copy, // the source stays where it is
    Move, // the source is gone once placed: for files of our own (temporary files)
};

// A file put into the store for a row that is not committed yet. Until
// keep() (called once the row naming it is committed) the file's lock is
// held and a marker "<store root>/.placing/<8 hex>.<name>" names it; a
// placement dropped without keep() removes its file. A program killed in
// between leaves the marker, and removeAbandonedPlacements() later removes
// the file unless a row names it.
class PlacedFile {
public:
    PlacedFile() = default;
    ~PlacedFile(); // not kept: the file goes
    PlacedFile(PlacedFile&& other) noexcept;
    PlacedFile& operator=(PlacedFile&& other) noexcept;
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;

    bool isNull() const { return imagePath_.isEmpty(); }
    // The path to write into tblDocPath.ImagePath ("<8 hex>/<name>").
    const QString& imagePath() const { return imagePath_; }
    // The file itself.
    const QString& path() const { return path_; }
    // The file in its store folder, held: what is read or stamped of it
    // goes through that folder, never through its path looked up again.
    const FileAt& at() const { return file_; }
    // The row naming the file is committed: the file stays.
    void keep();
    // The row will not be written: the file goes now.
    void discard();

private:
    friend struct Placing;
    QString imagePath_;
    QString path_;
    FileAt file_;      // in its store folder, held
    dev_t device_ = 0; // the file placed there
    ino_t inode_ = 0;
    FileAt marker_; // in the markers folder, held
    QString tree_;  // the store's root, whose markers folder that is
    FileLock lock_;
};

// A file of this account's (one the user picked in a dialog, or one the
// program wrote: a scan, a download, a merged file) opened once, for a
// placement to read; a stored file is opened by the resolver instead
// (resolveDocumentFile, openStoredFile). Throws MirlError 53 when it cannot
// be opened, 75 when it is no plain file.
OpenedFilePtr openOwnFile(const QString& path);

// Puts the opened file `source` into folder `mainID`'s store directory (made
// when missing) under `preferredName` (the source's own name when empty) or,
// when a file of that name is there already, under a fresh name
// "<base>_<n>.<ext>". The name is reserved by creating the file exclusively,
// so an existing file is never replaced, also when another station places a
// file of that name at the same moment. The copy is read from `source`'s
// descriptor and verified against it before it counts; a move renames the
// source's name only while it still leads to that file, else copies.
// Throws MirlError (75 copy failed, 76 no store root); on failure nothing is
// left in the store and a moved source is still there.
PlacedFile placeInStore(const QString& storeRoot, const OpenedFile& source, qint32 mainID,
                        const QString& preferredName = {}, Placement how = Placement::Copy);

// The same under a fresh name "<prefix><unique>.<extension>", the way the
// imports and scans name their files.
PlacedFile placeInStoreUnique(const QString& storeRoot, const OpenedFile& source, qint32 mainID,
                              const QString& prefix, const QString& extension,
                              Placement how = Placement::Copy);

// The same under a fresh name that `candidate` makes, asked again while the
// name it made is taken.
PlacedFile placeInStoreNamed(const QString& storeRoot, const OpenedFile& source, qint32 mainID,
                             const std::function<QString()>& candidate, Placement how = Placement::Copy);

} // namespace mirl::core
