#include "core/store/StoreRemoval.h"

#include "core/Log.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/DocumentFiles.h"
#include "core/store/RowNames.h"
#include "core/store/RowPaths.h"
#include "core/store/StoreMarkers.h"
#include "core/store/StorePaths.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::core {

namespace {

// `full` (inside `tree` as written) when `top` holds it as written too.
QString insideTop(const QString& top, const QString& full) {
    return top.isEmpty() || full.isEmpty() ? full : writtenInsideTree(top, full);
}

} // namespace

TreeFolders::At TreeFolders::of(const QString& tree, const QString& path, const QString& top) {
    At at;
    const QString full = insideTop(top, writtenInsideTree(tree, path));
    if (full.isEmpty()) {
        at.refused = !path.trimmed().isEmpty();
        at.shown = path;
        return at;
    }
    at.shown = full;
    at.name = QFileInfo(full).fileName();
    const Walk& w = walkTo(top.isEmpty() ? tree : top, QFileInfo(full).path());
    at.folder = w.folder;
    at.refusal = w.refusal;
    at.refused = !at.refusal.isEmpty();
    return at;
}

WalkedFolder TreeFolders::folderAt(const QString& tree, const QString& folder, const QString& top,
                                   QString* refusal) {
    if (refusal) refusal->clear();
    const QString full = insideTop(top, writtenInsideTree(tree, folder));
    if (full.isEmpty()) return {};
    const Walk& w = walkTo(top.isEmpty() ? tree : top, full);
    if (refusal) *refusal = w.refusal;
    return w.folder;
}

const Walk& TreeFolders::walkTo(const QString& from, const QString& folder) {
    const QString root = QDir::cleanPath(slashes(from.trimmed()));
    const QString key = root + QLatin1Char('\n') + folder;
    auto known = walks_.constFind(key);
    if (known != walks_.constEnd()) return *known;
    Walk w;
    if (const HeldFolderPtr top = rootOf(root)) {
        const qsizetype skip = root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1);
        const QString below = folder == root ? QString() : folder.mid(skip);
        w = below.isEmpty() ? Walk{WalkedFolder(top, nullptr, {}), root, {}, {}, false}
                            : walkBelow(top, below.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    } else {
        w.missing = true;
    }
    return *walks_.insert(key, w);
}

HeldFolderPtr TreeFolders::rootOf(const QString& root) {
    const auto known = roots_.constFind(root);
    if (known != roots_.constEnd()) return *known;
    return roots_[root] = filemodes::heldFolder(root, false, root).folder;
}
namespace {

// Deletes the file `path` names inside `tree`, through its walked folder.
Removed removeInsideTree(const QString& tree, const QString& path, TreeFolders& folders, WhenHeld held,
                         const QString& top = {}, QString* why = nullptr) {
    const TreeFolders::At at = folders.of(tree, path, top);
    if (at.refused) {
        qCWarning(lcCore).noquote() << "not deleting" << path << "outside" << tree << at.refusal;
        return Removed::Kept;
    }
    if (at.folder.isNull()) return Removed::Kept;
    // Not there: nothing was deleted.
    struct stat st {};
    if (!at.folder.file(at.name).status(st)) return Removed::Kept;
    if (S_ISDIR(st.st_mode)) {
        qCWarning(lcCore) << "not deleting a folder named as a file:" << at.shown;
        if (why) *why = QStringLiteral("it is a folder, which a document's row never names");
        return Removed::Kept;
    }
    if (held == WhenHeld::Remove) return at.folder.removeUnnamed(at.name, why);
    return at.folder.remove(at.name, held);
}

} // namespace

