#include "core/records/VersionChains.h"

#include "core/StepSeam.h"
#include "core/records/FolderCascade.h"
#include "core/records/RecordNotices.h"
#include "core/records/Removal.h"
#include "core/store/DocumentFiles.h"
#include "core/store/ImageStore.h"
#include "core/store/RowPaths.h"
#include "core/store/StorePaths.h"
#include "core/store/StorePlacement.h"
#include "core/store/StoreRemoval.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <vector>

namespace mirl::core {

namespace {

const QString kVersionChainsSource = QStringLiteral("VersionChains");
// Advisory lock class of version chains on the server kind.
constexpr int kChainLockClass = 0x4d56;

QVariant folderOf(db::Connection& conn, qint32 docID) {
    return conn.scalar(QStringLiteral("SELECT MainID FROM tblDocuments WHERE DocID = ?"), {docID});
}

QList<qint32> versionsOf(db::Connection& conn, qint32 docID, qint32 chain) {
    QList<qint32> docs;
    if (chain != 0) {
        const db::Recordset rs = conn.query(
            QStringLiteral("SELECT DocID FROM tblVer WHERE VerDocID = ? ORDER BY VerNum, DocID"), {chain});
        for (int row = 0; row < rs.recordCount(); ++row)
            docs << rs.valueAt(row, 0).toInt();
    }
    if (!docs.contains(docID)) docs << docID;
    return docs;
}

// Deletes document `docID`'s own rows (the chain's latest row is the
// caller's); returns the files its path rows named.
RemovedFiles deleteDocumentRows(db::Connection& conn, const QString& storeRoot, qint32 docID, int& deleted) {
    const QVariantList id{docID};
    RemovedFiles files = takeFileRows(conn, storeRoot, QStringLiteral("DocID = ?"), id);
    conn.exec(QStringLiteral("DELETE FROM tblArch WHERE DocID = ?"), id);
    conn.exec(QStringLiteral("DELETE FROM tblVer WHERE DocID = ?"), id);
    deleted += conn.exec(QStringLiteral("DELETE FROM tblDocuments WHERE DocID = ?"), id) > 0 ? 1 : 0;
    return files;
}

} // namespace

qint32 chainOf(db::Connection& conn, qint32 docID) {
    const QVariant v = conn.scalar(QStringLiteral("SELECT VerDocID FROM tblVer WHERE DocID = ?"), {docID});
    return v.isNull() ? 0 : v.toInt();
}

QVariant latestOfChain(db::Connection& conn, qint32 chain) {
    return conn.scalar(QStringLiteral("select docid from tblverlatest where verdocid=?"), {chain});
}

void lockChain(db::Connection& conn, qint32 chain) {
    if (chain != 0 && conn.dialect().isPostgres())
        conn.query(QStringLiteral("SELECT 1 FROM (SELECT pg_advisory_xact_lock(?, ?)) AS held"),
                   {kChainLockClass, chain});
}

void repointLatest(db::Connection& conn, qint32 chain) {
    if (chain == 0) return;
    const QVariant top =
        conn.scalar(QStringLiteral("SELECT max(VerNum) FROM tblVer WHERE VerDocID = ?"), {chain});
    if (top.isNull()) {
        conn.exec(QStringLiteral("DELETE FROM tblVerLatest WHERE VerDocID = ?"), {chain});
        return;
    }
    const db::Recordset rs = conn.query(
        QStringLiteral("SELECT MainID, DocID FROM tblVer WHERE VerDocID = ? AND VerNum = ? ORDER BY DocID"),
        {chain, top});
    const QVariantList row{rs.valueAt(0, 0), rs.valueAt(0, 1),
                           conn.dialect().dateValue(QDateTime::currentDateTime()), chain};
    const int updated = conn.exec(
        QStringLiteral("UPDATE tblVerLatest SET MainID = ?, DocID = ?, DateCreated = ? WHERE VerDocID = ?"),
        row);
    if (updated == 1) return;
    // None yet, or several left by older data: one row per chain.
    if (updated > 1) conn.exec(QStringLiteral("DELETE FROM tblVerLatest WHERE VerDocID = ?"), {chain});
    conn.exec(
        QStringLiteral("INSERT INTO tblVerLatest (MainID, DocID, DateCreated, VerDocID) VALUES (?, ?, ?, ?)"),
        row);
}

QList<qint32> deleteVersion(db::Connection& conn, const QString& storeRoot, qint32 docID, QStringList* left) {
    RemovedFiles files;
    int deleted = 0;
    QVariant folder;
    const QStringList stay = runRemoval(conn, "deleteVersion", files, [&] {
        const qint32 chain = chainOf(conn, docID);
        lockChain(conn, chain);
        folder = folderOf(conn, docID);
        files = deleteDocumentRows(conn, storeRoot, docID, deleted);
        repointLatest(conn, chain);
    });
    if (left) *left << stay;
    if (deleted && !folder.isNull()) RecordNotices::documentsChanged(folder.toInt());
    return deleted ? QList<qint32>{docID} : QList<qint32>{};
}

QList<qint32> deleteChain(db::Connection& conn, const QString& storeRoot, qint32 docID, QStringList* left) {
    RemovedFiles files;
    QList<qint32> gone;
    QVariant folder;
    const QStringList stay = runRemoval(conn, "deleteChain", files, [&] {
        const qint32 chain = chainOf(conn, docID);
        lockChain(conn, chain);
        folder = folderOf(conn, docID);
        for (qint32 x : versionsOf(conn, docID, chain)) {
            int deleted = 0;
            files.add(deleteDocumentRows(conn, storeRoot, x, deleted));
            if (deleted) gone << x;
        }
        if (chain != 0) conn.exec(QStringLiteral("DELETE FROM tblVerLatest WHERE VerDocID = ?"), {chain});
    });
    if (left) *left << stay;
    if (!gone.isEmpty() && !folder.isNull()) RecordNotices::documentsChanged(folder.toInt());
    return gone;
}

namespace {

// The documents of one chain, and the condition that names them.
struct ChainDocs {
    qint32 chain = 0;
    qint32 docID = 0;
    QList<qint32> docs;
    QString inDocs; // "DocID IN (?,...)"
    QVariantList ids;
};

struct Copy {
    qint64 pathID = 0;
    QString oldStored; // ImagePath as stored before the move
    QString newStored; // ImagePath after the move
};

// The chain's path rows, refused when a version is archived: its files stay
// where the archive names them.
db::Recordset movablePaths(db::Connection& conn, const ChainDocs& c) {
    db::Recordset paths = conn.query(
        QStringLiteral("SELECT DocPathID, ImagePath, ArchPath, ArchDate FROM tblDocPath WHERE ") + c.inDocs,
        c.ids);
    for (int row = 0; row < paths.recordCount(); ++row)
        if (!paths.valueAt(row, 3).isNull() && !paths.valueAt(row, 3).toString().trimmed().isEmpty())
            throw MirlError(kArchivedVersion, kVersionChainsSource,
                            QStringLiteral("The document has archived versions; it stays in its folder."));
    return paths;
}

// A row's file in the store, opened once by the resolver: its copy is read
// from that descriptor, whatever the name leads to meanwhile.
struct LiveFile {
    int row = 0;
    OpenedFilePtr file;
};

// The rows whose files are in the store, with those files opened. A file
// the resolver refuses (a link, a second name, a folder on the way swapped)
// is not copied: its row keeps its path, and `refused` says why. What
// cannot be removed from the source is said before anything is copied, in
// the words of the other removals.
QList<LiveFile> liveFiles(const QString& storeRoot, const db::Recordset& paths, QStringList& refused) {
    QList<LiveFile> live;
    QHash<QString, QStringList> sources;
    for (int row = 0; row < paths.recordCount(); ++row) {
        const QString stored = paths.valueAt(row, 1).toString();
        DocumentFile file = resolveDocumentFile(FileTrees{storeRoot, {}}, {stored, QString(), false});
        if (file.refused) refused << file.refusal;
        // A row whose file is missing keeps its path: naming the target
        // folder would point it at whatever file has that name there.
        if (file.where != DocumentFile::Where::Live) continue;
        sources[QFileInfo(file.path).path()] << QFileInfo(file.path).fileName();
        live.append({row, std::move(file.file)});
    }
    for (auto it = sources.cbegin(); it != sources.cend(); ++it)
        FileLock::requireRemovable(storeRoot, it.key(), it.value());
    return live;
}

// Points every row of the chain at the target folder and its copies, once
// the chain is what it was when the copies were made.
void repointChainRows(db::Connection& conn, const ChainDocs& c, qint32 targetMainID, int pathRows,
                      const QList<Copy>& copies) {
    holdFolder(conn, targetMainID);
    lockChain(conn, c.chain);
    const QList<qint32> now = versionsOf(conn, c.docID, c.chain);
    const int rowsNow =
        conn.scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE ") + c.inDocs, c.ids).toInt();
    if (QSet<qint32>(now.begin(), now.end()) != QSet<qint32>(c.docs.begin(), c.docs.end()) ||
        rowsNow != pathRows)
        throw MirlError(db::err::RowChanged, kVersionChainsSource,
                        QStringLiteral("The document's versions changed meanwhile."));
    for (qint32 d : c.docs) {
        const QVariantList row{targetMainID, d};
        if (conn.exec(QStringLiteral("UPDATE tblDocuments SET MainID = ? WHERE DocID = ?"), row) != 1)
            throw MirlError(db::err::RowDeleted, kVersionChainsSource,
                            QStringLiteral("Document %1 no longer exists.").arg(d));
        conn.exec(QStringLiteral("UPDATE tblArch SET MainID = ? WHERE DocID = ?"), row);
        conn.exec(QStringLiteral("UPDATE tblVer SET MainID = ? WHERE DocID = ?"), row);
        conn.exec(QStringLiteral("UPDATE tblDocPath SET MainID = ? WHERE DocID = ?"), row);
    }
    for (const Copy& copy : copies)
        if (conn.exec(
                QStringLiteral("UPDATE tblDocPath SET ImagePath = ? WHERE DocPathID = ? AND ImagePath = ?"),
                {copy.newStored, copy.pathID, copy.oldStored}) != 1)
            throw MirlError(db::err::RowChanged, kVersionChainsSource,
                            QStringLiteral("The document's files changed meanwhile."));
    if (c.chain != 0)
        conn.exec(QStringLiteral("UPDATE tblVerLatest SET MainID = ? WHERE VerDocID = ?"),
                  {targetMainID, c.chain});
}

// The chain `docID` is of, and the condition that names its documents.
ChainDocs chainDocs(db::Connection& conn, qint32 docID) {
    ChainDocs chain{chainOf(conn, docID), docID, {}, {}, {}};
    chain.docs = versionsOf(conn, docID, chain.chain);
    QStringList marks;
    for (qint32 d : chain.docs) {
        chain.ids << d;
        marks << QStringLiteral("?");
    }
    chain.inDocs = QStringLiteral("DocID IN (%1)").arg(marks.join(QLatin1Char(',')));
    return chain;
}

// The files first, each under a name of its own in the target folder. Each
// old file stays locked (in `held`) from its copy until it is removed, so a
// page saved into it meanwhile is not left behind in the old folder; each
// copy is a placement (in `placed`) until the rows name it, read from the
// file the resolver opened.
QList<Copy> copyFiles(const QString& storeRoot, const db::Recordset& paths, const QList<LiveFile>& live,
                      qint32 targetMainID, std::vector<FileLock>& held, std::vector<PlacedFile>& placed) {
    QList<Copy> copies;
    for (const LiveFile& f : live) {
        seam::reach("copying");
        held.emplace_back(f.file->at());
        // Locked, it is still the file its name leads to, or it is not
        // the document's file any more: nothing is copied.
        if (!f.file->stillNamed())
            throw MirlError(db::err::RowChanged, kVersionChainsSource,
                            QStringLiteral("%1 was replaced while the document was moved; the document stays "
                                           "in its folder.")
                                .arg(f.file->at().path()));
        Copy c;
        c.pathID = paths.valueAt(f.row, 0).toLongLong();
        c.oldStored = paths.valueAt(f.row, 1).toString();
        placed.push_back(placeInStore(storeRoot, *f.file, targetMainID, QString(), Placement::Copy));
        c.newStored = placed.back().imagePath();
        copies << c;
        seam::reach("copied");
    }
    return copies;
}

// The old files, for removal once the rows no longer name them.
QList<NamedFile> oldFiles(const QString& storeRoot, const QList<Copy>& copies) {
    QList<NamedFile> old;
    for (const Copy& c : copies)
        old.append({storeRoot, namedPath(c.oldStored), c.oldStored, true, {}});
    return old;
}

// What is told of a move: the files refused and left in the old folder,
// then the ones that could not be removed from it.
void tellLeft(QStringList& left, qint32 docID, const QStringList& refused, const QStringList& stay) {
    for (const QString& why : refused)
        left << QStringLiteral("Document %1 moved without its file, and its row still names the file in the "
                               "old folder: %2")
                    .arg(docID)
                    .arg(why);
    left << stay;
}

} // namespace

QList<qint32> moveChain(db::Connection& conn, const QString& storeRoot, qint32 docID, qint32 targetMainID,
                        QStringList* left) {
    requireNoTransaction(conn, "moveChain");
    const QVariant from =
        conn.scalar(QStringLiteral("SELECT MainID FROM tblDocuments WHERE DocID = ?"), {docID});
    if (from.isNull())
        throw MirlError(db::err::RowDeleted, kVersionChainsSource,
                        QStringLiteral("Document %1 no longer exists.").arg(docID));
    if (from.toInt() == targetMainID) return {};

    const ChainDocs chain = chainDocs(conn, docID);
    const db::Recordset paths = movablePaths(conn, chain);

    QList<Copy> copies;
    RemovedFiles files;
    // The target folder goes again with a move that fails, when the move
    // made it and nothing else came into it.
    const QString targetFolder =
        QDir::cleanPath(storeRoot + QLatin1Char('/') + storeFolderName(targetMainID));
    const bool targetMade = !QFileInfo::exists(targetFolder);
    try {
        QStringList refused;
        const QList<LiveFile> live = liveFiles(storeRoot, paths, refused);
        std::vector<FileLock> held;
        std::vector<PlacedFile> placed;
        copies = copyFiles(storeRoot, paths, live, targetMainID, held, placed);
        const QStringList stay = runRemoval(
            conn, "moveChain", files,
            [&] {
                repointChainRows(conn, chain, targetMainID, paths.recordCount(), copies);
                // The old files are recorded before the rows stop naming them.
                files.add(oldFiles(storeRoot, copies));
            },
            [&] {
                for (PlacedFile& p : placed)
                    p.keep();
            });
        if (left) tellLeft(*left, docID, refused, stay);
    } catch (...) {
        if (targetMade) removeEmptyFolder(targetFolder);
        throw;
    }
    RecordNotices::documentsChanged(from.toInt());
    RecordNotices::documentsChanged(targetMainID);
    return chain.docs;
}

} // namespace mirl::core
