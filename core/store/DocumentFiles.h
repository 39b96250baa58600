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

#include "platform/base/HeldFolder.h"

#include <QHash>
#include <QPair>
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

// An archive tree and the recorded root it is walked from: the root is
// opened as it stands (whoever recorded it answers for it), every level
// below it, the tree's own included, without following a link.
struct ArchiveTree {
    QString root; // the recorded root, cleaned
    QString tree; // <archPath>/Images, cleaned, below `root` as written
};
// The archive trees of a row: <archPath>/Images and <archPath>/images (as
// archives written elsewhere spell it), when `archPath` lies in a recorded
// root as written (the innermost one holding it); none (and a log line)
// when it lies in none.
QList<ArchiveTree> archiveTreesOf(const QStringList& roots, const QString& archPath);

// A row's file opened once for reading: walked from its tree's root folder
// (the store's, or the recorded archive root's; opened as it stands), each
// folder below opened without following a link, the file itself opened
// O_NOFOLLOW and checked on its descriptor (a plain file of one name, on the
// root's file system). What is read of it is
// read from `file`, never by its path again: the paths are for messages.
// The live file is used when it is there, else the archived copy when the
// row is archived (the copy only below a recorded archive root that counts).
// A live file that is refused (a link, a second name) is not passed over for
// the copy: it is refused, and `refusal` says why.
struct DocumentFile {
    enum class Where { Live, Archived, Missing };
    Where where = Where::Missing;
    OpenedFilePtr file; // the open file; null when missing or refused
    QString path;       // the file used, for messages; "" when missing
    QString live;       // where the live file is looked for ("" without ImagePath)
    QString archived;   // where the archived copy is looked for ("" for a row not archived)
    QString refusal;    // why no file is used, naming its path; "" when one is, or the row names none
    bool refused = false; // there, but not used (a link, a second name, outside its tree)
    bool ok() const { return file != nullptr; }
    int fd() const { return file ? file->fd() : -1; }
};
DocumentFile resolveDocumentFile(const FileTrees& trees, const StoredFileRow& row);

// The stored path `relative` below `tree`, opened as resolveDocumentFile
// opens a file; null with `refusal` naming the path when it is not there
// (`missing`), leaves the tree or is refused, or the system would not open
// it (`failed`: out of descriptors, say).
// Folders walked for many files of one tree (an archive batch): each is
// walked once and held, so its files share its descriptor.
struct StoredFolders {
    QHash<QString, QPair<HeldFolderPtr, dev_t>> held; // folder path -> the folder, its root's device
};
OpenedFilePtr openStoredFile(const QString& tree, const QString& relative, QString& refusal, bool* missing = nullptr,
                             bool* failed = nullptr, StoredFolders* folders = nullptr);
// The same below an archive tree, walked from its root.
OpenedFilePtr openStoredFile(const ArchiveTree& tree, const QString& relative, QString& refusal,
                             bool* missing = nullptr, bool* failed = nullptr,
                             StoredFolders* folders = nullptr);

// Why a document's file is left out of an output: "<what>: <refusal>", one
// line for the output's box.
QString leftOutLine(const QString& what, const DocumentFile& file);

// A copy of an opened stored file, made from its descriptor in a folder of
// this account's alone (the private temporary folder, 0700), for a library
// or a program that takes a file name. The folder goes with its holder
// unless it is kept (for a program that reads the copy later).
class PrivateCopy {
public:
    // Throws MirlError when the copy cannot be made.
    PrivateCopy(const OpenedFile& file, const QString& name);
    ~PrivateCopy();
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    const QString& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    QString folder_;
    QString path_;
    bool kept_ = false;
};

} // namespace mirl::core
