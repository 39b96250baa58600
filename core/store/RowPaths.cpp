#include "core/store/RowPaths.h"

#include <QDir>

namespace mirl::core {

QString namedPath(const QString& stored) {
    const QString relative = stored.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Absolute as the file system takes it (Qt would take ":x" for one of its resources).
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/'))) return {};
    const QString clean = QDir::cleanPath(relative);
    if (clean == QLatin1String(".") || clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return {};
    return clean;
}

QString namedFileKey(const QString& file) {
    QString key = file;
    for (QChar& c : key)
        if (c.unicode() < 0x80) c = c.toLower();
    return key;
}

bool namesFile(const QString& stored, const QString& file) {
    const QString named = namedPath(stored);
    return !named.isEmpty() && namedFileKey(named) == namedFileKey(file);
}

} // namespace mirl::core
