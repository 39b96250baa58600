#pragma once
// Folders the suite works in: the private temporary folder, the program
// folder and the user's documents folder.

#include <QString>

namespace mirl::folders {

// $TMPDIR/mirl-<uid> (else /tmp/mirl-<uid>), created 0700. Throws MirlError
// when it is a link, is not a folder or belongs to another user, since fixed
// names below it ("MirlTemp", "MirlZip") would then be open to others.
QString privateTemp();

// The installation folder holding the programs and db/, Help/, client/;
// MIRL_HOME overrides it.
QString programFolder();

// The user's documents folder.
QString documentsFolder();

// The folder a Windows shell folder number (CSIDL) stands for on this
// desktop, without a trailing "/"; "" for a number with no counterpart here
// or a folder that does not exist. 5 (the user's documents) falls back to
// the home folder when the documents folder is missing.
QString specialFolder(int csidl);

// Creates <privateTemp>/<name> (0700) when missing and returns it.
QString privateTempSub(const QString& name);

} // namespace mirl::folders
