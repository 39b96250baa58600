#pragma once
// The folder record and its document list as the document workspace reads
// and writes them: the folder row, its expiry, owner and retention rows, and
// the document grid's rows in the folder view (latest versions) or the
// versions view (one chain). Each takes the connection and values; the
// caller holds any transaction.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

class QObject;

namespace mirl::db {
class Connection;
class Recordset;
struct CommandLock;
} // namespace mirl::db

namespace mirl::core {

class Link;

// ---- The folder row ----

// The row of folder `mainID`: MainID and the folder fields (every column when
// none is defined). Mainid 0 gives the columns with no row.
db::Recordset readFolderRow(Link& link, qint32 mainID);
// The same with the folder field list `list` already read (GetFolderFieldList).
db::Recordset readFolderRow(Link& link, qint32 mainID, const QString& list);

// A new folder row with the fields `names` set to `values`; null values are
// left out (they stay null). Returns the new MainID.
qint32 insertFolderRow(db::Connection& conn, const QStringList& names, const QVariantList& values);

// The lock a save of a folder's row takes before its first statement
// (db::runLocked), the window under `owner` showing the wait.
db::CommandLock folderSaveLock(QObject* owner);

// The folder query's columns with no row: MainID and the fields of `list`
// (GetFolderFieldList), every column when it is empty.
db::Recordset noFolders(db::Connection& conn, const QString& list);

// The group `grpID` owns folder `mainID`.
void addFolderOwner(db::Connection& conn, qint32 grpID, qint32 mainID);

// ---- Expiry and retention ----

struct FolderExpiry {
    // The folder has expiry rows (its own or its documents'): the archive
    // governs it.
    bool governed = false;
    // The folder's own row (DocID 0) and its date.
    bool own = false;
    QVariant date;
};
FolderExpiry readFolderExpiry(db::Connection& conn, qint32 mainID);

// The folder's own date governs its documents: it replaces every expiry row
// of the folder.
void setFolderExpiry(db::Connection& conn, qint32 mainID, const QDate& day);
// Drops the folder's own expiry row; its documents' rows stay.
void clearFolderExpiry(db::Connection& conn, qint32 mainID);

// The expiry date of document `docID` (a DocID value as the grid holds it);
// nullopt when the document has no expiry row.
std::optional<QVariant> documentExpiry(db::Connection& conn, const QVariant& docID);

// The retention folder types in use, in query order.
QStringList retentionTypesInUse(db::Connection& conn);
// The retention folder type of folder `mainID`; null when it has none.
QVariant folderRetentionType(db::Connection& conn, qint32 mainID);
// Folder `mainID` gets the retention type named `folType`, its period
// starting `now`; a name with no type changes nothing.
void setFolderRetention(db::Connection& conn, qint32 mainID, const QString& folType, const QDateTime& now);

// ---- The document list ----

// The documents of folder `mainID` in the folder view: with a document field
// list (GetDocFieldListAliased) the latest version of each, else every
// document; ordered by the column `orderBy` (a quoted field or a number
// column), by DocID when empty.
db::Recordset folderDocuments(db::Connection& conn, const QString& list, qint32 mainID, const QString& orderBy = {});
// Every version of chain `verDocID` (GetDocFieldListAliased as `list`), by
// version number, or by the column `orderBy`.
db::Recordset chainDocuments(db::Connection& conn, const QString& list, qint32 verDocID, const QString& orderBy = {});
// The document grid's columns with no row, for a field list aliased or not
// (every column of tblDocuments when `list` is empty).
db::Recordset noDocuments(db::Connection& conn, const QString& list);
// Every document of folder `mainID`, by DocID.
QList<qint32> folderDocumentIds(db::Connection& conn, qint32 mainID);
// The file rows' columns with no row.
db::Recordset noDocumentFiles(db::Connection& conn);
// A grid heading as an order column: the number columns as they are, any
// other heading as a quoted field name.
QString documentOrderColumn(const db::Connection& conn, const QString& heading);

} // namespace mirl::core
