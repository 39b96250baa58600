#pragma once
// The archive roots a site uses, kept in the database (tblArchRoot) where
// every station sees them: the archive path setting as it is saved, and
// every root an archive run writes to, recorded before any row names it. A
// row's ArchPath is trusted only inside one of them (StoreFiles.h), so a row
// written by another program, a restored backup or a peer cannot lead a
// read or a deletion anywhere else on disk.

#include <QString>
#include <QStringList>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class Session;

// The recorded roots, as they were recorded; none when the database has no
// table for them yet (it is made at the next log-in).
QStringList recordedArchiveRoots(db::Connection& conn);

// Records `root` (absolute; kept with one trailing "/") unless a recorded
// root is already the same folder. Runs inside the caller's transaction when
// one is open. Throws MirlError.
void recordArchiveRoot(db::Connection& conn, const QString& root);

// The recorded roots and the archive path setting: the trees a job folder or
// an export must keep clear of.
QStringList siteArchiveRoots(db::Connection& conn, const QString& archiveLocation);

// After the log-in: what is made from now on in the store, a recorded
// archive root, the archive path or a job's folder takes that tree's root's
// group and group bits (platform/base/FileModes.h). Failures are logged.
void shareStoreModes(Session& s);

// Records the archive path setting (after a window saved it) and shares
// its modes. Failures are logged.
void recordArchiveLocation(Session& s);

} // namespace mirl::core
