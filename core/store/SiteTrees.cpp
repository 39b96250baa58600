/*
 * Decides where a job's batch files may live and opens them without following a swapped path. A
 * batch's folder is <job>/<kImagesFolder>/<8 hex of its BatchID>, and a job folder is accepted
 * only when it is absolute, not the top folder, clear of the image store and every archive root,
 * and either inside a folder the settings name for batches or, when none is named, owned by this
 * account. SiteTrees::of gathers the store, the archive roots and the batch settings; startOf
 * judges a job folder against them, openStart opens where its area begins and walk goes down level
 * by level from there, making levels when asked. The resulting BatchArea carries the held folder
 * or a refusal, and every later step (openDocument, removeBatchFiles, emptyBatchFolder,
 * removeBatchFolder) checks that refusal first and then only logs it.
 */
#include "core/store/SiteTrees.h"

#include "core/Link.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::core {

namespace {

// Trimmed, passed through slashes and cleaned, so "/a//b/" gives "/a/b"; the paths compared below
// go through this first.
QString cleaned(const QString& path) {
    return QDir::cleanPath(slashes(path.trimmed()));
}

// Built once and shared; it matches exactly the eight upper-case hex digits storeFolderName gives,
// so "0000001a" or "1A" is no batch folder.
const QRegularExpression& hexName() {
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{8}$"));
    return re;
}

// Every refusal of a job folder is told in the log once, naming it.
QString refusedJob(const QString& jobFolder, const QString& why) {
    // Returns `why` unchanged so a caller can log it and keep the same text in one expression.
    logOnce(QStringLiteral("batch area refused for the job folder %1: %2").arg(jobFolder, why));
    return why;
}

} // namespace

// Empty for a blank or relative folder, otherwise the cleaned absolute path, which has no trailing
// "/" unless it is the top folder.
QString jobFolderTree(const QString& jobFolder) {
    const QString folder = QDir::cleanPath(slashes(jobFolder.trimmed()));
    if (jobFolder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder)) return {};
    return folder;
}

