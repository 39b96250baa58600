#pragma once
// The one way a document enters a folder: a new document, a new version of a
// chain, or a document committed from a capture batch.
//
// Order: the file is placed in the store first under a reserved name; then
// one transaction writes the document row (its number from RETURNING), its
// file row, its version rows (tblVer, tblVerLatest), its expiry row and, from
// a batch, takes the batch document off the batch; after the commit the
// batch file is deleted. Any failure before the commit rolls the rows back
// and removes the placed file, so no row ever names a missing file and the
// batch document stays as it was; a program killed before the commit leaves
// the placed file for the next start's sweep (core::PlacedFile). It runs
// its own transaction and refuses one the caller holds.

#include "core/store/SiteTrees.h"
#include "core/store/StorePlacement.h"
#include "platform/db/CommandLock.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

// A user-defined document field and its value, typed as the field is:
// text (QString), Integer (a whole number) or Date/Time (QDate or
// QDateTime); a null QVariant writes null.
struct DocumentField {
    QString name;
    QVariant value;
};

// The batch document a document is committed from, and the claim it is
// committed under: the batch must still be claimed by this user and station
// and the batch document must still be there, or nothing is written.
struct BatchSource {
    qint32 batchID = 0;
    qint32 batchDocID = 0;
    QString userID;
    QString stationID;
    QString batchFile; // the batch document's file, in the batch folder
    QString batchName; // how the user knows the batch
    // The batch folder as the claim walked it, held: the file is used and
    // removed only there.
    BatchArea area;
    // The file that is committed, as it was opened through `area` for its
    // copy: after the commit it goes only while its name still leads to it.
    OpenedFilePtr committed;
};

struct NewDocument {
    qint32 mainID = 0;
    QList<DocumentField> fields;
    // Placed in the store, read from this descriptor; null for a document
    // without a file yet (openOwnFile for a file of this account's).
    OpenedFilePtr file;
    QString preferredName; // its name in the store; the file's own name when empty
    // When set, the file gets a fresh name "<prefix><unique>.<extension>"
    // instead (preferredName is then not used).
    QString uniquePrefix;
    QString uniqueExtension;
    // Or, when set, a fresh name this makes (asked again while its name is taken).
    std::function<QString()> uniqueName;
    Placement placement = Placement::Copy;
    qint32 chain = 0; // 0: version 1 of a new chain; else the chain (VerDocID) it is the next version of
    QDate expires;    // an expiry row (tblArch) when valid
    std::optional<BatchSource> batch;
};

struct WrittenDocument {
    qint32 docID = 0;
    qint32 chain = 0;
    int verNum = 0;
    QString imagePath; // as written into tblDocPath; "" without a file
};

// Inside the caller's transaction: deletes the batch document from its batch
// and lowers the batch's document count, only while this user and station
// still hold the batch (In Progress in the Index queue). Throws MirlError
// db::err::RowChanged, writing nothing, when the batch document or the claim
// is gone.
void takeFromBatch(db::Connection& conn, const BatchSource& source);

// Writes `doc` as described above. Throws MirlError: the database's errors;
// db::err::RowDeleted when the folder or the chain no longer exists;
// db::err::RowChanged when the batch document is no longer this claim's;
// err::InvalidProcedureCall when the chain lies in another folder, the
// caller holds a transaction, or a batch document comes without the file
// opened in its held batch folder (BatchSource::committed).
WrittenDocument writeDocument(db::Connection& conn, const QString& storeRoot, const NewDocument& doc);

// The lock a user's command that writes documents and their file rows
// takes before its first statement (db::runLocked), the window under
// `owner` showing the wait.
db::CommandLock documentsLock(QObject* owner);

} // namespace mirl::core