bool removeEmptyFolder(const QString& path, const QString& top) {
    if (path.isEmpty()) return true;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo fi(clean);
    // Removed through the folder above as it was opened (or as walked from
    // `top`), the folder itself reached without following a link.
    QString start = fi.path();
    QStringList steps{fi.fileName()};
    if (!top.isEmpty()) {
        start = QDir::cleanPath(slashes(top.trimmed()));
        if (!strictlyUnder(clean, start)) return false;
        steps = clean.mid(start.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    const Walk w = walkBelow(start, steps);
    if (!w.refusal.isEmpty()) return false;
    if (w.missing) {
        struct stat st {};
        return ::lstat(QFile::encodeName(clean).constData(), &st) != 0;
    }
    return w.folder.removeIfEmpty();
}

bool removeInsideTree(const QString& tree, const QString& path, WhenHeld held) {
    TreeFolders folders;
    return removeInsideTree(tree, path, folders, held) == Removed::Gone;
}

int removeInsideTree(const QString& tree, const QStringList& paths, WhenHeld held) {
    TreeFolders folders;
    int removed = 0;
    for (const QString& path : paths)
        removed += removeInsideTree(tree, path, folders, held) == Removed::Gone ? 1 : 0;
    return removed;
}

RemovedFiles takeFileRows(db::Connection& conn, const QString& storeRoot, const QString& where,
                          const QVariantList& values) {
    // The rows go with the caller's other rows, or not at all: a refusal
    // below must find them all still there.
    if (!conn.inTransaction())
        failInStore(err::InvalidProcedureCall,
                    QStringLiteral("takeFileRows runs inside its caller's transaction."));
    const db::Recordset rs =
        conn.query(QStringLiteral("DELETE FROM tblDocPath WHERE %1 RETURNING ImagePath, ArchPath, ObjectPath")
                       .arg(where),
                   values);
    QList<NamedFile> files;
    // Read only for rows that were archived: most removals have none.
    std::optional<QStringList> roots;
    for (int row = 0; row < rs.recordCount(); ++row) {
        const QString stored = rs.valueAt(row, 0).toString();
        // "" for a path that names no file there: it stays, named in the box.
        const QString relative = namedPath(stored);
        if (!stored.trimmed().isEmpty()) {
            files.append({storeRoot, relative, stored, true, {}});
            // An archived copy goes only from a recorded root that counts:
            // the row alone may name any folder.
            const QString archRoot = rs.valueAt(row, 1).toString();
            if (!archRoot.trimmed().isEmpty()) {
                if (!roots) roots = trustedArchiveRoots(conn, storeRoot);
                for (const ArchiveTree& t : archiveTreesOf(*roots, archRoot))
                    files.append({t.tree, relative, stored, false, t.root});
            }
        }
        // A row names a store file by its ObjectPath too (namedByRows); no
        // archived copy is ever made of that one.
        const QString object = rs.valueAt(row, 2).toString();
        if (object.trimmed().isEmpty()) continue;
        const QString objectFile = namedPath(object);
        if (objectFile.isEmpty() || objectFile != relative)
            files.append({storeRoot, objectFile, object, true, {}});
    }
    RemovedFiles removed;
    removed.add(files);
    return removed;
}

namespace {

struct RemovalEnd {
    QHash<QString, QString> trees; // whose markers went: each with the folder it is walked from
    QStringList left;              // the files that stay, each with why
};
RemovalEnd removeFiles(db::Connection& conn, const QList<NamedFile>& files);

// The lock of marker `name` in the markers folder of `tree`, the folder
// made when missing; `marker` is the marker in that folder, held. Taken
// before the marker is written, so no sweep ever sees the marker without
// it; the folder is then held by that lock's file, which no sweep removes
// while a lock in it is held.
FileLock markerLock(const QString& tree, const QString& top, const QString& name, FileAt& marker,
                    QHash<QString, filemodes::HeldPath>& held) {
    for (int attempt = 0;; ++attempt) {
        // The markers folder as this removal holds it, walked again when a
        // sweep took it away meanwhile.
        auto known = held.find(tree);
        if (known == held.end() || attempt > 0) known = held.insert(tree, markersFolder(tree, true, top));
        const filemodes::HeldPath& markers = *known;
        if (!markers.ok()) {
            if (markers.error != ENOENT || attempt > 2) failInStore(err::PathNotFound, markers.refusal);
            continue;
        }
        // Removed by a sweep just before: the folder made again is the one.
        const auto stillThere = [&] {
            return !markers.parent || markers.folder->isNamed(*markers.parent, markers.name);
        };
        marker = FileAt(markers.folder, name);
        try {
            FileLock lock{marker};
            if (stillThere()) return lock;
        } catch (const MirlError&) {
            if (attempt > 2 || stillThere()) throw;
        }
    }
}

} // namespace

RemovedFiles::~RemovedFiles() {
    abandon();
}

RemovedFiles::RemovedFiles(RemovedFiles&& other) noexcept
    : files_(std::move(other.files_)), made_(std::move(other.made_)), locks_(std::move(other.locks_)) {
    other.files_.clear();
    other.made_.clear();
    other.locks_.clear();
}

RemovedFiles& RemovedFiles::operator=(RemovedFiles&& other) noexcept {
    if (this != &other) {
        abandon();
        files_ = std::move(other.files_);
        made_ = std::move(other.made_);
        locks_ = std::move(other.locks_);
        other.files_.clear();
        other.made_.clear();
        other.locks_.clear();
    }
    return *this;
}

namespace {

// Where a file of a removal lies, as written; "" when its path leaves its
// tree (or the tree the walk starts from): nothing is made or asked there,
// and the removal names it among the files it leaves.
QString placeOf(const NamedFile& f) {
    return f.path.isEmpty() ? QString() : insideTop(f.top, writtenInsideTree(f.tree, f.path));
}

} // namespace

void RemovedFiles::add(const QList<NamedFile>& files) {
    // Every folder first: a refusal leaves no marker behind.
    struct Folder {
        QString start;
        QStringList names;
    };
    QHash<QPair<QString, QString>, Folder> folders; // tree and folder
    for (const NamedFile& f : files) {
        const QString place = placeOf(f);
        if (place.isEmpty()) continue;
        const QFileInfo fi(place);
        Folder& folder = folders[{f.tree, fi.path()}];
        folder.start = f.start();
        folder.names << fi.fileName();
    }
    // A row may name a path through a link: the removal passes it by and
    // says so, so no row can stop a deletion.
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        FileLock::requireRemovable(it->start, it.key().second, it->names, false);
    QList<FileAt> made;
    std::vector<FileLock> locks;
    QHash<QString, filemodes::HeldPath> held;
    try {
        for (const NamedFile& f : files) {
            const QString place = placeOf(f);
            // A folder that is not there holds nothing to remove.
            if (place.isEmpty() || !QFileInfo(QFileInfo(place).path()).isDir()) continue;
            const QString name = markerOf(f.path);
            if (name.isEmpty()) continue;
            FileAt marker;
            locks.push_back(markerLock(f.tree, f.top, name, marker, held));
            if (createMarker(marker)) made << marker;
        }
    } catch (...) {
        for (const FileAt& marker : made)
            dropMarker(marker);
        throw;
    }
    files_ += files;
    made_ += made;
    for (FileLock& l : locks)
        locks_.push_back(std::move(l));
}

void RemovedFiles::add(RemovedFiles&& other) {
    files_ += other.files_;
    made_ += other.made_;
    for (FileLock& l : other.locks_)
        locks_.push_back(std::move(l));
    other.files_.clear();
    other.made_.clear();
    other.locks_.clear();
}

void RemovedFiles::release() {
    if (locks_.empty() && made_.isEmpty()) return;
    locks_.clear();
    made_.clear();
    QHash<QString, QString> trees;
    for (const NamedFile& f : files_)
        trees.insert(f.tree, f.top);
    for (auto it = trees.cbegin(); it != trees.cend(); ++it)
        removeEmptyMarkers(it.key(), it.value());
}

void RemovedFiles::abandon() {
    for (const FileAt& marker : made_)
        dropMarker(marker);
    release();
}

QStringList RemovedFiles::remove(db::Connection& conn) {
    const QStringList left = removeFiles(conn, files_).left;
    release();
    return left;
}

void markFolderForSweep(const QString& tree, const QString& folderName, const QString& top) {
    if (folderName.size() != 8 || !QFileInfo(joined(slashes(tree), folderName)).isDir()) return;
    try {
        reserveMarker(tree, folderName, top);
    } catch (const MirlError& e) {
        qCWarning(lcCore) << "no marker left for the folder" << folderName << e.description();
    }
}

namespace {

// Which of `files` a row still names (two old rows may share one file, in
// any spelling); throws when that is not known.
QSet<int> stillNamed(db::Connection& conn, const QList<NamedFile>& files) {
    QSet<int> named;
    for (const bool store : {true, false}) {
        QStringList paths;
        QList<int> index;
        for (int i = 0; i < files.size(); ++i) {
            if (files[i].inStore != store) continue;
            paths << files[i].path;
            index << i;
        }
        if (paths.isEmpty()) continue;
        for (const int at : namedByRows(conn, paths, store))
            named.insert(index[at]);
    }
    return named;
}

// removeFilesOfRows but for the markers folders: the trees whose markers
// went, and the files that stay.
RemovalEnd removeFiles(db::Connection& conn, const QList<NamedFile>& files) {
    RemovalEnd end;
    if (files.isEmpty()) return end;
    QSet<int> named;
    try {
        named = stillNamed(conn, files);
    } catch (const MirlError& e) {
        // Not knowing whether a row still needs them, the files stay, and
        // their markers with them for the sweep.
        qCWarning(lcCore) << "files kept, their rows could not be checked:" << e.description();
        for (const NamedFile& f : files)
            end.left << QStringLiteral("%1 stays: whether a row still names it could not be checked (%2).")
                            .arg(joined(slashes(f.tree), f.path), e.description());
        return end;
    }
    TreeFolders folders;
    QHash<QString, filemodes::HeldPath> markers;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const NamedFile& f = files[i];
        const QString marker = markerOf(f.path);
        const auto outside = [&] {
            end.left << QStringLiteral("%1 stays: it lies outside %2, so it is not deleted.")
                            .arg(f.stored, QDir::cleanPath(slashes(f.tree)));
        };
        if (f.path.isEmpty()) {
            outside();
            continue;
        }
        if (!named.contains(int(i))) {
            // A file still there, or still held by a save that may put it
            // back, keeps its marker: the sweep after a log-in finishes it.
            QString why;
            const Removed r = removeInsideTree(f.tree, f.path, folders, WhenHeld::Remove, f.top, &why);
            if (r == Removed::StillHeld) continue;
            if (r != Removed::Gone) {
                const TreeFolders::At at = folders.of(f.tree, f.path, f.top);
                if (at.refused && at.refusal.isEmpty()) {
                    outside();
                    continue;
                }
                struct stat st {};
                // Past a link the file is not reached: said, and its marker
                // stays for a sweep that finds the folder again.
                if (!at.refusal.isEmpty()) {
                    end.left << QStringLiteral("%1 stays: %2").arg(at.shown, at.refusal);
                    continue;
                }
                if (at.folder.isNull() ? !at.refused && QFileInfo::exists(joined(slashes(f.tree), f.path))
                                       : at.folder.file(at.name).status(st)) {
                    end.left << QStringLiteral("%1 could not be deleted: %2.")
                                    .arg(at.shown,
                                         why.isEmpty() ? QStringLiteral("the system refused") : why);
                    continue;
                }
            }
        }
        if (marker.isEmpty()) continue;
        if (!markers.contains(f.tree)) markers.insert(f.tree, markersFolder(f.tree, false, f.top));
        const filemodes::HeldPath& held = markers[f.tree];
        if (held.ok() && ::unlinkat(held.folder->fd(), QFile::encodeName(marker).constData(), 0) == 0)
            end.trees.insert(f.tree, f.top);
    }
    return end;
}

} // namespace

QStringList removeFilesOfRows(db::Connection& conn, const QList<NamedFile>& files) {
    const RemovalEnd end = removeFiles(conn, files);
    for (auto it = end.trees.cbegin(); it != end.trees.cend(); ++it)
        removeEmptyMarkers(it.key(), it.value());
    return end.left;
}

void requireNoTransaction(db::Connection& conn, const char* what) {
    if (conn.inTransaction())
        failInStore(err::InvalidProcedureCall,
                    QStringLiteral("%1 runs in a transaction of its own.").arg(QLatin1String(what)));
}

} // namespace mirl::core
