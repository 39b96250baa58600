/*
 * Reads and changes batch rows in tblBatch and their documents in tblBatchDoc, and maps status
 * codes to queues and states. Most changes are guarded UPDATE or DELETE statements whose WHERE
 * repeats the status, user and station the caller last saw, so a change made elsewhere touches no
 * row and the function returns false or 0 instead of throwing. Indexing claims pair the row change
 * with claims::hold and claims::letGo. Files and folders are removed only after the row change has
 * committed, and only inside a BatchArea the caller holds.
 */
#include "batch/BatchRecords.h"

#include "batch/ClaimHolds.h"
#include "batch/Log.h"
#include "core/StepSeam.h"
#include "core/records/DocumentWriter.h"
#include "core/store/SiteTrees.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

namespace mirl::batch {

namespace {

const QString kBatchRecordsSource = QStringLiteral("BatchRecords");

// The column order fixes the indexes batchRows reads, from 0 for BatchID to 11 for JobFolder; the
// LEFT JOIN leaves JobFolder null once the job row is gone.
const QString kSelect = QStringLiteral(
    "SELECT b.BatchID, b.JobID, b.MainID, b.BatchName, b.Status, b.Priority, b.CreateDate, b.UserID, "
    "b.StationID, b.DocCount, b.BatchDesc, j.JobFolder FROM tblBatch b LEFT JOIN tblJobs j ON j.JobID = "
    "b.JobID");

QList<BatchRow> batchRows(const db::Recordset& rs) {
    QList<BatchRow> out;
    for (int r = 0; r < rs.recordCount(); ++r) {
        BatchRow b;
        b.batchID = rs.valueAt(r, 0).toInt();
        b.jobID = rs.valueAt(r, 1).toInt();
        // MainID is stored as text (insertBatch writes a number string), so it is trimmed and
        // parsed.
        b.mainID = rs.valueAt(r, 2).toString().trimmed().toInt();
        b.name = rs.valueAt(r, 3).toString();
        b.status = rs.valueAt(r, 4).toInt();
        b.priority = rs.valueAt(r, 5).toInt();
        // Dates are read through the dialect, matching how insertBatch writes them with dateValue.
        b.createDate = db::SqlDialect::toDateTime(rs.valueAt(r, 6));
        b.userID = rs.valueAt(r, 7).toString();
        b.stationID = rs.valueAt(r, 8).toString();
        // A null DocCount leaves the BatchRow default in place.
        if (!rs.valueAt(r, 9).isNull()) b.docCount = rs.valueAt(r, 9).toInt();
        b.description = rs.valueAt(r, 10).toString();
        b.jobFolder = rs.valueAt(r, 11).toString();
        out << b;
    }
    return out;
}

// The batch's folder as its job gives it now, or, its job row gone, the one
// its documents lie in; "" when the batch is gone or nothing names one
// (`refusal` says why).
QString folderOf(db::Connection& conn, qint32 batchID, QString& refusal) {
    const db::Recordset rs =
        conn.query(QStringLiteral("SELECT j.JobID, j.JobFolder FROM tblBatch b LEFT JOIN tblJobs j "
                                  "ON j.JobID = b.JobID WHERE b.BatchID = ?"),
                   {batchID});
    // No row means the batch is gone; refusal is left as it was.
    if (rs.recordCount() == 0) return {};
    // A null JobID means the job row is missing, so the folder is worked out from where the
    // batch's documents lie.
    if (rs.valueAt(0, 0).isNull()) return core::batchFolderOfDocuments(conn, batchID, refusal);
    const QString folder = core::batchFolderPath(rs.valueAt(0, 1).toString(), batchID);
    if (folder.isEmpty()) refusal = QStringLiteral("Its job names no folder.");
    return folder;
}

} // namespace

// ---- Codes ---------------------------------------------------------------

Queue queueOf(int code) {
    // Each queue has exactly three codes: Ready, In Progress and On Hold; any other code has no
    // queue.
    switch (code) {
    case status::ScanReady:
    case status::ScanInProgress:
    case status::ScanOnHold:
        return Queue::Scan;
    case status::IndexReady:
    case status::IndexInProgress:
    case status::IndexOnHold:
        return Queue::Index;
    case status::CommitReady:
    case status::CommitInProgress:
    case status::CommitOnHold:
        return Queue::Commit;
    default:
        return Queue::None;
    }
}

State stateOf(int code) {
    if (queueOf(code) == Queue::None) return State::None;
    // Relies on the code layout: Ready codes are below 10, On Hold codes are above 40, and In
    // Progress codes lie in between.
    if (code < 10) return State::Ready;
    return code > 40 ? State::OnHold : State::InProgress;
}

int statusCode(Queue queue, State state) {
    // Builds Ready as the queue's number d, In Progress as d*11 and On Hold as 40+d; for d = 2
    // that gives 2, 22 and 42.
    const int d = int(queue);
    if (d == 0) return 0;
    switch (state) {
    case State::Ready:
        return d;
    case State::InProgress:
        return d * 11;
    case State::OnHold:
        return 40 + d;
    case State::None:
        break;
    }
    return 0;
}

QString queueName(int code) {
    switch (queueOf(code)) {
    case Queue::Scan:
        return QStringLiteral("Scan");
    case Queue::Index:
        return QStringLiteral("Index");
    case Queue::Commit:
        return QStringLiteral("Commit");
    case Queue::None:
        break;
    }
    // Codes outside every queue are shown as their number.
    return QString::number(code);
}

QString stateName(int code) {
    switch (stateOf(code)) {
    case State::Ready:
        return QStringLiteral("Ready");
    case State::InProgress:
        return QStringLiteral("In Progress");
    case State::OnHold:
        return QStringLiteral("On Hold");
    case State::None:
        break;
    }
    // Empty for a code that has no state.
    return {};
}

// ---- Reading ---------------------------------------------------------------

QString BatchRow::folder() const {
    // No folder when the job row is gone (JobFolder came back null from the join).
    return jobFolder.isEmpty() ? QString() : core::batchFolderPath(jobFolder, batchID);
}

core::BatchArea BatchRow::area(const core::SiteTrees& trees) const {
    if (jobFolder.isEmpty()) {
        core::BatchArea none;
        none.refusal = QStringLiteral("The job of batch %1 no longer exists.").arg(name);
        return none;
    }
    return trees.area(jobFolder, batchID);
}

std::optional<BatchRow> readBatch(db::Connection& conn, qint32 batchID) {
    const QList<BatchRow> rows =
        batchRows(conn.query(kSelect + QStringLiteral(" WHERE b.BatchID = ?"), {batchID}));
    // nullopt when no batch has this ID.
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

bool targetFolderExists(db::Connection& conn, qint32 mainID) {
    return conn.scalar(QStringLiteral("SELECT count(*) FROM tblMain WHERE MainID = ?"), {mainID}).toInt() > 0;
}

// Whether the program that took each batch for indexing has gone.
QList<BatchRow> withClaimers(db::Connection& conn, QList<BatchRow> rows) {
    // Only Index In Progress batches are checked, with one claim lookup each; the others keep
    // claimerGone false.
    for (BatchRow& b : rows)
        if (b.status == status::IndexInProgress)
            b.claimerGone = !claims::held(conn, b.batchID, b.userID, b.stationID);
    return rows;
}

QList<BatchRow> listBatches(db::Connection& conn) {
    return withClaimers(conn,
                        batchRows(conn.query(kSelect + QStringLiteral(" ORDER BY b.BatchName, b.BatchID"))));
}

QList<BatchRow> indexReadyBatches(db::Connection& conn, const QString& userID, const QString& stationID) {
    // Fetches Index Ready batches plus this user and station's own In Progress ones, by priority
    // and then name; the own ones are kept only when their claiming program is gone, so a batch a
    // running program still holds is left out.
    const QList<BatchRow> rows = withClaimers(
        conn, batchRows(conn.query(
                  kSelect + QStringLiteral(" WHERE b.Status = ? OR (b.Status = ? AND b.UserID = ? "
                                           "AND b.StationID = ?) ORDER BY b.Priority, b.BatchName"),
                  {status::IndexReady, status::IndexInProgress, userID, stationID})));
    QList<BatchRow> out;
    for (const BatchRow& b : rows)
        if (b.status == status::IndexReady || b.claimerGone) out << b;
    return out;
}

QList<BatchDocRow> batchDocs(db::Connection& conn, qint32 batchID) {
    const db::Recordset rs =
        conn.query(QStringLiteral("SELECT BatchDocID, BatchID, DocNum, PageCount, DocPath FROM tblBatchDoc "
                                  "WHERE BatchID = ? ORDER BY DocNum, BatchDocID"),
                   {batchID});
    QList<BatchDocRow> out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out << BatchDocRow{rs.valueAt(r, 0).toInt(), rs.valueAt(r, 1).toInt(), rs.valueAt(r, 2).toInt(),
                           rs.valueAt(r, 3).toInt(), rs.valueAt(r, 4).toString()};
    return out;
}

// ---- Starting ----------------------------------------------------------------

bool batchNameTaken(db::Connection& conn, const QString& name) {
    // Without the case of any letter, as the unique index compares.
    return !conn.scalar(QStringLiteral("SELECT BatchID FROM tblBatch WHERE ") +
                            conn.dialect().ciEquals(QStringLiteral("BatchName")),
                        {name})
                .isNull();
}

qint32 insertBatch(db::Connection& conn, const NewBatch& b) {
    // A name that is already taken returns 0 without writing.
    if (batchNameTaken(conn, b.name)) return 0;
    try {
        db::Transaction t(conn);
        // A new batch starts as Scan In Progress, with MainID written as text.
        const qint64 id = conn.insertReturningId(
            QStringLiteral(
                "INSERT INTO tblBatch (JobID, MainID, BatchName, Status, Priority, CreateDate, UserID, "
                "StationID, BatchDesc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {b.jobID, QString::number(b.mainID), b.name, status::ScanInProgress, b.priority,
             conn.dialect().dateValue(b.created), b.userID, b.stationID, b.description},
            QStringLiteral("BatchID"));
        t.commit();
        return qint32(id);
    } catch (const MirlError& e) {
        // Another station took the name between the look-up and the insert:
        // the unique index refused the second one.
        if (e.number() == db::err::IntegrityViolation && batchNameTaken(conn, b.name)) return 0;
        throw;
    }
}

// ---- Moves -------------------------------------------------------------------

bool closeScan(db::Connection& conn, qint32 batchID, const QList<NewBatchDoc>& docs) {
    if (docs.isEmpty())
        throw MirlError(err::InvalidProcedureCall, kBatchRecordsSource,
                        QStringLiteral("A scan without documents is deleted, not closed."));
    db::Transaction t(conn);
    // The batch row first: on the server kind this holds it until the commit.
    const int moved =
        conn.exec(QStringLiteral("UPDATE tblBatch SET Status = ?, DocCount = ? WHERE BatchID = ? AND "
                                 "Status IN (?, ?, ?)"),
                  {status::IndexReady, int(docs.size()), batchID, status::ScanReady, status::ScanInProgress,
                   status::ScanOnHold});
    // Only a batch still in one of the three Scan codes moves; otherwise the function returns
    // false before any document is inserted or anything is committed.
    if (moved != 1) return false;
    QList<QVariantList> rows;
    for (const NewBatchDoc& d : docs)
        rows << QVariantList{batchID, d.docNum, d.pageCount, d.docPath, QStringLiteral("2")};
    conn.execMany(QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  rows);
    core::seam::reach("rows");
    t.commit();
    return true;
}

bool claimForIndexing(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID) {
    // The lock first: holding it, no running program holds this user and
    // station's claim of the batch, so one they made is a dead program's.
    if (!claims::hold(conn, batchID, userID, stationID)) return false;
    bool claimed = false;
    try {
        // Claims a Ready batch, or takes back one this same user and station already had In
        // Progress; exactly one changed row means it is claimed.
        claimed = conn.exec(QStringLiteral(
                                "UPDATE tblBatch SET Status = ?, UserID = ?, StationID = ? WHERE BatchID = ? "
                                "AND (Status = ? OR (Status = ? AND UserID = ? AND StationID = ?))"),
                            {status::IndexInProgress, userID, stationID, batchID, status::IndexReady,
                             status::IndexInProgress, userID, stationID}) == 1;
    } catch (...) {
        // The hold is let go on any exception, so a failed update leaves no claim behind.
        claims::letGo(conn, batchID, userID, stationID);
        throw;
    }
    // Also let go when another station got the batch first.
    if (!claimed) claims::letGo(conn, batchID, userID, stationID);
    return claimed;
}

bool releaseFromIndexing(db::Connection& conn, qint32 batchID, const QString& userID,
                         const QString& stationID) {
    // Goes back to Index Ready only while the claim is still this user and station's and at least
    // one document is left.
    const bool released =
        conn.exec(QStringLiteral("UPDATE tblBatch SET Status = ? WHERE BatchID = ? AND Status = ? AND "
                                 "UserID = ? AND StationID = ? AND "
                                 "EXISTS (SELECT 1 FROM tblBatchDoc WHERE tblBatchDoc.BatchID = ?)"),
                  {status::IndexReady, batchID, status::IndexInProgress, userID, stationID, batchID}) == 1;
    // Kept while the claim is still theirs (its last document is gone, so
    // it waits to be ended).
    if (released ||
        conn.scalar(QStringLiteral("SELECT count(*) FROM tblBatch WHERE BatchID = ? AND Status = ? AND "
                                   "UserID = ? AND StationID = ?"),
                    {batchID, status::IndexInProgress, userID, stationID})
                .toInt() == 0)
        claims::letGo(conn, batchID, userID, stationID);
    return released;
}

bool holdsBatchDoc(db::Connection& conn, const core::BatchSource& source) {
    // True only while the document belongs to the batch and the batch is still claimed In Progress
    // by the source's user and station.
    return conn.scalar(QStringLiteral(
                           "SELECT count(*) FROM tblBatchDoc d JOIN tblBatch b ON b.BatchID = d.BatchID "
                           "WHERE d.BatchDocID = ? AND b.BatchID = ? AND b.Status = ? AND b.UserID = ? "
                           "AND b.StationID = ?"),
                       {source.batchDocID, source.batchID, status::IndexInProgress, source.userID,
                        source.stationID})
               .toInt() > 0;
}

namespace {

// The batch folder the claim walked and holds: what is removed is removed
// there.
void requireHeld(const core::BatchArea& area) {
    if (!area.ok())
        throw MirlError(err::InvalidProcedureCall, kBatchRecordsSource,
                        QStringLiteral("The batch's folder as its claim holds it is needed."));
}

} // namespace

bool discardBatchDoc(db::Connection& conn, const core::BatchSource& source) {
    requireHeld(source.area);
    try {
        db::Transaction t(conn);
        // A RowChanged error from takeFromBatch means the document or claim moved elsewhere: false
        // is returned and no file is removed.
        core::takeFromBatch(conn, source);
        t.commit();
    } catch (const MirlError& e) {
        if (e.number() == db::err::RowChanged) return false;
        throw;
    }
    // The document's file is removed only after the commit.
    core::SiteTrees::removeBatchFiles(source.area, {source.batchFile});
    return true;
}

bool endIndexedBatch(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID,
                     const core::BatchArea& claimed) {
    requireHeld(claimed);
    {
        db::Transaction t(conn);
        // The row is deleted only while this user and station claim it and no document is left.
        const int gone = conn.exec(
            QStringLiteral("DELETE FROM tblBatch WHERE BatchID = ? AND Status = ? AND UserID = ? AND "
                           "StationID = ? AND "
                           "NOT EXISTS (SELECT 1 FROM tblBatchDoc WHERE tblBatchDoc.BatchID = ?)"),
            {batchID, status::IndexInProgress, userID, stationID, batchID});
        // Returning here leaves the transaction uncommitted.
        if (gone != 1) return false;
        t.commit();
    }
    // The claim is let go after the commit, before the folder is removed.
    claims::letGo(conn, batchID, userID, stationID);
    // Nothing names the folder of a batch that is gone: the one the claim
    // walked goes (the job's row may have changed since).
    core::SiteTrees::removeBatchFolder(claimed);
    return true;
}

int setQueueState(db::Connection& conn, qint32 batchID, int shownStatus, State state, const QString& userID,
                  const QString& stationID) {
    // Only Ready and On Hold can be set, and the new code stays in the shown code's queue.
    if (state != State::Ready && state != State::OnHold) return 0;
    const int code = statusCode(queueOf(shownStatus), state);
    if (code == 0) return 0;
    const int changed = conn.exec(
        QStringLiteral("UPDATE tblBatch SET Status = ?, UserID = ?, StationID = ? WHERE BatchID = ? AND "
                       "Status = ?"),
        {code, userID, stationID, batchID, shownStatus});
    // 0 when the row's status is no longer the shown one, so nothing was written.
    return changed == 1 ? code : 0;
}

bool setPriority(db::Connection& conn, qint32 batchID, int shownPriority, int priority, const QString& userID,
                 const QString& stationID) {
    if (priority < 1 || priority > 5) return false;
    QString sql =
        QStringLiteral("UPDATE tblBatch SET Priority = ?, UserID = ?, StationID = ? WHERE BatchID = ?");
    QVariantList values{priority, userID, stationID, batchID};
    // A shown priority of 0 skips the priority check, so the write happens whatever the row holds.
    if (shownPriority != 0) {
        sql += QStringLiteral(" AND Priority = ?");
        values << shownPriority;
    }
    return conn.exec(sql, values) == 1;
}

// ---- Deleting ------------------------------------------------------------------

bool deleteBatch(db::Connection& conn, const core::SiteTrees& trees, qint32 batchID, BatchFolder files,
                 QString* filesLeft) {
    QString folder, unnamed;
    {
        db::Transaction t(conn);
        // The folder is looked up inside the transaction, before the rows that name it are
        // deleted.
        folder = folderOf(conn, batchID, unnamed);
        // Documents are deleted first, then the batch; if no batch row is deleted, the function
        // returns false without committing.
        conn.exec(QStringLiteral("DELETE FROM tblBatchDoc WHERE BatchID = ?"), {batchID});
        const int gone = conn.exec(QStringLiteral("DELETE FROM tblBatch WHERE BatchID = ?"), {batchID});
        if (gone == 0) return false;
        core::seam::reach("batch deleted");
        t.commit();
    }
    // Keep never touches the files.
    if (files == BatchFolder::Keep) return true;
    // When no folder could be named, the reason goes to the log and to filesLeft, and the delete
    // still counts as done.
    if (folder.isEmpty()) {
        qCWarning(lcBatch).noquote() << "batch" << batchID << "deleted; its files stay:" << unnamed;
        if (filesLeft) *filesLeft = unnamed;
        return true;
    }
    // Walked once: what is judged here is what is emptied.
    const core::BatchArea area = trees.areaAt(folder);
    if (!area.refusal.isEmpty()) {
        qCWarning(lcBatch).noquote() << "batch" << batchID << "deleted; its files stay:" << area.refusal;
        if (filesLeft) *filesLeft = area.refusal;
        return true;
    }
    // Remove deletes the whole folder and Empty deletes only its files; Keep was already handled
    // above.
    switch (files) {
    case BatchFolder::Remove:
        core::SiteTrees::removeBatchFolder(area);
        break;
    case BatchFolder::Empty:
        core::SiteTrees::emptyBatchFolder(area);
        break;
    case BatchFolder::Keep:
        break;
    }
    return true;
}

} // namespace mirl::batch
