#pragma once
// Folders the suite works in: the private temporary folder, the program
// folder and the user's documents folder.

#include <QString>

namespace mirl::folders {

// $TMPDIR/mirl-<uid> (else /tmp/mirl-<uid>), followed by "@<session>" in a
// desktop session (sessionName), created 0700. Throws MirlError when it is a
// link, is not a folder or belongs to another user, since fixed names below
// it ("MirlTemp", "MirlZip") would then be open to others.
QString privateTemp();
// Why the private temporary folder cannot be used, as sentences that name
// it, its owner and what to do; "" when it can.
QString privateTempRefusal();

// The installation folder holding the programs and db/, Help/, client/;
// MIRL_HOME overrides it.
QString programFolder();

// The user's documents folder; the home folder where there is none.
QString documentsFolder();

// The folder a Windows shell folder number (CSIDL) stands for on this
// desktop, without a trailing "/"; "" for a number with no counterpart here
// or a folder that does not exist. 5 (the user's documents) falls back to
// the home folder when the documents folder is missing.
QString specialFolder(int csidl);

// Creates <privateTemp>/<name> (0700) when missing and returns it.
QString privateTempSub(const QString& name);

// Where the running programs of this user meet (their instance sockets):
// "$XDG_RUNTIME_DIR/mirl" (0700) when the session's runtime folder is this
// user's own and closed to others, else privateTemp().
QString runtimeFolder();
// The desktop session this process shows in, as a part of a file name: its
// Wayland display, else its X display without the screen (":0.1" and
// "unix:0" are ":0"); "" without a display.
QString sessionName();

// A QTemporaryDir template for a working folder of this process in the
// private temporary folder: "work-<pid>-<process start>-XXXXXX". A process
// killed before it removes the folder leaves it behind; the next start
// removes it (removeStaleWorkFolders).
QString workFolderTemplate();
// Removes the working folders in the private temporary folder whose
// process no longer runs (a process since started under the same number
// does not count). Only real folders owned by this user, named as above;
// links and anything else are left alone. Returns how many went.
int removeStaleWorkFolders();

} // namespace mirl::folders
