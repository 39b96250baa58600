#include "batch/IndexCommit.h"

#include "batch/BatchRecords.h"
#include "core/Session.h"
#include "core/store/Bates.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreCopies.h"
#include "platform/base/FileLock.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"

#include <QTemporaryDir>

namespace mirl::batch {

CommitResult commitIndexedDocument(core::Link& link, const IndexedDocument& doc, const StampTold& told) {
    CommitResult result;
    // Committed or deleted by another station meanwhile: its file, and with
    // the batch's last document its folder, went with it.
    const auto takenBack = [&] {
        if (holdsBatchDoc(link.sharedConn(), doc.source)) return false;
        result.outcome = CommitOutcome::TakenBack;
        return true;
    };
    const QString batchName = doc.source.batchName.isEmpty() ? QString::number(doc.source.batchID)
                                                             : doc.source.batchName;
    const auto refuse = [&](const QString& why) {
        return MirlError(err::PathFileAccess, QStringLiteral("Index"),
                         QStringLiteral("Document of batch %1 not committed. %2").arg(batchName, why));
    };
    // The folder the claim walked: the file is opened, locked and removed there.
    const core::BatchArea& area = doc.source.area;
    if (!area.ok())
        throw refuse(area.refusal.isEmpty() ? QStringLiteral("Its batch folder is not held.") : area.refusal);
    QString refusal;
    const QString name = core::SiteTrees::documentName(area.path, doc.source.batchFile, refusal);
    if (!refusal.isEmpty()) throw refuse(refusal);
    // The batch file is locked from before it is opened until it is removed
    // after the commit: a page turned into it meanwhile would be lost with it.
    FileLock batchFile;
    try {
        batchFile = area.folder.isNull() ? FileLock() : FileLock(area.folder.file(name));
    } catch (const MirlError& e) {
        if (!FileLock::isBusy(e) && takenBack()) return result;
        throw;
    }
    // Opened once, through the folder's descriptor, and checked on that
    // opening: what is copied is what was checked, whatever the name leads
    // to meanwhile.
    const core::BatchDocument opened = core::SiteTrees::openDocument(area, name);
    if (!opened.ok()) {
        if (opened.missing && takenBack()) return result;
        throw refuse(opened.refusal);
    }
    // The stamp goes on a working copy: the batch file stays as it was until
    // the document is in.
    QTemporaryDir work(folders::workFolderTemplate());
    if (!work.isValid())
        throw MirlError(err::PathFileAccess, QStringLiteral("Index"),
                        QStringLiteral("Path/File access error"));
    const QString copy = work.filePath(name);
    core::copyOpenedFile(opened.opened->fd(), opened.opened->at().path(), copy);

    core::Result<QString> stamped = core::StampBates(link, copy);
    result.stamp = stamped.value;
    // Told at once: a switch that cannot be read lets the commit go on.
    const bool failed = stamped.outcome.kind() != core::Outcome::Kind::Done;
    told(std::move(stamped.outcome));
    if (failed || result.stamp == QLatin1String("FAILED")) {
        result.outcome = CommitOutcome::StampFailed;
        return result;
    }

    core::NewDocument nd;
    nd.mainID = doc.mainID;
    nd.fields = doc.fields;
    nd.file = core::openOwnFile(copy);
    nd.preferredName = name;
    nd.placement = core::Placement::Move;
    nd.batch = doc.source;
    nd.batch->committed = opened.opened;
    try {
        result.written = core::writeDocument(link.sharedConn(), link.ImageStoragePath, nd);
    } catch (const MirlError& e) {
        if (e.number() != db::err::RowChanged) throw;
        result.outcome = CommitOutcome::TakenBack;
    }
    return result;
}

db::CommandLock commitLock(QObject* owner) {
    return {{QStringLiteral("tblDocuments"), QStringLiteral("tblBatch"), QStringLiteral("tblBatchDoc")},
            db::LockKind::Writes,
            owner};
}

} // namespace mirl::batch
