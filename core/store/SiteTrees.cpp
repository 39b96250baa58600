#include "core/store/SiteTrees.h"

#include "core/Link.h"
#include "core/Log.h"
#include "core/settings/AppSettings.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/StoreFiles.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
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

QString slashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool strictlyUnder(const QString& path, const QString& base) {
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

bool atOrUnder(const QString& path, const QString& base) {
    return path == base || strictlyUnder(path, base);
}

// `path` with links resolved as far as it exists; the missing rest as written.
QString resolvedPath(const QString& path) {
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const int cut = existing.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0) return QDir::cleanPath(path);
        rest = existing.mid(cut) + rest;
        existing = existing.left(cut);
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(path) : QDir::cleanPath(real + rest);
}


QString cleaned(const QString& path) {
    return QDir::cleanPath(slashes(path.trimmed()));
}

const QRegularExpression& hexName() {
    static const QRegularExpression re(QStringLiteral("^[0-9A-F]{8}$"));
    return re;
}

// A descriptor closed with its holder.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A batch folder reached step by step from where its area starts.
struct Walked {
    QString path;
    QString refusal;
    bool missing = false; // some step is not there (yet)
    Fd parent;            // the Images folder
    Fd dir;               // the batch folder
};

QString linkRefusal(const QString& at) {
    const QString why = QStringLiteral("The path passes through a symbolic link, which is not followed: ") + at;
    logOnce(QStringLiteral("batch area refused: ") + why);
    return why;
}

// Opens `name` below `at` as a folder without following a link. -1 and
// `missing`, or a refusal, when it cannot.
int openStep(int at, const QString& name, const QString& shown, bool& missing, QString& refusal) {
    const QByteArray n = QFile::encodeName(name);
    const int fd = ::openat(at, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int e = errno;
    struct stat st {};
    if (::fstatat(at, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        refusal = linkRefusal(shown);
    } else if (e == ENOENT || e == ENOTDIR) {
        // Not there as a folder: nothing lies below it (a folder made there fails).
        missing = true;
    } else {
        refusal = QStringLiteral("Cannot open %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(e)));
    }
    return -1;
}

} // namespace

// Rows are judged at every read: each verdict is told in the log once per process.
void logOnce(const QString& line) {
    static QMutex mutex;
    static QSet<QString> told;
    const QMutexLocker lock(&mutex);
    if (told.contains(line)) return;
    told.insert(line);
    qCWarning(lcCore).noquote() << line;
}

bool isFullPath(const QString& path) {
    return QDir::isAbsolutePath(slashes(path.trimmed()));
}

bool isTop(const QString& path) {
    return resolvedPath(slashes(path.trimmed())) == QLatin1String("/");
}

bool treesOverlap(const QString& a, const QString& b) {
    const QString pa = slashes(a.trimmed());
    const QString pb = slashes(b.trimmed());
    if (pa.isEmpty() || pb.isEmpty() || !QDir::isAbsolutePath(pa) || !QDir::isAbsolutePath(pb)) return false;
    const QString ra = resolvedPath(pa);
    const QString rb = resolvedPath(pb);
    return ra == rb || strictlyUnder(ra, rb) || strictlyUnder(rb, ra);
}

QString rootHolding(const QStringList& roots, const QString& path) {
    const QString p = slashes(path.trimmed());
    if (p.isEmpty() || !QDir::isAbsolutePath(p)) return {};
    const QString real = resolvedPath(p);
    for (const QString& r : roots) {
        const QString root = slashes(r.trimmed());
        if (root.isEmpty() || !QDir::isAbsolutePath(root)) continue;
        const QString realRoot = resolvedPath(root);
        if (real == realRoot || strictlyUnder(real, realRoot)) return r;
    }
    return {};
}

BatchFolders batchFolders() {
    BatchFolders allowed;
    const QString named = storedSetting("BatchFolders").trimmed();
    allowed.named = !named.isEmpty();
    for (const QString& entry : named.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString folder = entry.trimmed();
        if (folder.isEmpty()) continue;
        if (!isFullPath(folder) || isTop(folder)) {
            logOnce(QStringLiteral("batch folder of the machine's settings left out, it is not a full path below "
                                   "the top folder: ") +
                    folder);
            continue;
        }
        allowed.folders << cleaned(folder);
    }
    return allowed;
}

SiteTrees SiteTrees::of(db::Connection& conn, const QString& storeRoot) {
    SiteTrees t;
    t.store = storeRoot;
    t.archiveRoots = siteArchiveRoots(conn, storedSetting("ArchiveLocation"));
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
    QStringList steps;
    bool own = false; // the job folder itself, as an account's own
    QString refusal;
};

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
        for (const QString& base : {folder, QFileInfo(folder).canonicalFilePath()}) {
            if (base.isEmpty() || !atOrUnder(job, base)) continue;
            s.base = base;
            if (job != base) s.steps = job.mid(base.size() + (base.endsWith(QLatin1Char('/')) ? 0 : 1))
                                           .split(QLatin1Char('/'), Qt::SkipEmptyParts);
            return s;
        }
    }
    if (t.batch.folders.isEmpty())
        s.refusal = QStringLiteral("The folders this installation keeps batches in are not full paths below the top "
                                   "folder; ask whoever installed it to name them again.");
    else
        s.refusal = QStringLiteral("The job folder must lie in a folder this installation keeps batches in: ") +
                    t.batch.folders.join(QStringLiteral(", ")) + QLatin1Char('.');
    return s;
}

