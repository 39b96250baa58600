#include "core/pages/PageFileOps.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/SiteTrees.h"
#include "core/store/StorePaths.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/FileLock.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mirl::core::pagefiles {

namespace {
const QString kPageFileOpsSource = QStringLiteral("QVModule");

[[noreturn]] void fileError(int e, const QString& what) {
    throwSystemError(e, kPageFileOpsSource, what, Missing::File);
}
} // namespace

qint32 currentFolderNumber(WorkspaceView& v) {
    bool ok = false;
    const qint32 n = v.folderNumberText().trimmed().toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, kPageFileOpsSource, QStringLiteral("Type mismatch"));
    return n;
}

qint32 currentDocID(WorkspaceView& v) {
    const QVariant id = v.docValue(0);
    bool ok = false;
    const qint32 n = id.toInt(&ok);
    if (id.isNull() || !ok)
        throw MirlError(db::err::NoCurrentRow, kPageFileOpsSource,
                        QStringLiteral("There is no current document."));
    return n;
}

QString tempFolder(const Link& link) {
    return link.SystemTempPath.isEmpty() ? folders::privateTemp() : link.SystemTempPath;
}

void deleteReplacedFile(const Link& link, const QString& replacedRelative, const QString& keep) {
    if (replacedRelative.trimmed().isEmpty()) return;
    const QString path = storeFilePath(link.ImageStoragePath, replacedRelative);
    const QFileInfo fi(path);
    if (!fi.exists() || fi.isDir()) return;
    if (samePath(path, keep)) return;
    if (insideTree(link.ImageStoragePath, replacedRelative).isEmpty()) {
        qCWarning(lcCore) << "a file row named a file outside the image store; it is left alone:" << path;
        return;
    }
    // Through its folder as walked from the store's root, the file itself
    // by its name there: a link on the way is not followed.
    const QString relative = QDir::cleanPath(slashes(replacedRelative.trimmed()));
    const QString folder = QFileInfo(relative).path();
    const Walk w = walkBelow(
        QDir::cleanPath(link.ImageStoragePath),
        folder == QLatin1String(".") ? QStringList() : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    if (w.folder.isNull()) {
        qCWarning(lcCore).noquote() << "the replaced file is left:" << path << w.refusal;
        return;
    }
    const FileAt file = w.folder.file(QFileInfo(relative).fileName());
    const FileLock lock(file); // not while another station saves it
    if (::unlinkat(file.dirFd(), file.encodedName().constData(), 0) != 0 && errno != ENOENT)
        fileError(errno, QStringLiteral("Cannot delete ") + path);
}

bool samePath(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

QString archivedPagesText() {
    return QStringLiteral("The document's file is archived; its pages cannot be changed.");
}

bool isArchivedCopy(Link& link, const QString& file) {
    if (file.isEmpty() || !link.SharedConn || !link.SharedConn->isOpen()) return false;
    return !rootHolding(fileTrees(link).archiveRoots, file).isEmpty();
}

} // namespace mirl::core::pagefiles
