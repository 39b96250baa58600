#include "core/records/FolderCascade.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreFiles.h"
#include "core/records/RecordNotices.h"
#include "core/records/StepSeam.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace mirl::core {

namespace {

struct BatchFiles {
    QList<QPair<QString, QString>> files; // batch folder, the file as its row names it
    QStringList folders;
    SiteTrees trees;
};

// Inside the caller's transaction: deletes the rows of every batch of folder
// `mainID` and returns what is to go from disk after the commit: the files
// the batch documents name directly inside their batch folder, then those
// folders if nothing else is left in them. A batch folder the site's trees
// refuse (its job row may name any folder) is left alone.
BatchFiles takeBatchRows(db::Connection& conn, const QString& storeRoot, qint32 mainID) {
    // A batch names its folder in a text column.
    const QVariantList folder{QString::number(mainID)};
    const db::Recordset batches =
        conn.query(QStringLiteral("SELECT b.BatchID, j.JobFolder FROM tblBatch b "
                                  "LEFT JOIN tblJobs j ON j.JobID = b.JobID WHERE b.MainID = ?"),
                   folder);
    QHash<qint64, QString> folderOf;
    BatchFiles out;
    if (batches.recordCount() > 0) out.trees = SiteTrees::of(conn, storeRoot);
    for (int row = 0; row < batches.recordCount(); ++row) {
        const QString job = batches.valueAt(row, 1).toString();
        if (job.trimmed().isEmpty()) continue;
        const Confined area = out.trees.batchFolder(job, batches.valueAt(row, 0).toLongLong());
        if (!area.ok()) {
            qCWarning(lcCore).noquote() << "batch" << batches.valueAt(row, 0).toLongLong()
                                        << "keeps its files:" << area.refusal;
            continue;
        }
        folderOf.insert(batches.valueAt(row, 0).toLongLong(), area.path);
        out.folders << area.path;
    }
    const db::Recordset docs =
        conn.query(QStringLiteral("DELETE FROM tblBatchDoc WHERE BatchID IN "
                                  "(SELECT BatchID FROM tblBatch WHERE MainID = ?) RETURNING BatchID, DocPath"),
                   folder);
    for (int row = 0; row < docs.recordCount(); ++row) {
        const QString batchFolder = folderOf.value(docs.valueAt(row, 0).toLongLong());
        if (!batchFolder.isEmpty()) out.files.append({batchFolder, docs.valueAt(row, 1).toString()});
    }
    conn.exec(QStringLiteral("DELETE FROM tblBatch WHERE MainID = ?"), folder);
    return out;
}

void removeBatchFiles(const BatchFiles& batch) {
    for (const auto& [folder, file] : batch.files)
        batch.trees.removeBatchFiles(folder, {file}, SiteTrees::Held::Remove);
    for (const QString& folder : batch.folders)
        batch.trees.removeBatchFolder(folder, false);
}

} // namespace

void holdFolder(db::Connection& conn, qint32 mainID) {
    const QString lock = conn.dialect().isPostgres() ? QStringLiteral(" FOR SHARE") : QString();
    if (conn.scalar(QStringLiteral("SELECT MainID FROM tblMain WHERE MainID = ?") + lock, {mainID}).isNull())
        throw MirlError(db::err::RowDeleted, QStringLiteral("FolderCascade"),
                        QStringLiteral("Folder %1 no longer exists.").arg(mainID));
}

void deleteFolder(db::Connection& conn, const QString& storeRoot, qint32 mainID) {
    requireNoTransaction(conn, "deleteFolder");
    const QString name = storeFolderName(mainID);
    const QString storeFolder = insideTree(storeRoot, name);
    // Files that cannot go are said before any row goes.
    if (!storeFolder.isEmpty()) FileLock::requireRemovable(storeFolder);
    QList<NamedFile> files;
    BatchFiles batch;
    try {
        db::Transaction t(conn);
        const QVariantList id{mainID};
        // The folder row first: on the server kind a station adding a
        // document holds it, and the statements below then see that document.
        conn.exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), id);
        files = takeFileRows(conn, storeRoot,
                             QStringLiteral("DocID IN (SELECT DocID FROM tblDocuments WHERE MainID = ?)"), id);
        conn.exec(QStringLiteral("DELETE FROM tblDocuments WHERE MainID = ?"), id);
        for (const char* table : {"tblArch", "tblOwner", "tblRet", "tblVer", "tblVerLatest"})
            conn.exec(QStringLiteral("DELETE FROM %1 WHERE MainID = ?").arg(QLatin1String(table)), id);
        batch = takeBatchRows(conn, storeRoot, mainID);
        for (const QString& folder : batch.folders)
            FileLock::requireRemovable(folder);
        seam::reach("rows");
        t.commit();
    } catch (...) {
        abandonRemoval(files);
        throw;
    }
    seam::reach("committed");
    removeFilesOfRows(conn, files);
    // The folder's own directory, and its archive directories, go when
    // nothing is left in them: a file no row names is never deleted. One
    // that a lock still holds goes at the sweep after a log-in.
    if (!removeEmptyFolder(storeFolder)) markFolderForSweep(storeRoot, name);
    QSet<QString> trees;
    for (const NamedFile& f : files)
        if (f.tree != storeRoot && QDir::isAbsolutePath(f.tree) && !trees.contains(f.tree)) {
            trees.insert(f.tree);
            if (!removeEmptyFolder(f.tree + QLatin1Char('/') + name)) markFolderForSweep(f.tree, name);
        }
    removeBatchFiles(batch);
    RecordNotices::folderChanged(mainID);
}

Outcome deleteFolder(Session& s, qint32 mainID) {
    deleteFolder(s.link.sharedConn(), s.link.ImageStoragePath, mainID);
    Outcome deleted;
    deleted.add(LogHistory(s, hist::DeleteFolder, mainID, 0));
    return deleted;
}

void deleteFolderBatches(db::Connection& conn, const QString& storeRoot, qint32 mainID) {
    requireNoTransaction(conn, "deleteFolderBatches");
    BatchFiles batch;
    {
        db::Transaction t(conn);
        batch = takeBatchRows(conn, storeRoot, mainID);
        t.commit();
    }
    removeBatchFiles(batch);
}

} // namespace mirl::core
