/*
 * Judges and records the archive roots a site may use. archiveFolders picks the allowed folders:
 * those the machine's settings name, else the stored ArchiveLocation setting when it passes on its
 * own. archiveRootRefusal tests one root against those folders and the image store, and the
 * admission, trusted-root and setting checks all go through it. recordedArchiveRoots reads
 * tblArchRoot, which recordArchiveRoot and recordArchiveLocation write. Refusals met while reading
 * settings or rows are logged through logOnce, not thrown.
 */
#include "core/store/ArchiveRoots.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "core/store/StorePaths.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QSet>

namespace mirl::core {
namespace {

const QString kTable = QStringLiteral("tblArchRoot");

// The canonical spelling for comparing and storing roots. cleanPath drops a trailing slash and one
// is added back, so "/srv/arch" and "/srv/arch/" both become "/srv/arch/".
QString rootText(const QString& root) {
    QString r = QDir::cleanPath(slashes(root.trimmed()));
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    return r;
}

} // namespace

ArchiveFolders archiveFolders(const QString& storeRoot) {
    const NamedFolders named = namedFolders("ArchiveFolders", QStringLiteral("archive"));
    ArchiveFolders allowed{named.folders, named.named};
    // Once the machine's settings name folders, the stored setting is not consulted at all.
    if (allowed.named) return allowed;
    const QString location = storedSetting("ArchiveLocation").trimmed();
    if (location.isEmpty()) return allowed;
    // The setting is judged with itself as the only allowed folder, so only the full-path,
    // top-folder and store-overlap tests can refuse it.
    const QString why = archiveRootRefusal(location, storeRoot, {{location}, false});
    if (why.isEmpty())
        allowed.folders << location;
    else
        logOnce(QStringLiteral("archive path setting %1 counts as no archive folder: %2").arg(location, why));
    return allowed;
}

QString archiveRootRefusal(const QString& root, const QString& storeRoot, const ArchiveFolders& allowed) {
    const QString r = root.trimmed();
    // These three tests run before the folder test, so they refuse a root even when it lies inside
    // an allowed folder.
    if (r.isEmpty() || !isFullPath(r)) return QStringLiteral("The archive path must be a full path.");
    if (isTop(r)) return QStringLiteral("The archive path may not be the top folder of the file system.");
    if (treesOverlap(r, storeRoot))
        return QStringLiteral("The archive path may not share folders with the image store.");
    if (!rootHolding(allowed.folders, r).isEmpty()) return {};
    // Named but empty means the machine's settings named folders, yet none of them survived as an
    // allowed folder.
    if (allowed.named && allowed.folders.isEmpty())
        return QStringLiteral("The folders this installation keeps archives in are not full paths below the top "
                              "folder; ask whoever installed it to name them again.");
    if (allowed.named)
        return QStringLiteral("The archive path must lie in a folder this installation keeps archives in: ") +
               allowed.folders.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (allowed.folders.isEmpty())
        return QStringLiteral(
            "No archive path is set under Administrative Settings, and this installation names no "
            "folder for archives.");
    return QStringLiteral("The archive path must lie in the one set under Administrative Settings, ") +
           allowed.folders.first() + QStringLiteral(", as this installation names no folder for archives.");
}

QString archivePathRefusal(const QString& path, const QString& storeRoot) {
    const ArchiveFolders allowed = archiveFolders(storeRoot);
    // Without named folders the path is tested against itself, so any full path that is not the
    // top and stays clear of the store passes.
    return archiveRootRefusal(path, storeRoot, allowed.named ? allowed : ArchiveFolders{{path}, false});
}

std::function<bool(const QString&)> archiveRootAdmission(const QString& storeRoot) {
    // The allowed folders are read once, when the function is built; later changes to the settings
    // do not reach the returned check.
    return [storeRoot, allowed = archiveFolders(storeRoot)](const QString& root) {
        return archiveRootRefusal(root, storeRoot, allowed).isEmpty();
    };
}

QStringList trustedArchiveRoots(db::Connection& conn, const QString& storeRoot) {
    const QStringList recorded = recordedArchiveRoots(conn);
    // With nothing recorded, the settings are not read at all.
    if (recorded.isEmpty()) return recorded;
    const ArchiveFolders allowed = archiveFolders(storeRoot);
    QStringList roots;
    for (const QString& root : recorded) {
        const QString why = archiveRootRefusal(root, storeRoot, allowed);
        if (why.isEmpty())
            roots << root;
        else
            logOnce(QStringLiteral("recorded archive root %1 counts as none: %2").arg(root, why));
    }
    return roots;
}

QStringList recordedArchiveRoots(db::Connection& conn) {
    QStringList roots;
    // Asked first: a failed statement would end the caller's transaction.
    if (!conn.hasTable(kTable)) return roots;
    const db::Recordset rs = conn.query(QStringLiteral("SELECT ArchPath FROM tblArchRoot ORDER BY ArchRootID"));
    for (int r = 0; r < rs.recordCount(); ++r) {
        const QString root = rs.valueAt(r, 0).toString();
        // Blank rows are skipped; the others are kept untrimmed, as recorded.
        if (!root.trimmed().isEmpty()) roots << root;
    }
    return roots;
}

void recordArchiveRoot(db::Connection& conn, const QString& root) {
    // Only absoluteness is checked here; the top-folder, store-overlap and folder tests apply when
    // the roots are read back through trustedArchiveRoots.
    if (!QDir::isAbsolutePath(root.trimmed()))
        throw MirlError(err::PathNotFound, QStringLiteral("ArchiveRoots"),
                        QStringLiteral("An archive root must be a full path: ") + root);
    const QString text = rootText(root);
    // Recorded as the rows will spell it: an archive tree is walked from the
    // root that holds it as written.
    const QStringList known = recordedArchiveRoots(conn);
    // Both sides go through rootText, so "/srv/arch" is not recorded again when "/srv/arch/" is
    // already there.
    for (const QString& k : known)
        if (rootText(k) == text) return;
    const QVariantList values{text, conn.dialect().dateValue(QDateTime::currentDateTime())};
    const QString insert = QStringLiteral("INSERT INTO tblArchRoot (ArchPath, CreateDate) VALUES (?, ?)");
    // Inside the caller's transaction the row commits or fails with the caller's work; otherwise
    // it gets a transaction of its own.
    if (conn.inTransaction()) {
        conn.exec(insert, values);
    } else {
        db::Transaction t(conn);
        conn.exec(insert, values);
        t.commit();
    }
    qCInfo(lcCore) << "archive root recorded:" << text;
}

QStringList siteArchiveRoots(db::Connection& conn, const QString& archiveLocation) {
    QStringList roots;
    // The setting comes first; recorded roots are added unless their trimmed text is already
    // listed, compared exactly, without rootText.
    if (!archiveLocation.trimmed().isEmpty()) roots << archiveLocation.trimmed();
    for (const QString& r : recordedArchiveRoots(conn))
        if (!roots.contains(r.trimmed())) roots << r.trimmed();
    return roots;
}

void recordArchiveLocation(Session& s) {
    const QString location = s.settings.ArchiveLocation.trimmed();
    // A blank or relative setting is neither recorded nor shared.
    if (location.isEmpty() || !QDir::isAbsolutePath(location)) return;
    try {
        recordArchiveRoot(s.link.sharedConn(), location);
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "archive path not recorded:" << location << e.what();
    }
    // Runs even when recording failed, since that failure is caught and only logged.
    filemodes::addSharedTree(location);
}

} // namespace mirl::core
