/*
 * Reads and writes tblJobs on a given connection. Every read uses the same SELECT, and jobRows
 * reads its columns by position. Every write builds its parameters with values, whose order
 * matches both the INSERT column list and the UPDATE SET list. Each write runs inside a
 * db::Transaction that is committed after its one statement. The update and the delete tell from
 * the affected-row count whether the job existed.
 */
#include "batch/Jobs.h"

#include "core/store/StorePaths.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

namespace mirl::batch {

namespace {

const QString kSelectJobs = QStringLiteral("SELECT JobID, JobName, JobDesc, JobFolder, Threshold, UserID, "
                                           "StationID, CreateDate, DocSep FROM tblJobs");

// Positions follow kSelectJobs, from 0 (JobID) to 8 (DocSep). DocSep is true only for a stored 1,
// so 0, null or any other number gives false.
QList<JobRow> jobRows(const db::Recordset& rs) {
    QList<JobRow> out;
    for (int r = 0; r < rs.recordCount(); ++r) {
        JobRow j;
        j.jobID = rs.valueAt(r, 0).toInt();
        j.name = rs.valueAt(r, 1).toString();
        j.description = rs.valueAt(r, 2).toString();
        j.folder = rs.valueAt(r, 3).toString();
        j.threshold = rs.valueAt(r, 4).toInt();
        j.userID = rs.valueAt(r, 5).toString();
        j.stationID = rs.valueAt(r, 6).toString();
        j.createDate = db::SqlDialect::toDateTime(rs.valueAt(r, 7));
        j.docSep = rs.valueAt(r, 8).toInt() == 1;
        out << j;
    }
    return out;
}

// The stamp's time goes through the dialect's date form, and docSep is stored as 1 or 0, the pair
// jobRows reads back.
QVariantList values(db::Connection& conn, const JobEntry& job, const Stamp& stamp) {
    return {job.name,         job.description,   job.folder,
            job.threshold,    stamp.userID,      stamp.stationID,
            conn.dialect().dateValue(stamp.when), job.docSep ? 1 : 0};
}

} // namespace

QList<JobRow> listJobs(db::Connection& conn) {
    return jobRows(conn.query(kSelectJobs + QStringLiteral(" ORDER BY JobName, JobID")));
}

std::optional<JobRow> readJob(db::Connection& conn, qint32 jobID) {
    const QList<JobRow> rows = jobRows(conn.query(kSelectJobs + QStringLiteral(" WHERE JobID = ?"), {jobID}));
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

// A null scalar means no row matched the case-insensitive comparison, so the name is free.
bool jobNameTaken(db::Connection& conn, const QString& name) {
    return !conn.scalar(QStringLiteral("SELECT JobID FROM tblJobs WHERE ") +
                            conn.dialect().ciEquals(QStringLiteral("JobName")),
                        {name})
                .isNull();
}

qint32 addJob(db::Connection& conn, const JobEntry& job, const Stamp& stamp) {
    db::Transaction t(conn);
    const qint64 id = conn.insertReturningId(
        QStringLiteral("INSERT INTO tblJobs (JobName, JobDesc, JobFolder, Threshold, UserID, StationID, CreateDate, "
                       "DocSep) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        values(conn, job, stamp), QStringLiteral("JobID"));
    t.commit();
    return qint32(id);
}

bool updateJob(db::Connection& conn, qint32 jobID, const JobEntry& job, const Stamp& stamp) {
    db::Transaction t(conn);
    const int n = conn.exec(QStringLiteral("UPDATE tblJobs SET JobName = ?, JobDesc = ?, JobFolder = ?, "
                                           "Threshold = ?, UserID = ?, StationID = ?, CreateDate = ?, DocSep = ? "
                                           "WHERE JobID = ?"),
                            values(conn, job, stamp) << jobID);
    t.commit();
    // An update of a vanished JobID changes no row, so n is 0 and false comes back; the
    // transaction is still committed.
    return n == 1;
}

bool deleteJob(db::Connection& conn, qint32 jobID) {
    db::Transaction t(conn);
    const int n = conn.exec(QStringLiteral("DELETE FROM tblJobs WHERE JobID = ?"), {jobID});
    t.commit();
    return n == 1;
}

FolderClash jobFolderClash(const QString& folder, const QString& storeRoot, const QStringList& archiveRoots) {
    // The image store is tested before the archive roots, so a folder overlapping both reports
    // ImageStore. An empty archive list can only give ImageStore or None.
    if (core::treesOverlap(folder, storeRoot)) return FolderClash::ImageStore;
    for (const QString& root : archiveRoots)
        if (core::treesOverlap(folder, root)) return FolderClash::Archive;
    return FolderClash::None;
}

db::CommandLock jobsLock(QObject* owner) {
    return {{QStringLiteral("tblJobs")}, db::LockKind::Writes, owner};
}

} // namespace mirl::batch
