#include "core/store/PlacementSweep.h"

#include "core/Log.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/DocumentFiles.h"
#include "core/store/RowNames.h"
#include "core/store/StoreMarkers.h"
#include "core/store/StoreRemoval.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"

#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace mirl::core {

namespace {

// The markers of one tree: each file that a marker names goes unless a row
// names it or someone holds its lock; a marker of a folder ("<8 hex>") lets
// the folder go once nothing but its lock file is left in it.
int sweepMarkers(db::Connection& conn, const QString& tree, bool store, const QString& top = {},
                 QSet<QPair<dev_t, ino_t>>* swept = nullptr) {
    // Listed and used through the markers folder as walked from the tree's
    // root: a link put in its place, or in place of a folder a marker names,
    // leads nowhere.
    const filemodes::HeldPath held = markersFolder(tree, false, top);
    if (!held.ok()) return 0;
    // One folder under two spellings (a file system that ignores case) is swept once.
    if (swept) {
        const QPair<dev_t, ino_t> id{held.folder->device(), held.folder->inode()};
        if (swept->contains(id)) return 0;
        swept->insert(id);
    }
    const WalkedFolder markers(held.folder, held.parent, held.name);
    static const QRegularExpression form(QStringLiteral("^([0-9A-F]{8})(?:\\.(.+))?$"));
    int removed = 0;
    for (const QString& entry : markers.names()) {
        const QRegularExpressionMatch m = form.match(entry);
        if (!m.hasMatch()) continue;
        const FileAt marker = markers.file(entry);
        struct stat mst {};
        if (!marker.status(mst) || !S_ISREG(mst.st_mode)) continue;
        // Its removal may still commit: the marker is that removal's.
        FileLock ours = FileLock::tryLock(marker);
        if (!ours.isHeld()) continue;
        const QString name = m.captured(2);
        // Walked for each marker: an earlier one may have let it go.
        TreeFolders folders;
        QString refused;
        const WalkedFolder folder = folders.folderAt(tree, m.captured(1), top, &refused);
        if (folder.isNull()) {
            // A file past a link is not reached now, but its folder may come
            // back: its marker waits for a later sweep. A folder gone holds
            // nothing left to do.
            if (refused.isEmpty() || name.isEmpty())
                dropMarker(marker);
            else
                qCInfo(lcCore).noquote() << "a file left to remove waits:" << refused;
            continue;
        }
        if (name.isEmpty()) {
            const bool gone = folder.removeIfEmpty();
            // Gone, or in use again: either way nothing is left to do.
            if (gone || folder.names() != QStringList{FileLock::lockFileName()}) dropMarker(marker);
            continue;
        }
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            dropMarker(marker);
            continue;
        }
        const QString relative = m.captured(1) + QLatin1Char('/') + name;
        const FileAt file = folder.file(name);
        // Held: its program still runs. Gone meanwhile: it has just finished.
        FileLock lock = FileLock::tryLock(file);
        if (!lock.isHeld() || !marker.status(mst)) continue;
        bool named = true;
        try {
            named = !namedByRows(conn, {relative}, store).isEmpty();
        } catch (const MirlError& e) {
            qCWarning(lcCore) << "file kept, its rows could not be checked:" << file.path() << e.description();
            continue;
        }
        struct stat st {};
        if (!named && file.status(st)) {
            if (!folder.removeFile(name)) continue; // the marker stays for the next sweep
            qCInfo(lcCore) << "removed a file that no row names:" << file.path();
            ++removed;
        }
        dropMarker(marker);
        lock.release();
        if (!named) folder.removeIfEmpty();
    }
    removeEmptyMarkers(tree, top);
    return removed;
}

} // namespace

int removeAbandonedPlacements(db::Connection& conn, const QString& storeRoot) {
    if (storeRoot.trimmed().isEmpty()) return 0;
    int removed = sweepMarkers(conn, storeRoot, true);
    // Archived copies a removal had still to delete when its program ended.
    QStringList roots;
    try {
        roots = trustedArchiveRoots(conn, storeRoot);
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "archive roots not read, their removals wait:" << e.what();
    }
    QSet<QPair<dev_t, ino_t>> swept;
    for (const QString& root : roots)
        for (const ArchiveTree& t : archiveTreesOf(roots, root))
            removed += sweepMarkers(conn, t.tree, false, t.root, &swept);
    return removed;
}

} // namespace mirl::core
