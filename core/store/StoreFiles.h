#pragma once
// Where document files live, how a file gets into the image store and how a
// row's file is found again.
//
// Three trees hold files that rows name:
//   store:       <store root>/<8 upper-case hex digits of MainID>/<name>; the
//                row keeps "<8 hex>/<name>" in tblDocPath.ImagePath;
//   archive:     <ArchPath>/Images/<ImagePath> once a document is archived,
//                counted only when ArchPath lies in an archive root the site
//                recorded that the installation allows (ArchiveRoots.h);
//   batch area:  <job folder>/Images/<8 hex digits of BatchID>/<name>.
// Stored paths use "/"; readers also accept "\". A file a row names is only
// ever read or deleted when it lies inside the tree it belongs to.

#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::core {

class Link;

// The file a stored path names below `tree` ("\" read as "/"); "" (and a
// log line) when it would leave the tree: an absolute path, ".." above the
// tree, or a link inside it that leads out.
QString confinedPath(const QString& tree, const QString& stored);
// confinedPath for many paths of one tree, each folder's real place looked
// up once.
class ConfinedPaths {
public:
    explicit ConfinedPaths(const QString& tree) : tree_(tree) {}
    QString operator()(const QString& stored);

private:
    QString tree_;
    QHash<QString, QString> known_; // folder -> where it really is
};
// The file a stored ImagePath names below `storeRoot`, confined to it.
QString storeFilePath(const QString& storeRoot, const QString& imagePath);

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

// Puts `source` into folder `mainID`'s store directory (made when missing)
// under `preferredName` (the source's own name when empty) or, when a file of
// that name is there already, under a fresh name "<base>_<n>.<ext>". The name
// is reserved by creating the file exclusively, so an existing file is never
// replaced, also when another station places a file of that name at the
// same moment. The copy is verified against the source before it counts.
// Throws MirlError (53 missing source, 75 copy failed, 76 no store root);
// on failure nothing is left in the store and a moved source is still there.
PlacedFile placeInStore(const QString& storeRoot, const QString& source, qint32 mainID,
                        const QString& preferredName = {}, Placement how = Placement::Copy);

// The same under a fresh name "<prefix><unique>.<extension>", the way the
// imports and scans name their files.
PlacedFile placeInStoreUnique(const QString& storeRoot, const QString& source, qint32 mainID,
                              const QString& prefix, const QString& extension, Placement how = Placement::Copy);

// Files placed for rows that were never committed (their program was killed
// before keep()) and files whose rows a removal deleted (RemovedFiles),
// in the store and in the recorded archive roots that count: each goes
// unless a row names it, and its marker goes; a folder left with nothing but
// its lock file goes with it. A file whose program still runs holds its lock
// and is left alone, and so is a marker whose removal still runs (its lock
// held: that removal may yet commit). Returns how many files went. For the start after a
// log-in.
int removeAbandonedPlacements(db::Connection& conn, const QString& storeRoot);

// A document's file as its tblDocPath row names it.
struct StoredFileRow {
    QString imagePath;     // relative to the store root
    QString archPath;      // the archive root the file went to; "" when never archived
    bool archived = false; // ArchDate is set
};
// ImagePath, ArchPath and ArchDate of the recordset's current row.
StoredFileRow storedFileRow(const db::Recordset& rs);
// The first tblDocPath row of document `docID`; nullopt when it has none.
std::optional<StoredFileRow> firstFileRow(db::Connection& conn, qint32 docID);
// The file rows of document `docID`, by DocPathID.
db::Recordset documentFileRows(db::Connection& conn, qint32 docID);

// The trees a row's file may be in: the image store and the recorded archive
// roots that count (trustedArchiveRoots).
struct FileTrees {
    QString store;
    QStringList archiveRoots;
};
// The session's store and the recorded roots of its database that count
// (none when they cannot be read).
FileTrees fileTrees(Link& link);

// The archive trees of a row: <archPath>/Images and <archPath>/images (as
// archives written elsewhere spell it), each when it lies in a recorded
// root; none (and a log line) when `archPath` lies in none.
QStringList archiveTreesOf(const QStringList& roots, const QString& archPath);

// Where a row's file is: the live file when it exists, else the archived
// copy when the row is archived and the copy exists, else missing. Both are
// looked for only inside their trees (confinedPath), the archived copy only
// below a recorded archive root: a stored path that leaves them leaves
// `live` or `archived` empty and counts as missing.
struct DocumentFile {
    enum class Where { Live, Archived, Missing };
    Where where = Where::Missing;
    QString path;     // the file to use; "" when missing
    QString live;     // where the live file is looked for ("" without ImagePath)
    QString archived; // where the archived copy is looked for ("" for a row not archived)
};
DocumentFile resolveDocumentFile(const FileTrees& trees, const StoredFileRow& row);

// `path` (absolute, or relative to `tree`), with links and ".." resolved,
// when it lies strictly inside `tree`; "" otherwise, or when `tree` is empty
// or not absolute.
QString insideTree(const QString& tree, const QString& path);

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

    // Copies `source` to the part file of `target`. Throws MirlError (58
    // when `target` exists, 53/75/76 otherwise).
    void add(const QString& source, const QString& target);
    // An existing `target` (a whole copy made earlier) that place() flushes
    // with the others.
    void keep(const QString& target);
    // Throws MirlError; targets placed before a failure stay until undo().
    void place();
    // Removes the targets place() put in (their rows were not written).
    void undo();

    int count() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }

