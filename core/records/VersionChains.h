#pragma once
// Version chains: every version of a document is a tblDocuments row with one
// tblVer row (VerDocID names the chain, VerNum counts from 1); each chain has
// one tblVerLatest row naming its highest version; all versions of a chain
// belong to one folder. Every writer here keeps that so.
//
// Rows change in one transaction; files follow the order that keeps a row
// from naming a missing file: deletions remove rows, commit, then files; a
// move copies the files first, then changes the rows, commits and only then
// removes the old files. The deleting and moving writers run their own
// transaction and refuse one the caller holds.

#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

// Refusal of a move: a version of the chain is archived, and its file lies
// in the archive tree, which a folder move does not touch.
constexpr long kArchivedVersion = 3290;

// The chain (VerDocID) of a document; 0 when it has no version row.
qint32 chainOf(db::Connection& conn, qint32 docID);

// The document the chain's latest row names; null when it has none.
QVariant latestOfChain(db::Connection& conn, qint32 chain);

// Inside the caller's transaction: keeps two stations from changing one
// chain at once until that transaction ends (the server kind; the file kind
// writes one transaction at a time anyway).
void lockChain(db::Connection& conn, qint32 chain);

// Inside the caller's transaction: the chain's one tblVerLatest row names
// its highest remaining version, dated now; no row when none is left.
void repointLatest(db::Connection& conn, qint32 chain);

// Deletes one version (the latest or an older one): the document's row, file
// rows, expiry rows and version row, with the chain's latest row re-pointed,
// in one transaction; then its files (store and archive). A document without
// a chain is deleted alone. Returns the documents deleted; the files that
// stay (removeFilesOfRows) are added to `left`, a line each, for the
// caller's box (keptFilesBox). Throws MirlError; a failure before the commit
// deletes nothing.
QList<qint32> deleteVersion(db::Connection& conn, const QString& storeRoot, qint32 docID,
                            QStringList* left = nullptr);

// Deletes every version of the document's chain the same way.
QList<qint32> deleteChain(db::Connection& conn, const QString& storeRoot, qint32 docID,
                          QStringList* left = nullptr);

// Moves every version of the document's chain into folder `targetMainID`:
// each version's file is copied into the target's store directory (a fresh
// name when the name is taken there), then in one transaction the rows of
// every version (tblDocuments, tblDocPath, tblArch, tblVer, tblVerLatest)
// take the new folder and paths; after the commit the old files go. Where
// this account could not remove the old files (FileLock::requireRemovable)
// it refuses, naming their folder, before anything is copied. A failure
// before the commit removes the copies, and the target's store directory
// when the move made it, and leaves rows and files as they were. Each copy
// is read from the file the resolver opened; a file it refuses (a link, a
// second name) is not copied, its row keeps its path, and a line in `left`
// says so; so does each old file that stays (removeFilesOfRows). Returns
// the documents moved (none when already there). Throws MirlError:
// kArchivedVersion for a chain with an archived version,
// db::err::RowDeleted when the target folder or the chain is gone,
// db::err::RowChanged when a file was replaced while it was locked for its
// copy, or the failure that stopped it.
QList<qint32> moveChain(db::Connection& conn, const QString& storeRoot, qint32 docID, qint32 targetMainID,
                        QStringList* left = nullptr);

} // namespace mirl::core
