#pragma once
// Where document files live and how a row's file is found again.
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

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::core {

class Link;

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

} // namespace mirl::core
