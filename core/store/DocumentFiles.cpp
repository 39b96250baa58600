/*
 * Finds and opens the file a tblDocPath row names, first in the image store and then as an
 * archived copy below a recorded archive root, without ever following a link or reading outside
 * the file's tree. fileTrees gathers the store and the archive roots that count, storedFileRow and
 * firstFileRow read a row, and resolveDocumentFile joins them through openStoredFile. Both
 * openStoredFile overloads hand on to openBelow, which opens the top folder by path and then each
 * lower folder through its descriptor. A StoredFolders passed in keeps walked folders for later
 * files. PrivateCopy copies an already opened file, by descriptor, into a fresh work folder.
 */
#include "core/store/DocumentFiles.h"

#include "core/Link.h"
#include "core/Log.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/RowPaths.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreCopies.h"
#include "core/store/StorePaths.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::core {

FileTrees fileTrees(Link& link) {
    // The store is filled in before the roots are read, so a failure there turns off only the
    // archived copies.
    FileTrees trees{link.ImageStoragePath, {}};
    try {
        trees.archiveRoots = trustedArchiveRoots(link.sharedConn(), link.ImageStoragePath);
    } catch (const std::exception& e) {
        // No archived copy is trusted then; the live files still are.
        qCWarning(lcCore) << "archive roots not read:" << e.what();
    }
    return trees;
}

// Each field is read only when the recordset has that column, so a narrower query leaves the rest
// empty; any non-blank ArchDate counts as archived.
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
    // The query names no order, so with several rows the first one the database returns is used.
    if (rows.recordCount() == 0) return std::nullopt;
    return storedFileRow(rows);
}

db::Recordset documentFileRows(db::Connection& conn, qint32 docID) {
    return conn.query(QStringLiteral("select * from tblDocPath where docid = ? order by docpathid"), {docID});
}

QList<ArchiveTree> archiveTreesOf(const QStringList& roots, const QString& archPath) {
    QList<ArchiveTree> trees;
    const QString path = slashes(archPath.trimmed());
    // A relative or empty ArchPath gives no trees, since it would be looked up wherever the
    // program runs.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return trees;
    const QString clean = QDir::cleanPath(path);
    // The root holding it as written: whatever lies between is walked, so
    // no link there is taken for a part of the tree.
    QString root;
    for (const QString& r : roots) {
        const QString candidate = QDir::cleanPath(slashes(r.trimmed()));
        // The longest matching root wins: with roots "/a" and "/a/b" and ArchPath "/a/b/c", the
        // root is "/a/b" and the trees are "/a/b/c/Images" and "/a/b/c/images".
        if (QDir::isAbsolutePath(candidate) && candidate.size() > root.size() && atOrUnder(clean, candidate))
            root = candidate;
    }
    if (root.isEmpty()) {
        qCWarning(lcCore) << "archive path lies in no recorded archive root, its files are not looked at:"
                          << archPath;
        return trees;
    }
    for (const QString& name : {kImagesFolder, kImagesFolder.toLower()})
        trees.append({root, joined(clean, name)});
    return trees;
}

