#pragma once
// The archive roots a site uses, kept in the database (tblArchRoot) where
// every station sees them: the archive path setting as it is saved, and
// every root an archive run writes to, recorded before any row names it. A
// row's ArchPath is trusted only inside one of them (DocumentFiles.h), so a row
// written by another program, a restored backup or a peer cannot lead a
// read or a deletion anywhere else on disk.
//
// The list is itself rows, written with the same rights, so a recorded root
// counts only inside a folder the installation allows archives in, which is
// named where no database writer can write: the machine's settings
// ([ArchiveSettings] ArchiveFolders, read from the machine file alone).
// Where they name none, the archive path the account chose in the program
// (its own settings) stands in. A root that is the top of the file system,
// or shares folders with the image store, counts as none either way.

#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class Session;

// The recorded roots, as they were recorded; none when the database has no
// table for them yet (it is made at the next log-in).
QStringList recordedArchiveRoots(db::Connection& conn);

// Records `root` (absolute; kept with one trailing "/") unless a recorded
// root is already spelt so (links are not resolved: rows are matched to
// roots as written). Runs inside the caller's transaction when
// one is open. Throws MirlError.
void recordArchiveRoot(db::Connection& conn, const QString& root);

// The folders archive roots may lie in: those the machine's settings name,
// else the stored archive path setting alone (when it could be a root for
// `storeRoot` itself). Entries that are not full paths, or the top of the
// file system, are left out and logged.
struct ArchiveFolders {
    QStringList folders;
    bool named = false; // by the machine's settings
};
ArchiveFolders archiveFolders(const QString& storeRoot);

// Why `root` can be no archive root for the store `storeRoot` under
// `allowed`, as a sentence for the user; "" when it can.
QString archiveRootRefusal(const QString& root, const QString& storeRoot, const ArchiveFolders& allowed);

// Why `path` may not become the archive path setting: outside the folders
// the machine's settings name (when they name any; else the setting is the
// one archive folder), the top folder, or sharing folders with the store.
// "" when it may.
QString archivePathRefusal(const QString& path, const QString& storeRoot);

// Whether a root would count for the store `storeRoot` under the folders
// allowed now: what a new tblArchRoot may be seeded with.
std::function<bool(const QString&)> archiveRootAdmission(const QString& storeRoot);

// The recorded roots that count for the store `storeRoot`; each one that
// does not is logged (once per process), with the reason.
QStringList trustedArchiveRoots(db::Connection& conn, const QString& storeRoot);

// Every root recorded and the archive path setting, counting or not: the
// trees a job folder or an export must keep clear of.
QStringList siteArchiveRoots(db::Connection& conn, const QString& archiveLocation);

// Records the archive path setting (after a window saved it) and shares
// its modes. Failures are logged.
void recordArchiveLocation(Session& s);

} // namespace mirl::core
