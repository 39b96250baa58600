#include "core/records/FolderCascade.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/records/DeletionRights.h"
#include "core/records/RecordNotices.h"
#include "core/records/Removal.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/SiteTrees.h"
#include "core/store/StorePaths.h"
#include "core/store/StoreRemoval.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/BoxStyle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace mirl::core {

namespace {

struct BatchFiles {
    QList<QPair<BatchArea, QString>> files; // batch folder as walked, the file as its row names it
    QList<BatchArea> folders;
    QStringList kept; // each batch whose files stay, and why
};

// Inside the caller's transaction: deletes the rows of every batch of folder
// `mainID` and returns what is to go from disk after the commit: the files
// the batch documents name directly inside their batch folder, then those
// folders if nothing else is left in them, each folder held as it was
// walked. A batch whose job row is gone is found by the folder its documents
// lie in, judged as any. A batch folder the site's trees refuse (its rows
// may name any folder), that this account may not change, or that nothing
// names any more, keeps its files, and the caller's box says so: the rows
// go all the same, so a row alone can never stop the folder's deletion.
BatchFiles takeBatchRows(db::Connection& conn, const QString& storeRoot, qint32 mainID) {
    // A batch names its folder in a text column.
    const QVariantList folder{QString::number(mainID)};
    const db::Recordset batches =
        conn.query(QStringLiteral("SELECT b.BatchID, j.JobFolder, b.BatchName FROM tblBatch b "
                                  "LEFT JOIN tblJobs j ON j.JobID = b.JobID WHERE b.MainID = ?"),
                   folder);
    QHash<qint64, BatchArea> areaOf;
    BatchFiles out;
    const SiteTrees trees = batches.recordCount() > 0 ? SiteTrees::of(conn, storeRoot) : SiteTrees{};
    for (int row = 0; row < batches.recordCount(); ++row) {
        const qint64 id = batches.valueAt(row, 0).toLongLong();
        const QString job = batches.valueAt(row, 1).toString();
        const QString name = batches.valueAt(row, 2).toString().trimmed();
        const auto keep = [&](const QString& why) {
            const QString line = QStringLiteral("Batch %1 keeps its files: %2").arg(name, why);
            qCWarning(lcCore).noquote() << line;
            out.kept << line;
        };
        BatchArea area;
        if (batches.valueAt(row, 1).isNull()) {
            QString why;
            const QString folder = batchFolderOfDocuments(conn, id, why);
            if (folder.isEmpty()) {
                keep(why);
                continue;
            }
            area = trees.areaAt(folder);
        } else {
            area = trees.area(job, id);
        }
        if (!area.ok()) {
            keep(area.refusal);
            continue;
        }
        if (!area.folder.isNull()) {
            try {
                FileLock::requireRemovable(area.folder.folder());
            } catch (const MirlError& e) {
                keep(e.description());
                continue;
            }
        }
        areaOf.insert(id, area);
        out.folders << area;
    }
    const db::Recordset docs =
        conn.query(QStringLiteral("DELETE FROM tblBatchDoc WHERE BatchID IN "
                                  "(SELECT BatchID FROM tblBatch WHERE MainID = ?) RETURNING BatchID, DocPath"),
                   folder);
    for (int row = 0; row < docs.recordCount(); ++row) {
        const auto area = areaOf.constFind(docs.valueAt(row, 0).toLongLong());
        if (area != areaOf.constEnd()) out.files.append({*area, docs.valueAt(row, 1).toString()});
    }
    conn.exec(QStringLiteral("DELETE FROM tblBatch WHERE MainID = ?"), folder);
    return out;
}

void removeBatchFiles(const BatchFiles& batch) {
    for (const auto& [area, file] : batch.files)
        SiteTrees::removeBatchFiles(area, {file}, SiteTrees::Held::Remove);
    for (const BatchArea& area : batch.folders)
        SiteTrees::removeBatchFolder(area, false);
}

} // namespace

