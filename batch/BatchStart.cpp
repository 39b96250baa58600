#include "batch/BatchStart.h"

#include "batch/BatchRecords.h"
#include "batch/Jobs.h"
#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/fields/FieldLists.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDateTime>

namespace mirl::batch {

namespace {
const QString kBatchStartSource = QStringLiteral("BatchStart");
}

QList<FolderChoice> foldersForBatches(core::Link& link) {
    link.SharedSQL = core::GetFolderFieldList(link);
    const QString columns = link.SharedSQL.isEmpty() ? QStringLiteral("*") : link.SharedSQL;
    // One statement for all folders instead of one archive look-up per folder.
    const db::Recordset rs = link.sharedConn().query(
        QStringLiteral("SELECT %1 FROM tblMain WHERE NOT %2 ORDER BY MainID")
            .arg(columns, core::archivedFolderTest(QStringLiteral("tblMain.MainID"))));
    QList<FolderChoice> out;
    for (int r = 0; r < rs.recordCount(); ++r)
        out << FolderChoice{rs.valueAt(r, 0).toInt(), core::folderEntryText(rs, r)};
    return out;
}

db::CommandLock startLock(QObject* owner) {
    return {{QStringLiteral("tblBatch")}, db::LockKind::Writes, owner};
}

StartResult startBatch(core::Session& s, const BatchEntries& e) {
    db::Connection& conn = s.link.sharedConn();
    NewBatch row;
    row.jobID = e.jobID;
    row.mainID = e.mainID;
    row.name = e.name;
    row.priority = e.priority;
    row.description = e.description;
    row.userID = s.settings.LoginUserName;
    row.stationID = s.rights.StationID;
    row.created = QDateTime::currentDateTime();
    const core::SiteTrees trees = core::SiteTrees::of(s.link);
    const qint32 batchID = insertBatch(conn, row);
    if (batchID == 0) return StartResult::NameTaken;

    const std::optional<JobRow> job = readJob(conn, e.jobID);
    if (!job) {
        s.handover.BatchJobFolder.clear();
        s.handover.CurrentBatchName.clear();
        s.handover.BatchFolderPath.clear();
        s.handover.BatchFolderHeld.reset();
        s.handover.BatchThreshold = 0;
        deleteBatch(conn, trees, batchID, BatchFolder::Remove);
        return StartResult::JobGone;
    }
    s.handover.BatchJobFolder = job->folder;
    s.handover.BatchThreshold = job->threshold;
    s.handover.CurrentBatchName = e.name;
    s.handover.BatchDocSep = job->docSep ? 1 : 0;
    s.handover.CurrentBatchID = batchID;
    s.handover.BatchFolderPath = core::batchFolderPath(job->folder, batchID);
    s.handover.BatchFolderHeld.reset();

    // A batch that cannot get its folder never started: its row goes again,
    // so the name can be used once the job's folder is put right. Its folder
    // is judged before it is made, and made through the folders its
    // judgement walks: what the job row names may lie anywhere, and the
    // folder made is the one the station works in, whatever its name leads
    // to afterwards.
    const auto refused = [&](const core::Confined& area) {
        s.handover.BatchFolderPath.clear();
        deleteBatch(conn, trees, batchID, BatchFolder::Keep);
        throw MirlError(err::PathNotFound, kBatchStartSource,
                        QStringLiteral("Batch %1 cannot use the folder of job %2. %3")
                            .arg(e.name, job->name, area.refusal));
    };
    if (const core::Confined area = trees.batchFolder(job->folder, batchID); !area.ok()) refused(area);
    core::seam::reach("judged");
    // Judged: what is made in the job's area from now on is shared as the
    // job folder is.
    filemodes::addSharedTree(core::jobFolderTree(job->folder));
    const core::BatchArea made = trees.makeArea(job->folder, batchID);
    if (!made.ok() || made.folder.isNull()) refused(made.confined());
    s.handover.BatchFolderHeld = made.folder.folder();
    return StartResult::Started;
}

} // namespace mirl::batch
