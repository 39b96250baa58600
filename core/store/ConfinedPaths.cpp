#include "core/store/ConfinedPaths.h"

#include "core/Log.h"
#include "core/store/RowPaths.h"
#include "core/store/StorePaths.h"

#include <QDir>
#include <QFileInfo>

namespace mirl::core {

namespace {

// Where folders really are (links resolved), remembered for one batch of
// files in a few folders.
struct RealFolders {
    QHash<QString, QString>& known;
    QString of(const QString& folder) {
        const auto at = known.constFind(folder);
        if (at != known.constEnd()) return *at;
        return known[folder] = QFileInfo(folder).canonicalFilePath();
    }
};

QString confinedPath(const QString& tree, const QString& stored, RealFolders real) {
    if (stored.trimmed().isEmpty()) return {};
    const auto refuse = [&] {
        qCWarning(lcCore) << "stored path refused, it leaves its tree:" << stored << "in" << tree;
        return QString();
    };
    const QString clean = namedPath(stored);
    if (clean.isEmpty()) return refuse();
    const QString root = slashes(tree.trimmed());
    const QString full = joined(root, clean);
    // Links inside the tree may lead anywhere: judge where they really go.
    const QFileInfo fi(full);
    if (!root.isEmpty() && fi.exists()) {
        const QString realRoot = real.of(root);
        // A plain file (no link) is where its folder really is.
        const QString realFile = fi.isFile() && !fi.isSymLink()
                                     ? real.of(fi.path()) + QLatin1Char('/') + fi.fileName()
                                     : fi.canonicalFilePath();
        if (realRoot.isEmpty() || !strictlyUnder(realFile, realRoot)) return refuse();
        // Nor is a link below the root followed where it stays inside.
        QString at = root.endsWith(QLatin1Char('/')) ? root.chopped(1) : root;
        for (const QString& step : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            at += QLatin1Char('/') + step;
            if (QFileInfo(at).isSymLink()) {
                qCWarning(lcCore) << "stored path refused, a symbolic link lies on its way:" << at;
                return {};
            }
        }
    }
    return full;
}

QString insideTree(const QString& tree, const QString& path, RealFolders& real) {
    const QString full = writtenInsideTree(tree, path);
    if (full.isEmpty()) return {};
    // Links above the file may lead anywhere: judge where they really go.
    const QFileInfo fi(full);
    const QString realParent = real.of(fi.path());
    const QString realRoot = real.of(QDir::cleanPath(slashes(tree.trimmed())));
    if (realParent.isEmpty() || realRoot.isEmpty()) return {};
    if (realParent != realRoot && !strictlyUnder(realParent, realRoot)) return {};
    return realParent + QLatin1Char('/') + fi.fileName();
}

} // namespace

QString confinedPath(const QString& tree, const QString& stored) {
    QHash<QString, QString> known;
    return confinedPath(tree, stored, RealFolders{known});
}

QString ConfinedPaths::operator()(const QString& stored) {
    return confinedPath(tree_, stored, RealFolders{known_});
}

QString storeFilePath(const QString& storeRoot, const QString& imagePath) {
    return confinedPath(storeRoot, imagePath);
}

QString insideTree(const QString& tree, const QString& path) {
    QHash<QString, QString> known;
    RealFolders real{known};
    return insideTree(tree, path, real);
}

} // namespace mirl::core
