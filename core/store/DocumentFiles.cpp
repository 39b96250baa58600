#include "core/store/DocumentFiles.h"

#include "core/Link.h"
#include "core/Log.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/SiteTrees.h"
#include "core/store/StorePaths.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QFileInfo>

namespace mirl::core {

FileTrees fileTrees(Link& link) {
    FileTrees trees{link.ImageStoragePath, {}};
    try {
        trees.archiveRoots = trustedArchiveRoots(link.sharedConn(), link.ImageStoragePath);
    } catch (const std::exception& e) {
        // No archived copy is trusted then; the live files still are.
        qCWarning(lcCore) << "archive roots not read:" << e.what();
    }
    return trees;
}

StoredFileRow storedFileRow(const db::Recordset& rs) {
    StoredFileRow row;
    if (rs.hasField(QStringLiteral("ImagePath"))) row.imagePath = rs.text(QStringLiteral("ImagePath"));
    if (rs.hasField(QStringLiteral("ArchPath"))) row.archPath = rs.text(QStringLiteral("ArchPath"));
    if (rs.hasField(QStringLiteral("ArchDate")))
        row.archived = !rs.text(QStringLiteral("ArchDate")).trimmed().isEmpty();
    return row;
}

std::optional<StoredFileRow> firstFileRow(db::Connection& conn, qint32 docID) {
    const db::Recordset rows =
        conn.query(QStringLiteral("select docid, imagepath, archpath, archdate from tbldocpath where docid=?"), {docID});
    if (rows.recordCount() == 0) return std::nullopt;
    return storedFileRow(rows);
}

db::Recordset documentFileRows(db::Connection& conn, qint32 docID) {
    return conn.query(QStringLiteral("select * from tblDocPath where docid = ? order by docpathid"), {docID});
}

QStringList archiveTreesOf(const QStringList& roots, const QString& archPath) {
    const QString root = slashes(archPath.trimmed());
    QStringList trees;
    if (root.isEmpty()) return trees;
    for (const QString& name : {kImagesFolder, kImagesFolder.toLower()}) {
        const QString tree = joined(root, name);
        // The tree itself, links resolved: an Images folder that links out
        // of the root is no tree of it.
        if (!rootHolding(roots, tree).isEmpty()) trees << tree;
    }
    if (trees.isEmpty())
        qCWarning(lcCore) << "archive path lies in no recorded archive root, its files are not looked at:"
                          << archPath;
    return trees;
}

DocumentFile resolveDocumentFile(const FileTrees& trees, const StoredFileRow& row) {
    DocumentFile f;
    const QString relative = slashes(row.imagePath.trimmed());
    if (relative.isEmpty()) return f;
    // A path that leaves the store (or the archive tree) is no file of a
    // row: it is looked for nowhere, so nothing outside is ever read.
    f.live = confinedPath(trees.store, relative);
    if (row.archived && !row.archPath.trimmed().isEmpty()) {
        for (const QString& tree : archiveTreesOf(trees.archiveRoots, row.archPath)) {
            const QString copy = confinedPath(tree, relative);
            if (f.archived.isEmpty()) f.archived = copy;
            if (!copy.isEmpty() && QFileInfo(copy).isFile()) {
                f.archived = copy;
                break;
            }
        }
    }
    // Without a store root a relative path would be looked up wherever the
    // program happens to run.
    if (!trees.store.trimmed().isEmpty() && !f.live.isEmpty() && QFileInfo(f.live).isFile()) {
        f.where = DocumentFile::Where::Live;
        f.path = f.live;
    } else if (!f.archived.isEmpty() && QFileInfo(f.archived).isFile()) {
        f.where = DocumentFile::Where::Archived;
        f.path = f.archived;
    }
    return f;
}

} // namespace mirl::core