QString batchFolderPath(const QString& jobFolder, qint64 batchID) {
    QString folder = jobFolderTree(jobFolder);
    if (folder.isEmpty()) return {};
    // Only the top folder keeps its "/" after cleaning; chopping it stops the slash from doubling.
    // Example: "/jobs/a/" with batch 26 is cleaned to "/jobs/a" and gives
    // "/jobs/a/<kImagesFolder>/0000001A".
    if (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder + QLatin1Char('/') + kImagesFolder + QLatin1Char('/') + storeFolderName(batchID);
}

// Recovers a batch's folder from its documents' paths. Only absolute DocPaths count, and their
// parent folders are collected without duplicates. The result is accepted only when there is
// exactly one such folder, named <8 hex of batchID> inside a folder named kImagesFolder:
// "/j/<kImagesFolder>/0000001A/p.tif" passes for batch 26. Otherwise `refusal` says which case
// failed and "" is returned.
QString batchFolderOfDocuments(db::Connection& conn, qint64 batchID, QString& refusal) {
    const db::Recordset rs = conn.query(QStringLiteral("SELECT DocPath FROM tblBatchDoc WHERE BatchID = ?"), {batchID});
    QStringList folders;
    for (int row = 0; row < rs.recordCount(); ++row) {
        const QString docPath = rs.valueAt(row, 0).toString();
        const QString path = cleaned(docPath);
        if (docPath.trimmed().isEmpty() || !QDir::isAbsolutePath(path)) continue;
        const QString folder = QFileInfo(path).path();
        if (!folders.contains(folder)) folders << folder;
    }
    const QString gone = QStringLiteral("Its job no longer exists, ");
    if (folders.isEmpty()) {
        refusal = gone + QStringLiteral("and none of its documents names the folder its files are in.");
        return {};
    }
    if (folders.size() > 1) {
        refusal = gone + QStringLiteral("and its documents name more than one folder: ") +
                  folders.join(QStringLiteral(", ")) + QLatin1Char('.');
        return {};
    }
    const QFileInfo fi(folders.first());
    // Compared by name only, so the folder above kImagesFolder may be any job's.
    if (fi.fileName() != storeFolderName(batchID) || QFileInfo(fi.path()).fileName() != kImagesFolder) {
        refusal = gone + QStringLiteral("and its documents lie in %1, which is not its batch folder.").arg(folders.first());
        return {};
    }
    return folders.first();
}


namespace {

// The named archive folders (the machine's settings alone).
QStringList namedArchiveFolders() {
    const ArchiveFolders archives = archiveFolders(QString());
    return archives.named ? archives.folders : QStringList();
}

QString clashText(const QString& batchFolder, const QString& archiveFolder) {
    return QStringLiteral("The folder %1 that this installation names for batches shares folders with the folder "
                          "%2 it names for archives, so it holds no batch; ask whoever installed it to keep them "
                          "apart.")
        .arg(batchFolder, archiveFolder);
}

} // namespace

// When the setting names nothing, `named` is false and both lists stay empty, which startOf reads
// as "only an account's own job folders hold batches". Each named folder that overlaps any named
// archive folder goes to `refused` with a clash text, logged once. With several clashes it keeps
// the last overlapping archive's text. The others are kept cleaned.
BatchFolders batchFolders() {
    BatchFolders allowed;
    const NamedFolders named = namedFolders("BatchFolders", QStringLiteral("batch"));
    allowed.named = named.named;
    if (!allowed.named) return allowed;
    const QStringList archives = namedArchiveFolders();
    for (const QString& folder : named.folders) {
        // Batches there could reach the archives: the setting is refused.
        QString clash;
        for (const QString& archive : archives)
            if (treesOverlap(folder, archive)) clash = clashText(folder, archive);
        if (!clash.isEmpty()) {
            logOnce(clash);
            allowed.refused.append({cleaned(folder), clash});
            continue;
        }
        allowed.folders << cleaned(folder);
    }
    return allowed;
}

// Recomputes batchFolders on each call and returns only the clash texts, one per refused batch
// folder.
QStringList siteFoldersClash() {
    QStringList out;
    for (const auto& [folder, why] : batchFolders().refused)
        out << why;
    return out;
}

// Gathers the trees the store's modes apply to and hands them, with the store root, to
// filemodes::setSharedTrees. These are the archive roots, each job folder in tblJobs that
// jobFolderRefusal accepts, and the ArchiveLocation setting when it is set. Each source is read in
// its own try, so a failing read is logged and the others still go in; without tblJobs no job
// folder is added.
void shareStoreModes(Session& s) {
    QStringList trees;
    try {
        trees = trustedArchiveRoots(s.link.sharedConn(), s.link.ImageStoragePath);
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "archive roots not read:" << e.what();
    }
    try {
        db::Connection& conn = s.link.sharedConn();
        if (conn.hasTable(QStringLiteral("tblJobs"))) {
            const db::Recordset rs = conn.query(QStringLiteral("SELECT DISTINCT JobFolder FROM tblJobs"));
            // A job row may name any folder: only those the site's trees allow.
            const SiteTrees site = SiteTrees::of(conn, s.link.ImageStoragePath);
            for (int r = 0; r < rs.recordCount(); ++r) {
                const QString folder = jobFolderTree(rs.valueAt(r, 0).toString());
                // A job folder whose start is missing passes here too, since jobFolderRefusal
                // gives no refusal then.
                if (!folder.isEmpty() && site.jobFolderRefusal(folder).isEmpty()) trees << folder;
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "job folders not read:" << e.what();
    }
    if (!s.settings.ArchiveLocation.trimmed().isEmpty()) trees << s.settings.ArchiveLocation.trimmed();
    filemodes::setSharedTrees(s.link.ImageStoragePath, trees);
}

SiteTrees SiteTrees::of(db::Connection& conn, const QString& storeRoot) {
    SiteTrees t;
    t.store = storeRoot;
    t.archiveRoots = siteArchiveRoots(conn, storedSetting("ArchiveLocation"));
    // The folders named for archives hold archives whatever the rows say: a
    // writer of the database can empty tblArchRoot.
    for (const QString& folder : namedArchiveFolders())
        if (!t.archiveRoots.contains(folder)) t.archiveRoots << folder;
    // Read from the settings when this SiteTrees is built; a setting changed later needs a new
    // SiteTrees.
    t.batch = batchFolders();
    return t;
}

SiteTrees SiteTrees::of(Link& link) {
    return of(link.sharedConn(), link.ImageStoragePath);
}

namespace {

// Where a job folder's area starts, and the steps from there to the folder.
struct Start {
    QString base;
    // Folder names from base down to the job folder; empty when the job folder is the base itself.
    QStringList steps;
    bool own = false; // the job folder itself, as an account's own
    // Non-empty means the job folder is refused, and base, steps and own are then not set.
    QString refusal;
};

// Order matters: the checks against the top folder, the store and every archive root come first,
// so they bind an account's own job folder too. With no batch folders named, the job folder is its
// own base. Otherwise the first named folder that holds it, as written or canonical, becomes the
// base. Example: base "/srv/b" and job "/srv/b/x/y" give steps "x","y".
Start startOf(const SiteTrees& t, const QString& jobFolder) {
    Start s;
    const QString job = cleaned(jobFolder);
    if (jobFolder.trimmed().isEmpty() || !QDir::isAbsolutePath(job)) {
        s.refusal = QStringLiteral("The job folder must be a full path.");
        return s;
    }
    if (isTop(job)) {
        s.refusal = QStringLiteral("The job folder may not be the top folder of the file system.");
        return s;
    }
    if (treesOverlap(job, t.store)) {
        s.refusal = QStringLiteral("The job folder may not hold the image store or lie inside it.");
        return s;
    }
    for (const QString& root : t.archiveRoots)
        if (treesOverlap(job, root)) {
            s.refusal = QStringLiteral("The job folder may not hold an archive folder or lie inside one: ") + root;
            return s;
        }
    if (!t.batch.named) {
        s.base = job;
        s.own = true;
        return s;
    }
    for (const QString& folder : t.batch.folders) {
        // The canonical spelling lets a job folder written through the real path of a linked batch
        // folder still match; a missing folder has no canonical path, gives "" and is skipped.
        for (const QString& base : {folder, QFileInfo(folder).canonicalFilePath()}) {
            if (base.isEmpty() || !atOrUnder(job, base)) continue;
            s.base = base;
            // The extra 1 skips the "/" after the base unless the base already ends with one (the
            // top folder).
            if (job != base) s.steps = job.mid(base.size() + (base.endsWith(QLatin1Char('/')) ? 0 : 1))
                                           .split(QLatin1Char('/'), Qt::SkipEmptyParts);
            return s;
        }
    }
    // A job inside a batch folder refused for an archive clash gets that clash as its reason.
    for (const auto& [folder, why] : t.batch.refused)
        if (atOrUnder(job, folder)) {
            s.refusal = why;
            return s;
        }
    // With no batch folder holding it, the reason is every clash when all named folders were
    // refused, a request to name them again when the setting yielded none, and otherwise the list
    // of allowed folders.
    if (t.batch.folders.isEmpty() && !t.batch.refused.isEmpty()) {
        // Left out for overlapping the archives: that is the reason.
        QStringList clashes;
        for (const auto& [folder, why] : t.batch.refused)
            clashes << why;
        s.refusal = clashes.join(QLatin1Char(' '));
    } else if (t.batch.folders.isEmpty())
        s.refusal = QStringLiteral("The folders this installation keeps batches in are not full paths below the top "
                                   "folder; ask whoever installed it to name them again.");
    else
        s.refusal = QStringLiteral("The job folder must lie in a folder this installation keeps batches in: ") +
                    t.batch.folders.join(QStringLiteral(", ")) + QLatin1Char('.');
    return s;
}

// Opens where the area starts: a folder the settings name (links above and
// at it are the installer's), or the job folder itself when it is this
// account's own. Null, with `missing` or a refusal, when it cannot.
HeldFolderPtr openStart(const Start& s, bool& missing, QString& refusal) {
    const QByteArray base = QFile::encodeName(s.base);
    // A named batch folder is opened following links, since links at and above it are the
    // installer's; ENOENT sets `missing`, and any other failure becomes the refusal.
    if (!s.own) {
        const int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                missing = true;
            else
                refusal = QStringLiteral("Cannot open the batch folder %1: %2")
                              .arg(s.base, QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
        return HeldFolder::adopt(fd, s.base);
    }
    // An account's own job folder is opened with O_NOFOLLOW so a link put in its place is not
    // followed. After a failure, lstat tells a link apart from a missing path (ENOENT or ENOTDIR),
    // and any other error is reported with its text. errno is saved before lstat can change it.
    const int fd = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        const int e = errno;
        if (::lstat(base.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            refusal = QStringLiteral("The path passes through a symbolic link, which is not followed: ") + s.base;
        else if (e == ENOENT || e == ENOTDIR)
            missing = true;
        else
            refusal = QStringLiteral("Cannot open %1: %2").arg(s.base, QString::fromLocal8Bit(std::strerror(e)));
        return {};
    }
    HeldFolderPtr held = HeldFolder::adopt(fd, s.base);
    struct stat st {};
    // The owner is read through the descriptor, so it is the owner of the folder actually held,
    // whatever the path names later; only the effective user's own folder passes.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        refusal = QStringLiteral("The job folder %1 belongs to another account; this installation names no folder "
                                 "for batches, so only an account's own job folders hold batches.")
                      .arg(s.base);
        return {};
    }
    return held;
}

// Walks from the start of `jobFolder`'s area down to `<job>/Images/<hex>`;
// with `make`, every missing level on the way is made through the folder
// above it and held.
BatchArea walk(const SiteTrees& t, const QString& jobFolder, const QString& hex, bool make = false) {
    BatchArea a;
    const Start s = startOf(t, jobFolder);
    if (!s.refusal.isEmpty()) {
        a.refusal = refusedJob(jobFolder, s.refusal);
        return a;
    }
    // Set before opening so a missing area still tells where it would be; every refusal below
    // clears it.
    a.path = cleaned(jobFolder) + QLatin1Char('/') + kImagesFolder + QLatin1Char('/') + hex;
    HeldFolderPtr start = openStart(s, a.missing, a.refusal);
    // Only a missing start is made; a start refused for a link, another owner or an open error is
    // never made over.
    if (a.missing && make) {
        // The folder the area starts in is made as any folder is, then
        // opened and judged as if it had been there.
        const filemodes::HeldPath made = filemodes::heldFolder(s.base, true);
        if (made.ok()) {
            a.missing = false;
            // Reopened through openStart so the made folder meets the same link and owner checks.
            start = openStart(s, a.missing, a.refusal);
        } else {
            a.refusal = made.refusal;
        }
    }
    if (!a.refusal.isEmpty()) {
        refusedJob(jobFolder, a.refusal);
        a.path.clear();
        return a;
    }
    // Missing without make: the path is kept, the folder stays null and there is no refusal, which
    // callers read as an area that does not exist yet.
    if (a.missing) return a;
    const QStringList steps = s.steps + QStringList{kImagesFolder, hex};
    if (make) {
        // Each of the steps, then kImagesFolder and the hex name, is made through the folder above
        // it; the result holds the batch folder and its parent.
        const filemodes::HeldPath h = filemodes::foldersBelow(start, steps, true);
        if (!h.ok()) {
            a.refusal = refusedJob(jobFolder, h.refusal);
            a.path.clear();
            return a;
        }
        a.folder = WalkedFolder(h.folder, h.parent, h.name);
        return a;
    }
    const Walk w = walkBelow(start, steps);
    if (!w.refusal.isEmpty()) {
        a.refusal = refusedJob(jobFolder, w.refusal);
        a.path.clear();
        return a;
    }
    a.missing = w.missing;
    a.folder = w.folder;
    return a;
}

BatchArea walkAt(const SiteTrees& t, const QString& batchFolder) {
    const QString path = cleaned(batchFolder);
    const QFileInfo fi(path);
    const QString hex = fi.fileName();
    const QString images = QFileInfo(fi.path()).fileName();
    // Accepts only "<absolute>/<kImagesFolder>/<8 hex>". The job folder two levels up is walked
    // afresh, so a batch folder's path is judged just as its job folder and batch ID would be.
    if (!QDir::isAbsolutePath(path) || !hexName().match(hex).hasMatch() || images != kImagesFolder) {
        BatchArea a;
        a.refusal = QStringLiteral("Not a batch folder: ") + batchFolder;
        return a;
    }
    return walk(t, QFileInfo(fi.path()).path(), hex);
}

} // namespace

// `folder` is the cleaned batch folder path. A bare name is taken as it is. A path with "/" must
// be absolute with a cleaned parent equal to `folder`: "/j/<kImagesFolder>/0000001A/p.tif" in
// "/j/<kImagesFolder>/0000001A" gives "p.tif", while "sub/p.tif" is refused. ".", ".." and the
// folder's lock file are refused, so no caller reaches them through this.
QString SiteTrees::documentName(const QString& folder, const QString& docPath, QString& refusal) {
    const QString d = slashes(docPath.trimmed());
    if (d.isEmpty()) {
        refusal = QStringLiteral("It names no file.");
        return {};
    }
    QString name = d;
    if (d.contains(QLatin1Char('/'))) {
        const QFileInfo fi(QDir::cleanPath(d));
        if (!QDir::isAbsolutePath(d) || fi.path() != folder) {
            refusal = QStringLiteral("Its file %1 lies outside the batch's folder %2.").arg(docPath, folder);
            return {};
        }
        name = fi.fileName();
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        refusal = QStringLiteral("Its file %1 lies outside the batch's folder %2.").arg(docPath, folder);
        return {};
    }
    if (name == FileLock::lockFileName()) {
        refusal = QStringLiteral("Its file %1 is the lock file of the batch's folder, which holds no pages.")
                      .arg(docPath);
        return {};
    }
    return name;
}

// Judges only the job folder: its start is opened and the steps to it walked, but the
// kImagesFolder and batch levels are not. A missing start gives no refusal.
QString SiteTrees::jobFolderRefusal(const QString& jobFolder) const {
    const Start s = startOf(*this, jobFolder);
    if (!s.refusal.isEmpty()) return refusedJob(jobFolder, s.refusal);
    bool missing = false;
    QString refusal;
    const HeldFolderPtr start = openStart(s, missing, refusal);
    if (!refusal.isEmpty()) return refusedJob(jobFolder, refusal);
    if (missing) return {};
    const Walk w = walkBelow(start, s.steps);
    return w.refusal.isEmpty() ? QString() : refusedJob(jobFolder, w.refusal);
}

BatchArea SiteTrees::area(const QString& jobFolder, qint64 batchID) const {
    return walk(*this, jobFolder, storeFolderName(batchID));
}

BatchArea SiteTrees::areaAt(const QString& batchFolder) const {
    return walkAt(*this, batchFolder);
}

BatchArea SiteTrees::makeArea(const QString& jobFolder, qint64 batchID) const {
    // The only entry here that makes folders; area and areaAt only walk.
    return walk(*this, jobFolder, storeFolderName(batchID), true);
}

Confined SiteTrees::batchFolder(const QString& jobFolder, qint64 batchID) const {
    return area(jobFolder, batchID).confined();
}

Confined SiteTrees::batchFolderAt(const QString& path) const {
    return areaAt(path).confined();
}

BatchDocument SiteTrees::openDocument(const BatchArea& area, const QString& docPath) {
    BatchDocument doc;
    // A refusal of the area passes through unchanged. A null folder means the area is missing, so
    // the document counts as missing without anything being opened.
    if (!area.refusal.isEmpty()) {
        doc.refusal = area.refusal;
        return doc;
    }
    doc.name = documentName(area.path, docPath, doc.refusal);
    if (!doc.refusal.isEmpty()) {
        logOnce(QStringLiteral("batch document refused: ") + doc.refusal);
        doc.name.clear();
        return doc;
    }
    const QString path = area.path + QLatin1Char('/') + doc.name;
    if (area.folder.isNull()) {
        doc.missing = true;
        doc.refusal = QStringLiteral("Its file %1 does not exist.").arg(path);
        return doc;
    }
    doc.opened = OpenedFile::open(area.folder.file(doc.name));
    if (doc.opened) return doc;
    // The errno left by the failed open decides between missing and refused. heldFileRefusal's
    // text, when it gives one, becomes the refusal and is logged once; otherwise the system's
    // error text is used.
    const int e = errno;
    if (e == ENOENT) {
        doc.missing = true;
        doc.refusal = QStringLiteral("Its file %1 does not exist.").arg(path);
        return doc;
    }
    const QString why = heldFileRefusal(e, path);
    doc.refusal = why.isEmpty() ? QStringLiteral("Cannot open its file %1: %2").arg(path, systemErrorText(e))
                                : QStringLiteral("Its file ") + why;
    if (!why.isEmpty()) logOnce(QStringLiteral("batch document refused: ") + doc.refusal);
    return doc;
}

Confined SiteTrees::batchFile(const QString& batchFolder, const QString& docPath) const {
    const BatchDocument doc = openDocument(areaAt(batchFolder), docPath);
    if (!doc.ok()) return {{}, doc.refusal};
    // Gives the path the opened file was reached at.
    return {doc.opened->at().path(), {}};
}

// Each name goes through documentName first, so only plain files of this batch folder, never its
// lock file, can be removed; a refused name is logged once and skipped. Returns how many
// removeFile calls reported success.
int SiteTrees::removeBatchFiles(const BatchArea& area, const QStringList& files, Held held) {
    if (files.isEmpty()) return 0;
    if (!area.refusal.isEmpty()) {
        qCWarning(lcCore).noquote() << "batch files not deleted:" << area.refusal;
        return 0;
    }
    if (area.folder.isNull()) return 0;
    int removed = 0;
    for (const QString& f : files) {
        QString refusal;
        const QString name = documentName(area.path, f, refusal);
        if (!refusal.isEmpty()) {
            logOnce(QStringLiteral("batch file not deleted: ") + refusal);
            continue;
        }
        removed += area.folder.removeFile(name, held) ? 1 : 0;
    }
    return removed;
}

void SiteTrees::emptyBatchFolder(const BatchArea& area) {
    if (!area.refusal.isEmpty()) {
        qCWarning(lcCore).noquote() << "batch folder not emptied:" << area.refusal;
        return;
    }
    area.folder.removeFiles();
}

void SiteTrees::removeBatchFolder(const BatchArea& area, bool emptyFirst) {
    if (!area.refusal.isEmpty()) {
        qCWarning(lcCore).noquote() << "batch folder not removed:" << area.refusal;
        return;
    }
    if (area.folder.isNull()) return;
    // With emptyFirst the files go first so removeIfEmpty can take the folder; without it, a
    // folder still holding files stays.
    if (emptyFirst) area.folder.removeFiles();
    area.folder.removeIfEmpty();
}

int SiteTrees::removeBatchFiles(const QString& batchFolder, const QStringList& files, Held held) const {
    if (files.isEmpty()) return 0;
    // Each path form walks the area again through areaAt, so it acts on the folder and refusal as
    // they are at the time of the call.
    return removeBatchFiles(areaAt(batchFolder), files, held);
}

void SiteTrees::emptyBatchFolder(const QString& batchFolder) const {
    emptyBatchFolder(areaAt(batchFolder));
}

void SiteTrees::removeBatchFolder(const QString& batchFolder, bool emptyFirst) const {
    removeBatchFolder(areaAt(batchFolder), emptyFirst);
}

} // namespace mirl::core
