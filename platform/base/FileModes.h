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

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace mirl {
class FileAt;
}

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

// Give what was just made at `path` the access of the shared tree it lies
// in; outside every shared tree nothing changes (and the first returns
// false). Failures are logged.
bool fitNewFile(int fd, const QString& path);
void fitNewFile(const QString& path);
void fitNewFolder(const QString& path);

// Creates `path` exclusively (O_CREAT | O_EXCL plus `flags`) and fits it.
// Returns the descriptor, or -1 with errno set.
int createNew(const QString& path, int flags);
// The same for a name in a held folder (HeldFolder.h), made through the
// folder's descriptor.
int createNew(const FileAt& file, int flags);
// Makes every missing level of `path`, fitting each one made. False (with
// errno set) when a level cannot be made.
bool makePath(const QString& path);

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
// after the file was made). Group access it has already stays.
void fitExistingDatabase(const QString& path);

} // namespace mirl::filemodes