namespace {

// The file the stored path names below `root`, lexically; "" when it names none there.
QString lexicallyBelow(const QString& root, const QString& stored) {
    const QString named = namedPath(stored);
    // "" when the root is blank or namedPath refuses the stored path (absolute, or ".." above the
    // tree).
    if (root.trimmed().isEmpty() || named.isEmpty()) return {};
    return joined(QDir::cleanPath(slashes(root.trimmed())), named);
}

QString missingText(const QString& path) {
    return QStringLiteral("%1 is missing.").arg(path);
}

// `stored` below `tree`, walked from `top` (`tree` itself, or a folder
// holding it as written).
OpenedFilePtr openBelow(const QString& top, const QString& tree, const QString& stored, QString& refusal,
                        bool* missing, bool* failed, StoredFolders* folders) {
    // The flags are cleared first, so a caller reads false on every path that sets neither of
    // them.
    if (missing) *missing = false;
    if (failed) *failed = false;
    const auto cannot = [&](const QString& what, int e) {
        if (failed) *failed = true;
        refusal = QStringLiteral("Cannot open %1: %2").arg(what, QString::fromLocal8Bit(std::strerror(e)));
        return OpenedFilePtr();
    };
    const QString relative = slashes(stored.trimmed());
    const QString root = QDir::cleanPath(slashes(tree.trimmed()));
    const QString shown = lexicallyBelow(root, relative);
    const auto gone = [&] {
        if (missing) *missing = true;
        refusal = missingText(shown.isEmpty() ? stored : shown);
        return OpenedFilePtr();
    };
    if (relative.isEmpty()) return gone();
    // A relative root is refused as well, since the walk must start from a fixed place.
    if (shown.isEmpty() || !QDir::isAbsolutePath(root)) {
        qCWarning(lcCore) << "stored path refused, it leaves its tree:" << stored << "in" << tree;
        refusal = QStringLiteral("%1 lies outside %2, so it is not used.").arg(stored, root);
        return {};
    }
    const QString start = QDir::cleanPath(slashes(top.trimmed()));
    // The walk may only start at the tree or a folder above it; any other top would leave parts of
    // the tree unwalked.
    if (!atOrUnder(root, start)) {
        refusal = QStringLiteral("%1 lies outside %2, so it is not used.").arg(stored, start);
        return {};
    }
    // The last step is the file name; the folders between top and tree go in front. Example: top
    // "/arch", tree "/arch/x/Images", stored "ab/f.tif" give steps x, Images, ab and name f.tif.
    QStringList steps = namedPath(relative).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = steps.takeLast();
    if (root != start)
        steps = root.mid(start.size() + (start.endsWith(QLatin1Char('/')) ? 0 : 1))
                    .split(QLatin1Char('/'), Qt::SkipEmptyParts) +
                steps;
    // The key holds the top as well as the steps, so the same folder reached from another top is
    // walked again rather than shared.
    const QString key = start + QLatin1Char('\n') + steps.join(QLatin1Char('/'));
    HeldFolderPtr folder;
    // The device of the top folder; a file on any other device is refused further down.
    dev_t device = 0;
    if (folders) {
        const auto known = folders->held.constFind(key);
        // A held folder skips the whole walk, and its root's device is reused with it.
        if (known != folders->held.constEnd()) {
            folder = known->first;
            device = known->second;
            steps.clear();
        }
    }
    if (!folder) {
        // The root as whoever named it set it up; nothing below it is followed.
        const int fd = ::open(QFile::encodeName(start).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // A top folder that is not there makes the file missing; other errors make the open a
            // failure.
            if (errno == ENOENT || errno == ENOTDIR) return gone();
            return cannot(start, errno);
        }
        folder = HeldFolder::adopt(fd, start);
        device = folder->device();
    }
    for (const QString& step : steps) {
        const QString path = folder->path() + QLatin1Char('/') + step;
        // The entry itself, whatever it is, then the folder through it: a
        // link put in its place is told as a link, never taken for a gap.
        const int entry = ::openat(folder->fd(), QFile::encodeName(step).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0 && errno == ENOENT) return gone();
        struct stat st {};
        if (entry < 0 || ::fstat(entry, &st) != 0) {
            const int e = errno;
            if (entry >= 0) ::close(entry);
            return cannot(path, e);
        }
        if (!S_ISDIR(st.st_mode)) {
            ::close(entry);
            refusal = S_ISLNK(st.st_mode)
                          ? QStringLiteral("The path passes through a symbolic link, which is not followed: ") + path
                          : QStringLiteral("%1 is not a folder.").arg(path);
            qCWarning(lcCore).noquote() << "stored file refused:" << refusal;
            return {};
        }
        // The folder is opened through the O_PATH entry just checked, so the folder entered is the
        // one that was checked.
        const int opened = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(entry);
        if (opened < 0) return cannot(path, errno);
        folder = HeldFolder::adopt(opened, path);
    }
    // Only the first walk to a folder is stored; later calls find it and skip the walk.
    if (folders && !folders->held.contains(key)) folders->held.insert(key, {folder, device});
    const FileAt at(folder, name);
    OpenedFilePtr file = OpenedFile::open(at);
    if (!file) {
        // errno is taken at once, before any later call can change it.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return gone();
        // heldFileRefusal gives the text for a refused file; an empty text means a plain system
        // failure.
        refusal = heldFileRefusal(e, shown);
        if (refusal.isEmpty()) return cannot(shown, e);
        qCWarning(lcCore).noquote() << "stored file refused:" << refusal;
        return {};
    }
    // A file system mounted below the tree is no part of it.
    if (file->device() != device) {
        refusal = heldFileRefusal(EXDEV, shown);
        return {};
    }
    return file;
}

} // namespace

OpenedFilePtr openStoredFile(const QString& tree, const QString& stored, QString& refusal, bool* missing,
                             bool* failed, StoredFolders* folders) {
    return openBelow(tree, tree, stored, refusal, missing, failed, folders);
}

