#pragma once
// Who may read and write what the program makes, decided by folders rather
// than by the umask of whoever happens to run it.
//
// Shared trees: the folders a site shares between accounts (the image
// store, the archive roots, the job folders with their batch areas, the
// document server of our own, an export's output folder). A folder or file
// made below one takes its group and its group bits from that tree's root
// folder (the innermost tree, when trees lie in one another). Owner: read
// and write (and search for folders). Group: the root's group bits. Others:
// the root's bits less write, so nothing is ever world-writable. A setgid
// root passes setgid on to the folders. So a root of mode 2775 gives
// folders 2775 and files 0664, 2770 gives 2770 and 0660, and 0700 gives
// 0700 and 0600, whatever the umask. A root that the program makes itself
// takes the modes of the tree around it, else of the store's root. When the
// root's group cannot be given (an account outside that group), the group
// gets what others get. A runnable file stays runnable where it may be
// read. Anything made outside every shared tree keeps what the umask gave
// it.
//
// Database files (the embedded database, the data-source store): read and
// write for the owner; for the group too only when the folder holding the
// file is group-writable (a folder set up for several accounts), with that
// folder's group; never for others.

#include "platform/base/HeldFolder.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <functional>

namespace mirl::filemodes {

struct Access {
    mode_t mode = 0;
    gid_t group = gid_t(-1); // -1: keep the group the file got
};

// What a folder and a file made below `root` get; mode 0 when the root
// cannot be read.
Access folderAccessBelow(const QString& root);
Access fileAccessBelow(const QString& root);

// The site's shared trees after a log-in: the store's root and `trees`,
// in place of any set before; an empty `storeRoot` clears them all.
void setSharedTrees(const QString& storeRoot, const QStringList& trees);
// Adds one shared tree (absolute; a relative path is ignored).
void addSharedTree(const QString& tree);

// Give the file or folder open as `fd`, just made at `path`, the access of
// the shared tree it lies in, on that descriptor; outside every shared tree
// nothing changes (and false is returned). Failures are logged.
bool fitNewFile(int fd, const QString& path);
bool fitNewFolder(int fd, const QString& path);

// Made through the folder that holds it. In a folder another account may
// write, a name can lead elsewhere from one use to the next (swapped for a
// symbolic link). So a folder is made with mkdirat in its held parent and
// opened back without following a link, checked (a folder of this account,
// on its parent's file system) and fitted on its descriptor; a file is made
// with openat(O_CREAT | O_EXCL | O_NOFOLLOW) and fitted on its descriptor;
// nothing is changed by its name.

// A folder as it was reached (and made where missing), held.
struct HeldPath {
    HeldFolderPtr folder; // held; null when it could not be had
    HeldFolderPtr parent; // the folder it lies in (null for a top one)
    QString name;         // its name in `parent`
    QString path;         // where it is; the level that failed, when one did
    bool made = false;    // this call made it
    int error = 0;        // errno, when it could not be had
    QString refusal;      // why not, as a sentence for the user
    bool ok() const { return folder != nullptr; }
};

// Makes `name` in `parent` (mkdirat with `mode`, less the umask; EEXIST
// when the name is taken), opens it back without following a link and
// checks it: a folder of this account on its parent's file system, else
// refused (ELOOP for a link, ESTALE for anything else put in its place).
// With `fit` it then gets the access of the shared tree it lies in.
HeldPath makeFolder(const HeldFolderPtr& parent, const QString& name, mode_t mode = 0777, bool fit = true);
// For tests: runs in makeFolder between the making and the opening, with the
// parent's descriptor and the name; an empty hook removes it.
void setMadeFolderHook(std::function<void(int parent, const QString& name)> hook);
// `name` in `parent`, opened without following a link; made there when
// missing (makeFolder). A link is refused.
HeldPath openOrMakeFolder(const HeldFolderPtr& parent, const QString& name);
// Each of `steps` in turn below `top`: made where missing with `make`, else
// a missing one stops the walk (error ENOENT). No step is a link.
HeldPath foldersBelow(const HeldFolderPtr& top, const QStringList& steps, bool make);
// The same below the folder `root` names, opened as it stands (links at
// and above it are whoever named it).
HeldPath foldersBelow(const QString& root, const QStringList& steps, bool make);
// The folder `path`: inside a shared tree walked from the tree's root
// (opened as it stands), no link below it followed; elsewhere from `top`
// when it is there (a folder the caller trusts as it stands), else from the
// deepest level that is there, opened as it stands. With a `top` that does
// not hold `path` as written, nothing is made or opened (EXDEV). `make`
// makes every missing level on the way. A `path` or `top` that is empty or
// relative is refused (EINVAL, notFullPath), and so is a path whose top
// level is missing (ENOENT): the walk up to a level that is there ends at
// the top whatever it is given.
HeldPath heldFolder(const QString& path, bool make, const QString& top = {});
// Why `path` names no file or folder to make or use: "" for a full path;
// else a sentence. An empty path is what a resolver returns for one it
// refused, and a relative one would lead wherever the program runs.
QString notFullPath(const QString& path);
// The file `path` in its folder held as heldFolder holds it (not made); a
// null FileAt, with errno set, when the folder cannot be had (EINVAL for a
// path that is empty or relative).
FileAt heldFileAt(const QString& path);
// heldFolder(path, true) as a yes or no; false with errno set.
bool makePath(const QString& path);

// Creates `file` exclusively (O_CREAT | O_EXCL | O_NOFOLLOW plus `flags`)
// through its folder's descriptor and fits it on its own. Returns the
// descriptor, or -1 with errno set.
int createNew(const FileAt& file, int flags);
// The same for a path, in its folder as heldFileAt holds it.
int createNew(const QString& path, int flags);
// Moves the file `from`, one of this account's in a folder no other
// account writes, to `to`: opened without following a link, given on its
// descriptor the permission bits `mode` (0: kept) and the access of a new
// file at `to`, then renamed (renameat) from folder to folder; with
// `replace` false, never over an existing name (EEXIST). A file with a
// second name is not moved (EINVAL). Returns the descriptor of the file
// moved (for the caller to close), or -1 with errno set (EXDEV: another
// file system, nothing moved).
int moveInto(const FileAt& from, const FileAt& to, bool replace, mode_t mode = 0);
// renameat2 with RENAME_NOREPLACE, or where a file system lacks it, a link
// and the old name's removal, which refuse an existing name just as well.
int renameNoReplace(const FileAt& from, const FileAt& to);

// The access of a database file in `folder` (see above).
Access databaseAccess(const QString& folder);
// Creates the empty database file `path` exclusively with that access;
// returns the descriptor, or -1 with errno set.
int createDatabaseFile(const QString& path);
// Gives the open file `fd` the access of a database file in `folder`.
bool fitDatabaseFile(int fd, const QString& folder);
// An existing database file of ours gets the access of a database file in
// its folder: others lose what they had, and in a folder set up for a group
// the file takes that group, readable and writable by it (a folder shared
// after the file was made). Group access it has already stays. A file with
// a second name keeps its access: the sentence returned says so ("" when
// fitted, or when it is not a plain file of ours as named).
QString fitExistingDatabase(const QString& path);

} // namespace mirl::filemodes
