/*
 * Writes one new document into a folder, either on its own or as the next version of a chain, and
 * optionally taken from a capture batch. The file is placed in the store before any row is
 * written, and it is kept only after the transaction commits. Inside that one transaction the code
 * holds the folder, numbers the chain's next version, and inserts the document, file-path, version
 * and expiry rows. In the same transaction it takes the batch document off its batch and repoints
 * the chain's latest row. After the commit it removes the committed batch file and announces the
 * change.
 */
#include "core/records/DocumentWriter.h"

#include "core/StepSeam.h"
#include "core/records/FolderCascade.h"
#include "core/records/RecordNotices.h"
#include "core/records/VersionChains.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreRemoval.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>

namespace mirl::core {

namespace {

const QString kDocumentWriterSource = QStringLiteral("DocumentWriter");

// A null value is returned unchanged and writes null. QDate and QDateTime values go through the
// dialect's dateValue. Every other type is bound as given.
QVariant bound(const db::SqlDialect& dialect, const QVariant& value) {
    if (value.isNull()) return value;
    if (value.typeId() == QMetaType::QDate) return dialect.dateValue(value.toDate());
    if (value.typeId() == QMetaType::QDateTime) return dialect.dateValue(value.toDateTime());
    return value;
}

// The chain's next version number; the chain must lie in `mainID`.
int nextVersion(db::Connection& conn, qint32 chain, qint32 mainID) {
    // One aggregate row answers three questions: whether the chain still has versions, whether all
    // of them lie in `mainID`, and what the highest number is. Equal min and max MainID means
    // every version is in that one folder. A max VerNum of 3 gives 4.
    const db::Recordset rs = conn.query(
        QStringLiteral(
            "SELECT count(*), min(MainID), max(MainID), max(VerNum) FROM tblVer WHERE VerDocID = ?"),
        {chain});
    // A count of 0 means every version of the chain was deleted meanwhile.
    if (rs.valueAt(0, 0).toInt() == 0)
        throw MirlError(db::err::RowDeleted, kDocumentWriterSource,
                        QStringLiteral("The document's versions no longer exist."));
    if (rs.valueAt(0, 1).toInt() != mainID || rs.valueAt(0, 2).toInt() != mainID)
        throw MirlError(err::InvalidProcedureCall, kDocumentWriterSource,
                        QStringLiteral("The versions of a document belong to another folder."));
    return rs.valueAt(0, 3).toInt() + 1;
}

} // namespace

void takeFromBatch(db::Connection& conn, const BatchSource& b) {
    // Exactly one affected row means the batch document was still in this batch.
    const bool docGone =
        conn.exec(QStringLiteral("DELETE FROM tblBatchDoc WHERE BatchDocID = ? AND BatchID = ?"),
                  {b.batchDocID, b.batchID}) != 1;
    // When the document row is already gone, the short-circuit skips the update. The count is
    // lowered only where this user and station still hold the batch. Both statements run in the
    // caller's transaction, so the throw below leaves that transaction to undo the delete.
    const bool notHeld =
        docGone ||
        conn.exec(QStringLiteral("UPDATE tblBatch SET DocCount = DocCount - 1 WHERE BatchID = ? AND "
                                 "Status = 22 AND UserID = ? AND StationID = ?"),
                  {b.batchID, b.userID, b.stationID}) != 1;
    if (notHeld)
        throw MirlError(db::err::RowChanged, kDocumentWriterSource,
                        QStringLiteral("The batch is no longer held by this station."));
}

WrittenDocument writeDocument(db::Connection& conn, const QString& storeRoot, const NewDocument& doc) {
    // Its file stays only once its rows are committed: in a transaction of
    // the caller's, rolled back later, the file would be left with no row
    // and no marker.
    requireNoTransaction(conn, "writeDocument");
    // What a batch commit removes afterwards is the file it committed, in
    // the folder it was opened from.
    if (doc.batch && !(doc.batch->committed && doc.batch->committed->at().inHeldFolder()))
        throw MirlError(err::InvalidProcedureCall, kDocumentWriterSource,
                        QStringLiteral("A batch document is committed from its file opened in the held batch "
                                       "folder."));
    const db::SqlDialect& dialect = conn.dialect();
    // MainID always comes first, then each field in order, with its value in the same position.
    // Two fields give three columns and "?, ?, ?".
    QString columns = QStringLiteral("MainID");
    QString marks = QStringLiteral("?");
    QVariantList values{doc.mainID};
    for (const DocumentField& f : doc.fields) {
        columns += QStringLiteral(", ") + dialect.quoteField(f.name);
        marks += QStringLiteral(", ?");
        values << bound(dialect, f.value);
    }

    WrittenDocument out;
    // Until the commit the file is a placement: a failure below removes it,
    // and a program killed before the commit leaves it for the next start's
    // sweep (removeAbandonedPlacements).
    PlacedFile placed;
    // A name maker wins over a prefix, and a prefix wins over the preferred name.
    if (doc.file) {
        if (doc.uniqueName)
            placed = placeInStoreNamed(storeRoot, *doc.file, doc.mainID, doc.uniqueName, doc.placement);
        else if (!doc.uniquePrefix.isEmpty())
            placed = placeInStoreUnique(storeRoot, *doc.file, doc.mainID, doc.uniquePrefix,
                                        doc.uniqueExtension, doc.placement);
        else
            placed = placeInStore(storeRoot, *doc.file, doc.mainID, doc.preferredName, doc.placement);
        out.imagePath = placed.imagePath();
        seam::reach("placed");
    }
    {
        db::Transaction t(conn);
        // The folder is checked and held first, so no row is written into a folder that was
        // deleted meanwhile.
        holdFolder(conn, doc.mainID);
        out.chain = doc.chain;
        out.verNum = 1;
        if (out.chain != 0) {
            // The chain is locked before its highest version number is read.
            lockChain(conn, out.chain);
            out.verNum = nextVersion(conn, out.chain, doc.mainID);
        }
        out.docID = qint32(conn.insertReturningId(
            QStringLiteral("INSERT INTO tblDocuments (%1) VALUES (%2)").arg(columns, marks), values,
            QStringLiteral("DocID")));
        // A new chain is named by its first document's own DocID, and that document has version 1.
        if (out.chain == 0) out.chain = out.docID;
        seam::reach("document");
        if (!out.imagePath.isEmpty())
            conn.exec(QStringLiteral("INSERT INTO tblDocPath (DocID, ImagePath, MainID) VALUES (?, ?, ?)"),
                      {out.docID, out.imagePath, doc.mainID});
        // Taking the batch document inside this transaction means a lost claim also rolls back the
        // document rows written above.
        if (doc.batch) takeFromBatch(conn, *doc.batch);
        const QVariant now = dialect.dateValue(QDateTime::currentDateTime());
        conn.exec(QStringLiteral("INSERT INTO tblVer (MainID, DocID, VerNum, VerDocID, DateCreated) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  {doc.mainID, out.docID, out.verNum, out.chain, now});
        // This runs after the tblVer insert, so the latest row can name the version just added.
        repointLatest(conn, out.chain);
        if (doc.expires.isValid())
            conn.exec(
                QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, ?, ?, 0)"),
                {doc.mainID, out.docID, dialect.dateValue(doc.expires)});
        seam::reach("rows");
        t.commit();
    }
    // The file is kept only after the commit. If anything above throws, the placement is left
    // unkept and its file is removed.
    placed.keep();
    seam::reach("committed");
    if (doc.batch) {
        // What was committed goes, in the folder it was read from; another
        // file put under its name meanwhile stays.
        const FileAt& at = doc.batch->committed->at();
        // The removal is given the committed file's descriptor, so a different file now under that
        // name stays.
        WalkedFolder(at.folder(), {}, {}).removeFile(at.name(), HeldLock::Keep, doc.batch->committed.get());
    }
    RecordNotices::documentsChanged(doc.mainID);
    return out;
}

// Covers the two tables this writer inserts into for every filed document, taken as a writes lock.
db::CommandLock documentsLock(QObject* owner) {
    return {{QStringLiteral("tblDocuments"), QStringLiteral("tblDocPath")}, db::LockKind::Writes, owner};
}

} // namespace mirl::core
