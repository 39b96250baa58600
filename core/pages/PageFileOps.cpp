#include "core/pages/PageFileOps.h"

#include "core/Log.h"
#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/store/DocumentFiles.h"
#include "core/store/RowNames.h"
#include "core/store/RowPaths.h"
#include "core/store/SiteTrees.h"
#include "core/store/StoreMarkers.h"
#include "core/store/StorePaths.h"
#include "core/store/StorePlacement.h"
#include "core/store/WalkedFolder.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace mirl::core::pagefiles {

namespace {
const QString kPageFileOpsSource = QStringLiteral("QVModule");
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
        throw MirlError(db::err::NoCurrentRow, kPageFileOpsSource, QStringLiteral("There is no current document."));
    return n;
}

QString tempFolder(const Link& link) {
    return link.SystemTempPath.isEmpty() ? folders::privateTemp() : link.SystemTempPath;
}

namespace {

// What deleteReplacedFile tells of a file it left, naming it in the log as
// well. With `mark`, a marker names it for the sweep after a log-in, which
// removes it once it can be reached and no row names it.
QString replacedFileLeft(const QString& store, const QString& relative, const QString& shown, QString why,
                         bool mark) {
    while (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    qCWarning(lcCore).noquote() << "the replaced file is left:" << shown << why;
    bool marked = false;
    if (mark && !markerOf(relative).isEmpty()) {
        try {
            // A marker there already names it just as well.
            reserveMarker(slashes(store.trimmed()), markerOf(relative));
            marked = true;
        } catch (const MirlError& e) {
            qCWarning(lcCore).noquote() << "no marker names it for the sweep:" << e.description();
        }
    }
    return marked
               ? QStringLiteral("The file the document had before, %1, could not be deleted (%2). It is left "
                                "for the next log-in, which removes it.")
                     .arg(shown, why)
               : QStringLiteral("The file the document had before, %1, could not be deleted (%2), so it is "
                                "left where it is.")
                     .arg(shown, why);
}

// deleteReplacedFile, between its seams.
QString removeReplaced(const Link& link, const QString& replacedRelative, const PlacedFile& placed) {
    if (replacedRelative.trimmed().isEmpty()) return {};
    const QString store = link.ImageStoragePath;
    const QString relative = namedPath(replacedRelative);
    const QString shown = relative.isEmpty() ? QString() : writtenInsideTree(store, relative);
    if (shown.isEmpty()) {
        qCWarning(lcCore) << "a file row named a file outside the image store; it is left alone:"
                          << replacedRelative;
        return {};
    }
    // Not the file that has just taken its place.
    if (namesFile(placed.imagePath(), relative)) return {};
    // Nor one another row still names (two rows may share one file).
    try {
        if (link.SharedConn && link.SharedConn->isOpen() &&
            !namedByRows(*link.SharedConn, {relative}, true).isEmpty()) {
            qCInfo(lcCore) << "the replaced file stays, another row names it:" << shown;
            return {};
        }
    } catch (const MirlError& e) {
        return replacedFileLeft(
            store, relative, shown,
            QStringLiteral("whether another row names it could not be checked: ") + e.description(), true);
    }
    const QString folderPart = QFileInfo(relative).path();
    const QString name = QFileInfo(relative).fileName();
    // The folder the new file went into, held since: the old file lies there
    // when the row named that folder, whatever its name leads to by now (a
    // link or another folder put in its place meanwhile). Any other folder
    // is walked from the store's root, no link followed.
    WalkedFolder folder;
    if (placed.at().inHeldFolder() && folderPart == placed.imagePath().section(QLatin1Char('/'), 0, 0)) {
        folder = WalkedFolder(placed.at().folder(), {}, {});
    } else {
        const Walk w = walkBelow(QDir::cleanPath(slashes(store.trimmed())),
                                 folderPart == QLatin1String(".")
                                     ? QStringList()
                                     : folderPart.split(QLatin1Char('/'), Qt::SkipEmptyParts));
        // Gone with its folder: nothing is left to tell.
        if (w.missing) return {};
        if (w.folder.isNull()) return replacedFileLeft(store, relative, shown, w.refusal, true);
        folder = w.folder;
    }
    // Under its lock: not while another station saves it. Whatever stands
    // at its name in its place is not the document's, and no later try
    // would remove it: it is left as it stands, with no marker.
    QString why;
    switch (folder.remove(name, HeldLock::Keep, nullptr, &why)) {
    case Removed::Gone:
        return {};
    case Removed::Replaced:
        return replacedFileLeft(store, relative, shown, why, false);
    case Removed::Kept:
    case Removed::StillHeld:
        break;
    }
    return replacedFileLeft(store, relative, shown, why, true);
}

} // namespace

QString deleteReplacedFile(const Link& link, const QString& replacedRelative, const PlacedFile& placed) {
    seam::reach("replacing");
    const QString left = removeReplaced(link, replacedRelative, placed);
    seam::reach("replaced");
    return left;
}

Outcome replacedFileBox(const QString& left) {
    Outcome told;
    if (!left.isEmpty()) told.add(Outcome::stopped({left, ui::vbExclamation}));
    return told;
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
