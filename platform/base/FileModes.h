#pragma once
// Who may read and write what the program makes, decided by folders rather
// than by the umask of whoever happens to run it.
//
// Shared trees (the image store and the archive roots): a folder or file
// made below one takes its group and its group bits from the store's root
// folder. Owner: read and write (and search for folders). Group: the root's
// group bits. Others: the root's bits less write, so nothing is ever
// world-writable. A setgid root passes setgid on to the folders. So a root
// of mode 2775 gives folders 2775 and files 0664, and a root of mode 0700
// gives 0700 and 0600, whatever the umask. When the root's group cannot be
// given (an account outside that group), the group gets what others get.
// Anything made outside every shared tree keeps what the umask gave it.
//
// Database files (the embedded database, the data-source store): read and
// write for the owner; for the group too only when the folder holding the
// file is group-writable (a folder set up for several accounts), with that
// folder's group; never for others.

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace mirl::filemodes {

struct Access {
    mode_t mode = 0;
    gid_t group = gid_t(-1); // -1: keep the group the file got
};

// What a folder and a file made below `root` get; mode 0 when the root
// cannot be read.
Access folderAccessBelow(const QString& root);
Access fileAccessBelow(const QString& root);

// The trees whose new folders and files take their access from
// `modeRoot` (the store root), in place of any set before; an empty
// `modeRoot` clears them.
void setSharedTrees(const QString& modeRoot, const QStringList& trees);
// Adds one tree governed by the store root set last.
void addSharedTree(const QString& tree);

// Give what was just made at `path` the access of the shared tree it lies
// in; outside every shared tree nothing changes. Failures are logged.
void fitNewFile(int fd, const QString& path);
void fitNewFile(const QString& path);
void fitNewFolder(const QString& path);

// Creates `path` exclusively (O_CREAT | O_EXCL plus `flags`) and fits it.
// Returns the descriptor, or -1 with errno set.
int createNew(const QString& path, int flags);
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
// An existing database file of ours that others may read loses those bits
// (files made before this rule held).
void keepDatabasePrivate(const QString& path);

} // namespace mirl::filemodes
