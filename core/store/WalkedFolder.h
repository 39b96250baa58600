#pragma once
// A folder of the site's trees reached step by step from a folder the
// installation names (or one it trusts as it stands), no step a symbolic
// link, and from then on held open by its descriptor
// (platform/base/HeldFolder.h): everything done in it later, reading,
// writing and removing, is done in the folder that was walked and judged,
// never by looking its path up again. The folder above it is held as well,
// so the folder itself is removed where it was found.

#include "platform/base/HeldFolder.h"

#include <QString>
#include <QStringList>

namespace mirl::core {

// What happens to a file whose lock stays held past the wait.
enum class HeldLock {
    Keep,   // the file stays (and a log line says so)
    Remove, // it goes all the same: no row names it any more
};

// What became of a file a removal deleted (WalkedFolder::removeUnnamed).
enum class Removed {
    Gone,      // deleted, or never there
    Kept,      // still there: held past the wait, or the system would not let it go
    Replaced,  // a link, a folder or another file stands at its name: never the file's to delete
    StillHeld, // deleted while a save held it, which holds it still
};

class WalkedFolder {
public:
    WalkedFolder() = default;
    WalkedFolder(HeldFolderPtr folder, HeldFolderPtr parent, const QString& name);

    bool isNull() const { return !folder_; }
    const HeldFolderPtr& folder() const { return folder_; }
    const HeldFolderPtr& parent() const { return parent_; }
    // Its path, as it was walked.
    QString path() const { return folder_ ? folder_->path() : QString(); }
    // Its name in the folder above.
    const QString& name() const { return name_; }
    // The file `name` directly in it.
    FileAt file(const QString& name) const { return FileAt(folder_, name); }

    // Whether its name in the folder above still leads to it (not moved
    // aside, nor another folder or a link put in its place).
    bool stillNamed() const;
    // The names of the entries directly in it, but for "." and "..".
    QStringList names() const;
    // Deletes `name` when it is a plain file (never a link, which is logged
    // and left, nor a folder), under its lock; with `expected`, only while
    // the name still leads to that very file. True when it is gone (or was
    // never there); else `why`, when given, says why it stays.
    bool removeFile(const QString& name, HeldLock held = HeldLock::Keep, const OpenedFile* expected = nullptr,
                    QString* why = nullptr) const;
    // removeFile, saying what became of the file: Gone, Kept (a later try
    // may delete it) or Replaced (no try ever will).
    Removed remove(const QString& name, HeldLock held = HeldLock::Keep, const OpenedFile* expected = nullptr,
                   QString* why = nullptr) const;
    // removeFile for a file no row names any more: it goes also while a
    // save holds it (HeldLock::Remove). The save checks, right before its
    // new file goes in, that the file is still there, and refuses when it
    // is not; the lock is then taken once more, in case that save had
    // passed its check, and the file goes again if it came back.
    Removed removeUnnamed(const QString& name, QString* why = nullptr) const;
    // Deletes every plain file in it but its lock file (links and folders
    // stay).
    void removeFiles() const;
    // Removes the folder from the folder above when nothing but its lock
    // file is left in it, nobody holds a lock there, and the name there is
    // still this folder. Temporary files of writers that are gone go first.
    // True when it is gone.
    bool removeIfEmpty() const;

private:
    HeldFolderPtr folder_;
    HeldFolderPtr parent_;
    QString name_;
};

// A walk from a held folder down.
struct Walk {
    WalkedFolder folder;  // the last step, held; null when refused or missing
    QString path;         // where the walk leads, also when it is not there (yet)
    QString refusal;      // a sentence for the user; "" unless refused
    QString linkAt;       // the step that is a link, when that refused it
    bool missing = false; // some step is not there (yet) as a folder
};

// Opens each of `steps` in turn below `start` (where links do not matter:
// whoever named it answers for it) without following a link. A step that is
// a link is refused; one that is not there leaves the walk missing.
Walk walkBelow(const HeldFolderPtr& start, const QStringList& steps);
// The same from the folder `root` names, opened as it stands (the image
// store's root, the installer's: links above and at it are followed).
Walk walkBelow(const QString& root, const QStringList& steps);

} // namespace mirl::core