// Opens where the area starts: a folder the settings name (links above and
// at it are the installer's), or the job folder itself when it is this
// account's own.
Fd openStart(const Start& s, bool& missing, QString& refusal) {
    const QByteArray base = QFile::encodeName(s.base);
    if (!s.own) {
        Fd fd(::open(base.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT)
                missing = true;
            else
                refusal = QStringLiteral("Cannot open the batch folder %1: %2")
                              .arg(s.base, QString::fromLocal8Bit(std::strerror(errno)));
        }
        return fd;
    }
    Fd fd(::open(base.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        struct stat st {};
        const int e = errno;
        if (::lstat(base.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            refusal = linkRefusal(s.base);
        else if (e == ENOENT || e == ENOTDIR)
            missing = true;
        else
            refusal = QStringLiteral("Cannot open %1: %2").arg(s.base, QString::fromLocal8Bit(std::strerror(e)));
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        refusal = QStringLiteral("The job folder %1 belongs to another account; this installation names no folder "
                                 "for batches, so only an account's own job folders hold batches.")
                      .arg(s.base);
        logOnce(QStringLiteral("batch area refused: ") + refusal);
        return Fd();
    }
    return fd;
}

// Walks from the start of `jobFolder`'s area down to `<job>/Images/<hex>`.
Walked walk(const SiteTrees& t, const QString& jobFolder, const QString& hex) {
    Walked w;
    const Start s = startOf(t, jobFolder);
    if (!s.refusal.isEmpty()) {
        w.refusal = s.refusal;
        return w;
    }
    w.path = cleaned(jobFolder) + QLatin1Char('/') + kImagesFolder + QLatin1Char('/') + hex;
    Fd at = openStart(s, w.missing, w.refusal);
    if (!w.refusal.isEmpty()) {
        w.path.clear();
        return w;
    }
    if (w.missing) return w;
    QString shown = s.base;
    const QStringList steps = s.steps + QStringList{kImagesFolder, hex};
    for (int i = 0; i < steps.size(); ++i) {
        shown += QLatin1Char('/') + steps[i];
        Fd next(openStep(at.get(), steps[i], shown, w.missing, w.refusal));
        if (!w.refusal.isEmpty()) {
            w.path.clear();
            return w;
        }
        if (w.missing) return w;
        if (i == steps.size() - 1) {
            w.parent = std::move(at);
            w.dir = std::move(next);
        } else {
            at = std::move(next);
        }
    }
    return w;
}

Walked walkAt(const SiteTrees& t, const QString& batchFolder) {
    const QString path = cleaned(batchFolder);
    const QFileInfo fi(path);
    const QString hex = fi.fileName();
    const QString images = QFileInfo(fi.path()).fileName();
    if (!QDir::isAbsolutePath(path) || !hexName().match(hex).hasMatch() || images != kImagesFolder) {
        Walked w;
        w.refusal = QStringLiteral("Not a batch folder: ") + batchFolder;
        return w;
    }
    return walk(t, QFileInfo(fi.path()).path(), hex);
}

// The bare name a batch document's path gives inside `folder`; why not.
QString nameIn(const QString& folder, const QString& docPath, QString& refusal) {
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
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name == FileLock::lockFileName()) {
        refusal = QStringLiteral("Its file %1 lies outside the batch's folder %2.").arg(docPath, folder);
        return {};
    }
    return name;
}

bool unlinkIn(int dir, const QString& name) {
    if (::unlinkat(dir, QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT) return true;
    return false;
}

// Deletes the plain file `name` in the open folder `dir` under its lock.
bool removeOne(int dir, const QString& folder, const QString& name, SiteTrees::Held held) {
    const QString path = folder + QLatin1Char('/') + name;
    struct stat st {};
    if (::fstatat(dir, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) {
        logOnce(QStringLiteral("batch area: a symbolic link is not followed nor deleted: ") + path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) return false;
    try {
        const FileLock lock(path);
        if (unlinkIn(dir, name)) return true;
    } catch (const MirlError& e) {
        if (held == SiteTrees::Held::Remove && FileLock::isBusy(e)) {
            qCInfo(lcCore) << "deleting" << path << "while a save holds it: that save will find it gone";
            if (unlinkIn(dir, name)) return true;
        } else {
            qCWarning(lcCore) << "could not delete" << path << e.description();
            return false;
        }
    }
    qCWarning(lcCore) << "could not delete" << path << std::strerror(errno);
    return false;
}

} // namespace

QString SiteTrees::jobFolderRefusal(const QString& jobFolder) const {
    const Start s = startOf(*this, jobFolder);
    if (!s.refusal.isEmpty()) return s.refusal;
    bool missing = false;
    QString refusal;
    Fd at = openStart(s, missing, refusal);
    QString shown = s.base;
    for (const QString& step : s.steps) {
        if (!refusal.isEmpty() || missing) break;
        shown += QLatin1Char('/') + step;
        at = Fd(openStep(at.get(), step, shown, missing, refusal));
    }
    return refusal;
}

Confined SiteTrees::batchFolder(const QString& jobFolder, qint64 batchID) const {
    const Walked w = walk(*this, jobFolder, storeFolderName(batchID));
    return {w.path, w.refusal};
}

Confined SiteTrees::batchFolderAt(const QString& path) const {
    const Walked w = walkAt(*this, path);
    return {w.path, w.refusal};
}

Confined SiteTrees::batchFile(const QString& batchFolder, const QString& docPath) const {
    const Walked w = walkAt(*this, batchFolder);
    if (!w.refusal.isEmpty()) return {{}, w.refusal};
    QString refusal;
    const QString name = nameIn(w.path, docPath, refusal);
    if (!refusal.isEmpty()) {
        logOnce(QStringLiteral("batch document refused: ") + refusal);
        return {{}, refusal};
    }
    const QString path = w.path + QLatin1Char('/') + name;
    if (w.missing) return {path, {}};
    struct stat st {};
    if (::fstatat(w.dir.get(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {path, {}};
    if (S_ISLNK(st.st_mode)) {
        refusal = QStringLiteral("Its file %1 is a symbolic link, which is not followed.").arg(path);
        logOnce(QStringLiteral("batch document refused: ") + refusal);
        return {{}, refusal};
    }
    if (!S_ISREG(st.st_mode)) return {{}, QStringLiteral("Its file %1 is no plain file.").arg(path)};
    return {path, {}};
}

int SiteTrees::removeBatchFiles(const QString& batchFolder, const QStringList& files, Held held) const {
    if (files.isEmpty()) return 0;
    const Walked w = walkAt(*this, batchFolder);
    if (!w.refusal.isEmpty()) {
        qCWarning(lcCore).noquote() << "batch files not deleted:" << w.refusal;
        return 0;
    }
    if (w.missing) return 0;
    int removed = 0;
    for (const QString& f : files) {
        QString refusal;
        const QString name = nameIn(w.path, f, refusal);
        if (!refusal.isEmpty()) {
            logOnce(QStringLiteral("batch file not deleted: ") + refusal);
            continue;
        }
        removed += removeOne(w.dir.get(), w.path, name, held) ? 1 : 0;
    }
    return removed;
}

void SiteTrees::emptyBatchFolder(const QString& batchFolder) const {
    const Walked w = walkAt(*this, batchFolder);
    if (!w.refusal.isEmpty()) {
        qCWarning(lcCore).noquote() << "batch folder not emptied:" << w.refusal;
        return;
    }
    if (w.missing) return;
    DIR* d = ::fdopendir(::dup(w.dir.get()));
    if (!d) return;
    QStringList names;
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") || name == FileLock::lockFileName()) continue;
        names << name;
    }
    ::closedir(d);
    for (const QString& name : names)
        removeOne(w.dir.get(), w.path, name, Held::Keep);
}

void SiteTrees::removeBatchFolder(const QString& batchFolder, bool emptyFirst) const {
    if (emptyFirst) emptyBatchFolder(batchFolder);
    const Walked w = walkAt(*this, batchFolder);
    if (!w.refusal.isEmpty()) {
        qCWarning(lcCore).noquote() << "batch folder not removed:" << w.refusal;
        return;
    }
    if (w.missing) return;
    imaging::OutputFile::removeAbandoned(w.path);
    DIR* d = ::fdopendir(::dup(w.dir.get()));
    if (!d) return;
    int left = 0;
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..") && name != FileLock::lockFileName()) ++left;
    }
    ::closedir(d);
    if (left > 0) return;
    // A writer may still hold a lock in it (one about to put a file here):
    // then the lock file, and the folder with it, stay.
    if (!FileLock::removeLockFile(w.path)) return;
    const QString hex = QFileInfo(w.path).fileName();
    if (::unlinkat(w.parent.get(), QFile::encodeName(hex).constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        qCWarning(lcCore) << "could not remove the batch folder" << w.path << std::strerror(errno);
}

} // namespace mirl::core
