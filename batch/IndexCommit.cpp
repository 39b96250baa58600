#include "batch/IndexCommit.h"

#include "batch/BatchRecords.h"
#include "core/Session.h"
#include "core/store/Bates.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "windowhost/Outcomes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace mirl::batch {

CommitResult commitIndexedDocument(core::Link& link, const IndexedDocument& doc) {
    CommitResult result;
    // Committed or deleted by another station meanwhile: its file, and with
    // the batch's last document its folder, went with it.
    const auto takenBack = [&] {
        if (holdsBatchDoc(link.sharedConn(), doc.source)) return false;
        result.outcome = CommitOutcome::TakenBack;
        return true;
    };
    // Only a plain file directly in the batch's own folder is copied.
    const core::Confined file = core::SiteTrees::of(link).batchFile(doc.source.batchFolder, doc.source.batchFile);
    if (!file.ok())
        throw MirlError(err::PathFileAccess, QStringLiteral("Index"),
                        QStringLiteral("Document of batch %1 not committed. %2")
                            .arg(doc.source.batchID)
                            .arg(file.refusal));
    // The batch file is locked from its copy until it is removed after the
    // commit: a page turned into it meanwhile would be lost with it.
    FileLock batchFile;
    try {
        batchFile = FileLock(doc.source.batchFile);
    } catch (const MirlError& e) {
        if (!FileLock::isBusy(e) && takenBack()) return result;
        throw;
    }
    // The stamp goes on a working copy: the batch file stays as it was until
    // the document is in.
    QTemporaryDir work(folders::workFolderTemplate());
    if (!work.isValid())
        throw MirlError(err::PathFileAccess, QStringLiteral("Index"),
                        QStringLiteral("Path/File access error"));
    const QString name = QFileInfo(doc.source.batchFile).fileName();
    const QString copy = work.filePath(name);
    if (!QFile::copy(doc.source.batchFile, copy)) {
        if (takenBack()) return result;
        throw MirlError(err::FileNotFound, QStringLiteral("Index"),
                        QStringLiteral("File not found: ") + doc.source.batchFile);
    }
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);

    core::Result<QString> stamped = core::StampBates(link, copy);
    result.stamp = stamped.value;
    // Told at once: a switch that cannot be read lets the commit go on.
    const bool failed = windowhost::settle(std::move(stamped.outcome)) != core::Outcome::Kind::Done;
    if (failed || result.stamp == QLatin1String("FAILED")) {
        result.outcome = CommitOutcome::StampFailed;
        return result;
    }

    core::NewDocument nd;
    nd.mainID = doc.mainID;
    nd.fields = doc.fields;
    nd.file = copy;
    nd.preferredName = name;
    nd.placement = core::Placement::Move;
    nd.batch = doc.source;
    try {
        result.written = core::writeDocument(link.sharedConn(), link.ImageStoragePath, nd);
    } catch (const MirlError& e) {
        if (e.number() != db::err::RowChanged) throw;
        result.outcome = CommitOutcome::TakenBack;
    }
    return result;
}

} // namespace mirl::batch
