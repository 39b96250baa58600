/*
 * Maps a shell folder number to a Qt standard location. It then returns that location's writable
 * path, cleaned and without a trailing slash. The result is an empty string for unlisted numbers
 * or locations Qt cannot name.
 */
#include "workspace/SpecialFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace mirl::workspace {

QString specialFolder(int csidl) {
    QStandardPaths::StandardLocation where;
    // Two numbers map to the desktop. Any number not listed returns "" before Qt is asked
    // anything.
    switch (csidl) {
    case 0x00: // the desktop
    case 0x10: // the desktop's folder
        where = QStandardPaths::DesktopLocation;
        break;
    case 0x05: // documents
        where = QStandardPaths::DocumentsLocation;
        break;
    case 0x0d: // music
        where = QStandardPaths::MusicLocation;
        break;
    case 0x0e: // videos
        where = QStandardPaths::MoviesLocation;
        break;
    case 0x14: // fonts
        where = QStandardPaths::FontsLocation;
        break;
    case 0x1a: // roaming application data
        where = QStandardPaths::GenericConfigLocation;
        break;
    case 0x1c: // local application data
        where = QStandardPaths::GenericDataLocation;
        break;
    case 0x20: // the internet cache
        where = QStandardPaths::GenericCacheLocation;
        break;
    case 0x27: // pictures
        where = QStandardPaths::PicturesLocation;
        break;
    case 0x28: // the user's own folder
        where = QStandardPaths::HomeLocation;
        break;
    default:
        return {};
    }
    QString path = QStandardPaths::writableLocation(where);
    // Qt gives an empty string when it cannot determine the location, and that is passed on
    // unchanged.
    if (path.isEmpty()) return {};
    path = QDir::cleanPath(path);
    // The loop stops at one character, so the root "/" is kept. For example, "/home/u/" becomes
    // "/home/u", but "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace mirl::workspace
