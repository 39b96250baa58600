#pragma once
// How the files of deleted rows go: recorded before the commit, deleted
// after it, each only inside the tree it belongs to and through the folders
// walked from that tree's root.

#include "core/store/WalkedFolder.h"
#include "platform/base/FileLock.h"
#include "platform/base/HeldFolder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace mirl::db {
class Connection;
} // namespace mirl::db

namespace mirl::core {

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
// With `top` (a folder holding it as written), the folder above is walked
// from there.
bool removeEmptyFolder(const QString& path, const QString& top = {});

// A file that a deleted tblDocPath row named, with the tree it must lie in.
struct NamedFile {
    QString tree;
    QString path;      // relative to the tree, as namedPath reads the row's; "" when it names no file there
    QString stored;    // the row's path as stored (its ImagePath, or its ObjectPath)
    bool inStore = false; // the tree is the image store (else an archive tree)
    QString top;          // the folder the tree is walked from (an archive tree's root); "": the tree itself
    // The folder the tree's folders are walked from.
    const QString& start() const { return top.isEmpty() ? tree : top; }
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
    QStringList remove(db::Connection& conn);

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
// with bound `values`) and returns the files they named, live and archived:
// the store file of each ImagePath and of each ObjectPath, and the archived
// copy of each ImagePath (only below a recorded archive root that counts),
// recorded (RemovedFiles::add). Throws MirlError, the rows then kept.
RemovedFiles takeFileRows(db::Connection& conn, const QString& storeRoot, const QString& where,
                          const QVariantList& values);
// After the commit: deletes each of `files` inside its tree unless a row
// still names it (two old rows may share one file; one statement asks for
// them all), also while a save holds it (WhenHeld::Remove), and drops its
// marker. A file that stays (it could not be deleted, or a save still
// holds it and may put it back) keeps its marker for the sweep, as does
// one past a link on its way. Returns a line for each file that stays (it
// could not be deleted, or a link lies on its way), for the caller's box;
// none for one a save still holds.
QStringList removeFilesOfRows(db::Connection& conn, const QList<NamedFile>& files);
inline QStringList removeFilesOfRows(db::Connection& conn, RemovedFiles&& files) {
    return files.remove(conn);
}
// Records that the store folder (or archive folder) `folderName` of `tree`
// is to go once nothing but its lock file is left in it and nobody holds a
// lock there: the sweep removes it then.
// With `top`, the tree is walked from there (an archive tree's root).
void markFolderForSweep(const QString& tree, const QString& folderName, const QString& top = {});

// The writers that delete files after their commit refuse to run inside a
// transaction the caller holds: rolled back later, it would bring back rows
// whose files are gone. Throws MirlError (err::InvalidProcedureCall).
void requireNoTransaction(db::Connection& conn, const char* what);

// The folders of the trees a removal deletes in, each reached from its
// tree's root (whoever named the root answers for links at and above it)
// step by step without following a link (walkBelow) and held, so a file is
// deleted through the descriptor of the folder that was walked: a link
// inside a tree is never followed, wherever it leads. Each folder is walked
// once for the few folders of a removal.
class TreeFolders {
public:
    struct At {
        WalkedFolder folder; // null when refused or not there
        QString name;        // the file's name in it
        QString shown;       // the file, for the log
        bool refused = false; // the path leaves the tree, or a link lies on its way
        QString refusal;      // why, when a link lies on its way
    };

    // The folder holding `path` (absolute, or relative to `tree`; ".."
    // read as written) and the file's name in it. With `top` (a folder
    // holding the tree as written) the walk starts there.
    At of(const QString& tree, const QString& path, const QString& top = {});

    // The folder `folder` (relative to `tree`) itself, walked; null when it
    // is not there, or a link lies on the way (`refusal`, when given, then
    // says so; "" for a folder that is not there or leaves the tree).
    WalkedFolder folderAt(const QString& tree, const QString& folder, const QString& top = {},
                          QString* refusal = nullptr);

private:
    const Walk& walkTo(const QString& root, const QString& folder);
    // A tree's root, reached as the shared trees are (filemodes::heldFolder:
    // from the root the site names, no link below it followed), else as it
    // stands.
    HeldFolderPtr rootOf(const QString& root);
    QHash<QString, HeldFolderPtr> roots_;
    QHash<QString, Walk> walks_;
};

} // namespace mirl::core
