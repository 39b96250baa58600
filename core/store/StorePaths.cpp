/*
 * String helpers for store paths: "\" is read as "/", and containment is judged either as written
 * or, through resolvedPath, where links lead. Alongside them it reads comma-separated folder lists
 * from the machine's settings, warns once per distinct line, and throws the store's failures as
 * coming from "ImageStore".
 */
#include "core/store/StorePaths.h"

#include "core/Log.h"
#include "core/settings/AppSettings.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace mirl::core {

QString slashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString joined(const QString& root, const QString& relative) {
    if (root.isEmpty()) return relative;
    return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

bool strictlyUnder(const QString& path, const QString& base) {
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    // "/a/b" under "/a" is true; "/ab" fails because the prefix is "/a/"; "/a/" fails the size
    // check, so the base itself never counts.
    return path.startsWith(prefix) && path.size() > prefix.size();
}

bool atOrUnder(const QString& path, const QString& base) {
    return path == base || strictlyUnder(path, base);
}

QString resolvedPath(const QString& path) {
    QString existing = QDir::cleanPath(path);
    QString rest;
    // Cuts names off the end until an existing folder is left: for "/srv/new/x" with only "/srv"
    // existing, rest is "/new/x", appended to the canonical "/srv".
    while (!QFileInfo::exists(existing)) {
        const int cut = existing.lastIndexOf(QLatin1Char('/'));
        // A cut at 0 or none at all means no ancestor exists, and the cleaned path is returned
        // unresolved.
        if (cut <= 0) return QDir::cleanPath(path);
        rest = existing.mid(cut) + rest;
        existing = existing.left(cut);
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath gives "" when it cannot resolve; the cleaned input is used then.
    return real.isEmpty() ? QDir::cleanPath(path) : QDir::cleanPath(real + rest);
}

QString writtenInsideTree(const QString& tree, const QString& path) {
    if (tree.trimmed().isEmpty() || path.trimmed().isEmpty()) return {};
    const QString root = QDir::cleanPath(slashes(tree.trimmed()));
    if (!QDir::isAbsolutePath(root)) return {};
    const QString given = slashes(path.trimmed());
    const QString full =
        QDir::cleanPath(QDir::isAbsolutePath(given) ? given : root + QLatin1Char('/') + given);
    // ".." is resolved before the check: tree "/t" with "../etc" becomes "/etc" and gives ""; the
    // tree itself gives "" too.
    return strictlyUnder(full, root) ? full : QString();
}

bool isFullPath(const QString& path) {
    return QDir::isAbsolutePath(slashes(path.trimmed()));
}

bool isTop(const QString& path) {
    // Resolved first, so a link leading to "/" also counts as the top.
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
        // The root is returned as given in `roots`, not resolved; the first match in list order
        // wins.
        if (real == realRoot || strictlyUnder(real, realRoot)) return r;
    }
    return {};
}

// Rows are judged at every read: each verdict is told in the log once per process.
void logOnce(const QString& line) {
    // Function-local statics shared by all threads; the mutex guards the set, which keeps every
    // distinct line for the life of the process.
    static QMutex mutex;
    static QSet<QString> told;
    const QMutexLocker lock(&mutex);
    if (told.contains(line)) return;
    told.insert(line);
    qCWarning(lcCore).noquote() << line;
}

NamedFolders namedFolders(const char* setting, const QString& what) {
    NamedFolders out;
    const QString named = storedSetting(setting).trimmed();
    // Named at all, the machine's list is the whole of it, even when no
    // entry in it is usable.
    out.named = !named.isEmpty();
    for (const QString& entry : named.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString folder = entry.trimmed();
        if (folder.isEmpty()) continue;
        // A relative entry, or one leading to the top, is dropped but `named` stays true.
        if (!isFullPath(folder) || isTop(folder)) {
            logOnce(QStringLiteral(
                        "%1 folder of the machine's settings left out, it is not a full path below the "
                        "top folder: %2")
                        .arg(what, folder));
            continue;
        }
        // Kept as written after trimming, not resolved.
        out.folders << folder;
    }
    return out;
}

namespace {
const QString kStorePathsSource = QStringLiteral("ImageStore");
} // namespace

void failInStore(long number, const QString& text) {
    throw MirlError(number, kStorePathsSource, text);
}

void failInStoreErrno(int errnum, const QString& what) {
    // Like failInStore, it never returns.
    throwSystemError(errnum, kStorePathsSource, what);
}

} // namespace mirl::core
