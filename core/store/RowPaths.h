#pragma once
// Which file a row names: the one rule every reader, keeper and deleter of
// a row's file takes the row's stored path (ImagePath, ObjectPath) through.

#include <QString>

namespace mirl::core {

// The file a stored path names, relative to its tree, as the program reads
// it: trimmed, every "\" read as "/", cleaned ("./", "//" and "x/.." gone);
// "" when it names none (empty, absolute, or climbing out of its tree).
QString namedPath(const QString& stored);
// Whether the stored path `stored` names `file` (a path namedPath gave),
// the case of the letters A to Z aside: both database kinds compare paths
// so, and a share kept for other systems may ignore it.
bool namesFile(const QString& stored, const QString& file);
// `file`'s key for comparing named paths so.
QString namedFileKey(const QString& file);

} // namespace mirl::core
