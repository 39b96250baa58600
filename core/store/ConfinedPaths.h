#pragma once
// A path a row stores, read only inside the tree it belongs to: never an
// absolute path, ".." above the tree, or a link that leads out of it.

#include <QHash>
#include <QString>

namespace mirl::core {

// The file a stored path names below `tree` ("\" read as "/"); "" (and a
// log line) when it would leave the tree: an absolute path, ".." above the
// tree, or a link inside it that leads out.
QString confinedPath(const QString& tree, const QString& stored);
// confinedPath for many paths of one tree, each folder's real place looked
// up once.
class ConfinedPaths {
public:
    explicit ConfinedPaths(const QString& tree) : tree_(tree) {}
    QString operator()(const QString& stored);

private:
    QString tree_;
    QHash<QString, QString> known_; // folder -> where it really is
};
// The file a stored ImagePath names below `storeRoot`, confined to it.
QString storeFilePath(const QString& storeRoot, const QString& imagePath);

// `path` (absolute, or relative to `tree`), with links and ".." resolved,
// when it lies strictly inside `tree`; "" otherwise, or when `tree` is empty
// or not absolute.
QString insideTree(const QString& tree, const QString& path);

} // namespace mirl::core