void holdFolder(db::Connection& conn, qint32 mainID) {
    const QString lock = conn.dialect().isPostgres() ? QStringLiteral(" FOR SHARE") : QString();
    if (conn.scalar(QStringLiteral("SELECT MainID FROM tblMain WHERE MainID = ?") + lock, {mainID}).isNull())
        throw MirlError(db::err::RowDeleted, QStringLiteral("FolderCascade"),
                        QStringLiteral("Folder %1 no longer exists.").arg(mainID));
}

QStringList deleteFolder(db::Connection& conn, const QString& storeRoot, qint32 mainID) {
    const QString name = storeFolderName(mainID);
    const QString storeFolder = writtenInsideTree(storeRoot, name);
    // Files that cannot go are said before any row goes; the folder as the
    // removal walks it, from the store's root as named (a link there, where
    // ever it leads, refuses).
    if (!storeFolder.isEmpty()) FileLock::requireRemovable(storeRoot, storeFolder);
    RemovedFiles files;
    BatchFiles batch;
    const QStringList left = runRemoval(conn, "deleteFolder", files, [&] {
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
    });
    // The folder's own directory, and its archive directories, go when
    // nothing is left in them: a file no row names is never deleted. One
    // that a lock still holds goes at the sweep after a log-in.
    if (!removeEmptyFolder(storeFolder)) markFolderForSweep(storeRoot, name);
    QSet<QString> trees;
    for (const NamedFile& f : files.files())
        if (f.tree != storeRoot && QDir::isAbsolutePath(f.tree) && !trees.contains(f.tree)) {
            trees.insert(f.tree);
            if (!removeEmptyFolder(f.tree + QLatin1Char('/') + name, f.top))
                markFolderForSweep(f.tree, name, f.top);
        }
    removeBatchFiles(batch);
    RecordNotices::folderChanged(mainID);
    return left + batch.kept;
}

Box keptFilesBox(const QStringList& kept, const QString& heading) {
    // A box fits a screen: past the first few, the log names the rest.
    constexpr int kShown = 8;
    QString text = heading + QStringLiteral("\n\n") + kept.mid(0, kShown).join(QStringLiteral("\n\n"));
    if (kept.size() > kShown)
        text += QStringLiteral("\n\n... and %1 more; the log names each of them.").arg(kept.size() - kShown);
    return {text, ui::vbOKOnly | ui::vbExclamation};
}

namespace {

Outcome deleteFolderAs(Session& s, Deletion kind, qint32 mainID, QStringList* kept) {
    return mayDelete(s, kind, mainID).then([&s, mainID, kept] {
        const QStringList left = deleteFolder(s.link.sharedConn(), s.link.ImageStoragePath, mainID);
        Outcome deleted;
        if (kept)
            *kept << left;
        else if (!left.isEmpty())
            deleted.add(Outcome::stopped(keptFilesBox(left)));
        deleted.add(LogHistory(s, hist::DeleteFolder, mainID, 0));
        return deleted;
    });
}

} // namespace

Outcome deleteFolder(Session& s, qint32 mainID, QStringList* kept) {
    return deleteFolderAs(s, Deletion::Folder, mainID, kept);
}

Outcome purgeFolder(Session& s, qint32 mainID, QStringList* kept) {
    return deleteFolderAs(s, Deletion::Purge, mainID, kept);
}

db::CommandLock folderRemovalLock(QObject* owner) {
    return {{QStringLiteral("tblMain"), QStringLiteral("tblDocuments"), QStringLiteral("tblDocPath")},
            db::LockKind::Writes,
            owner};
}

QStringList deleteFolderBatches(db::Connection& conn, const QString& storeRoot, qint32 mainID) {
    requireNoTransaction(conn, "deleteFolderBatches");
    BatchFiles batch;
    {
        db::Transaction t(conn);
        batch = takeBatchRows(conn, storeRoot, mainID);
        t.commit();
    }
    removeBatchFiles(batch);
    return batch.kept;
}

} // namespace mirl::core