private:
    struct Entry {
        QString source;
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

// Whether two files exist and hold the same bytes.
bool sameFileContent(const QString& a, const QString& b);

// What deleting a file does when its lock stays held past the wait
// (WalkedFolder.h): Keep, the file stays (and a log line says so); Remove,
// for a file no row names any more, it goes all the same
// (WalkedFolder::removeUnnamed).
using WhenHeld = HeldLock;

// Deletes the file `path` names when it lies inside `tree` (read-only files
// too), holding its lock, through the folder walked from the tree's root
// (no link below the root followed, nor deleted). A file that is missing, outside, being saved
// elsewhere (WhenHeld::Keep), or that the system will not let go is left
// (and logged). True when it was deleted.
bool removeInsideTree(const QString& tree, const QString& path, WhenHeld held = WhenHeld::Keep);
// The same for many files (their folders resolved once); how many went.
int removeInsideTree(const QString& tree, const QStringList& paths, WhenHeld held = WhenHeld::Keep);

// Deletes a folder the layout derives (a store directory), never one a row
// names, when nothing but its lock file is left in it: temporary files of
// writers that are gone go first; the lock file goes only while nobody
// holds a lock in it, else the folder stays (FileLock::removeLockFile). A
// folder that is a link is never followed. Failures are logged, never thrown.
// removeEmptyFolder: true when the folder is gone (or never was).
bool removeEmptyFolder(const QString& path);

// A file that a deleted tblDocPath row named, with the tree it must lie in.
struct NamedFile {
    QString tree;
    QString path;      // relative to the tree
    QString imagePath; // the row's ImagePath as stored
    bool inStore = false; // the tree is the image store (else an archive tree)
};
// The files of rows a removal deletes, recorded before the commit that lets
// them go and deleted after it. Each file is recorded as a marker
// "<8 hex>.<name>" in the markers folder of its tree ("<tree>/.placing"),
// where the sweep after any station's log-in (removeAbandonedPlacements)
// deletes it unless a row names it by then: so a program that ends after
// its commit leaves no file for ever, also one a save put back meanwhile.
// Each marker's lock (FileLock of "<tree>/.placing/<marker>") is held from
// before the marker is written until its file is deleted, and the sweep
// leaves a marker whose lock it cannot take: while the removal's
// transaction is open its rows still name the files, and a sweep that
// dropped the marker then would leave them for ever once it commits.
// A removal ended by the system lets its locks go with it.
class RemovedFiles {
public:
    RemovedFiles() = default;
    ~RemovedFiles(); // neither removed nor kept: as abandon()
    RemovedFiles(RemovedFiles&& other) noexcept;
    RemovedFiles& operator=(RemovedFiles&& other) noexcept;
    RemovedFiles(const RemovedFiles&) = delete;
    RemovedFiles& operator=(const RemovedFiles&) = delete;

    // Before the commit: refuses (throws MirlError 70, naming the folder and
    // why) when this account could not delete one of `files`
    // (FileLock::requireRemovable, the file's owner asked in a sticky
    // folder), with no marker written; else records each.
    void add(const QList<NamedFile>& files);
    // Takes over `other`'s files and markers.
    void add(RemovedFiles&& other);
    // The commit did not happen: the markers written here go.
    void abandon();
    // After the commit: as removeFilesOfRows, the markers' locks then let go.
    void remove(db::Connection& conn);

    const QList<NamedFile>& files() const { return files_; }
    bool isEmpty() const { return files_.isEmpty(); }

private:
    void release();
    QList<NamedFile> files_;
    QList<FileAt> made_;          // the markers written here, in their held folders
    std::vector<FileLock> locks_; // of every marker, written here or not
};

// Inside the caller's transaction (throws MirlError when none is open):
// deletes the tblDocPath rows that `where` selects ("DocID = ?" and the like,
// with bound `values`) and returns the files they named, live and archived
// (an archived copy only below a recorded archive root that counts),
// recorded (RemovedFiles::add). Throws MirlError, the rows then kept.
RemovedFiles takeFileRows(db::Connection& conn, const QString& storeRoot, const QString& where,
                          const QVariantList& values);
// After the commit: deletes each of `files` inside its tree unless a row
// still names it (two old rows may share one file; one statement asks for
// them all), also while a save holds it (WhenHeld::Remove), and drops its
// marker. A file that stays (it could not be deleted, or a save still
// holds it and may put it back) keeps its marker for the sweep.
void removeFilesOfRows(db::Connection& conn, const QList<NamedFile>& files);
inline void removeFilesOfRows(db::Connection& conn, RemovedFiles&& files) {
    files.remove(conn);
}
// Records that the store folder (or archive folder) `folderName` of `tree`
// is to go once nothing but its lock file is left in it and nobody holds a
// lock there: the sweep removes it then.
void markFolderForSweep(const QString& tree, const QString& folderName);

// The writers that delete files after their commit refuse to run inside a
// transaction the caller holds: rolled back later, it would bring back rows
// whose files are gone. Throws MirlError (err::InvalidProcedureCall).
void requireNoTransaction(db::Connection& conn, const char* what);

} // namespace mirl::core