OpenedFilePtr openStoredFile(const ArchiveTree& tree, const QString& stored, QString& refusal, bool* missing,
                             bool* failed, StoredFolders* folders) {
    return openBelow(tree.root, tree.tree, stored, refusal, missing, failed, folders);
}

// Tries the live file first, then each archive tree of the row in turn, and ends with a "missing"
// text when neither is opened.
DocumentFile resolveDocumentFile(const FileTrees& trees, const StoredFileRow& row) {
    DocumentFile f;
    const QString relative = slashes(row.imagePath.trimmed());
    if (relative.isEmpty()) return f;
    // A path that leaves the store (or the archive tree) is no file of a
    // row: it is looked for nowhere, so nothing outside is ever read.
    f.live = lexicallyBelow(trees.store, relative);
    // Without a store root a relative path would be looked up wherever the
    // program happens to run.
    if (!trees.store.trimmed().isEmpty()) {
        bool missing = false;
        f.file = openStoredFile(trees.store, relative, f.refusal, &missing);
        if (f.file) {
            f.where = DocumentFile::Where::Live;
            f.path = f.live;
            f.refusal.clear();
            return f;
        }
        // A live file refused is not passed over for the archived copy, and
        // its path names no file.
        f.refused = !missing;
        // A missing live file leaves no refusal, so the archived copy may still be tried; a
        // refused one empties `live`, since that path names no usable file.
        if (missing) f.refusal.clear();
        if (f.refused) f.live.clear();
    }
    if (row.archived && !row.archPath.trimmed().isEmpty()) {
        for (const ArchiveTree& tree : archiveTreesOf(trees.archiveRoots, row.archPath)) {
            const QString copy = lexicallyBelow(tree.tree, relative);
            // The first tree's spelling is kept for the message when no copy is found.
            if (f.archived.isEmpty()) f.archived = copy;
            // A refusal already made, by the live file or by an earlier copy, stops the search
            // before any copy is opened.
            if (!f.refusal.isEmpty()) break;
            bool missing = false;
            QString why;
            OpenedFilePtr opened = openStoredFile(tree, relative, why, &missing);
            if (opened) {
                f.where = DocumentFile::Where::Archived;
                f.file = std::move(opened);
                f.archived = f.path = copy;
                return f;
            }
            if (!missing) {
                // The copy refused is named where it was found, not where
                // another spelling of the tree would have it.
                f.refusal = why;
                f.refused = true;
                f.archived = copy;
                break;
            }
        }
    }
    if (f.refusal.isEmpty()) {
        // The message names the archived path for an archived row that has one, else the live
        // path, else the raw ImagePath.
        const QString looked = row.archived && !f.archived.isEmpty() ? f.archived : f.live;
        f.refusal = missingText(looked.isEmpty() ? row.imagePath : looked);
    }
    return f;
}

// Example: what "Page 3" with no refusal gives "Page 3: it names no file."
QString leftOutLine(const QString& what, const DocumentFile& file) {
    return what + QStringLiteral(": ") +
           (file.refusal.isEmpty() ? QStringLiteral("it names no file.") : file.refusal);
}

PrivateCopy::PrivateCopy(const OpenedFile& file, const QString& name) {
    // The folder comes from the work-folder template; auto-removal is switched off so the folder
    // outlives `dir` and belongs to this object.
    QTemporaryDir dir(folders::workFolderTemplate());
    if (!dir.isValid())
        failInStore(err::PathFileAccess, QStringLiteral("Cannot make a private folder: %1").arg(dir.errorString()));
    dir.setAutoRemove(false);
    folder_ = dir.path();
    QString own = QFileInfo(name).fileName();
    // Only the last part of `name` is used; an empty name, "." or ".." becomes "document", so the
    // copy always lands inside the private folder.
    if (own.isEmpty() || own == QLatin1String("..") || own == QLatin1String(".")) own = QStringLiteral("document");
    path_ = folder_ + QLatin1Char('/') + own;
    try {
        copyOpenedFile(file.fd(), file.at().path(), path_);
    } catch (...) {
        QDir(folder_).removeRecursively();
        throw;
    }
}

PrivateCopy::~PrivateCopy() {
    // A kept copy stays for the program that reads it later; removing it then falls to whoever
    // keeps it.
    if (!kept_ && !folder_.isEmpty()) QDir(folder_).removeRecursively();
}

} // namespace mirl::core
