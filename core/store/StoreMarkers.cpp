/*
 * Keeps the markers folder ".placing" of a tree: reaches it through held folders from the tree's
 * root or from `top`, creates markers in it exclusively, maps a store path to its marker name,
 * removes markers, and removes the folder once it is empty. A sweep may remove the folder between
 * reaching it and creating a marker, so reserveMarker reaches it again and retries.
 */
#include "core/store/StoreMarkers.h"

#include "core/store/StorePaths.h"
#include "core/store/WalkedFolder.h"
#include "platform/base/MirlError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mirl::core {

namespace {

const QString kPlacingFolder = QStringLiteral(".placing");

} // namespace

filemodes::HeldPath markersFolder(const QString& tree, bool make, const QString& top) {
    const QString root = slashes(tree);
    // With `top` empty the walk starts at the tree's root itself.
    return filemodes::heldFolder(joined(root, kPlacingFolder), make, top.isEmpty() ? root : slashes(top));
}

bool createMarker(const FileAt& marker) {
    const int fd = filemodes::createNew(marker, O_WRONLY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // The caller reads errno to tell a taken name (EEXIST) from a folder removed meanwhile
    // (ENOENT).
    if (errno == EEXIST || errno == ENOENT) return false;
    failInStoreErrno(errno, QStringLiteral("Cannot create a file in ") + marker.folder()->path());
}

FileAt reserveMarker(const QString& tree, const QString& name, const QString& top) {
    for (int attempt = 0;; ++attempt) {
        const filemodes::HeldPath markers = markersFolder(tree, true, top);
        if (!markers.ok()) failInStore(err::PathNotFound, markers.refusal);
        const FileAt marker(markers.folder, name);
        if (createMarker(marker)) return marker;
        // Only ENOENT reaches this point, so the folder is reached again; attempts 0 to 2 retry
        // and attempt 3 fails, four tries in all.
        if (errno == EEXIST) return {};
        // A sweep removed the folder just now: it is made again.
        if (attempt > 2) failInStoreErrno(errno, QStringLiteral("Cannot create a file in ") + markers.path);
    }
}

void dropMarker(const FileAt& marker) {
    if (!marker.isNull()) ::unlinkat(marker.dirFd(), marker.encodedName().constData(), 0);
}

QString markerOf(const QString& relative) {
    const QString folder = relative.section(QLatin1Char('/'), 0, 0);
    const QString name = relative.section(QLatin1Char('/'), 1);
    // "abcd1234/scan.tif" gives "abcd1234.scan.tif"; "ab/x", "abcd1234/" and "abcd1234/sub/x" give
    // "".
    if (folder.size() != 8 || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    return folder + QLatin1Char('.') + name;
}

void removeEmptyMarkers(const QString& tree, const QString& top) {
    const filemodes::HeldPath markers = markersFolder(tree, false, top);
    // Without a parent to remove it through, the folder stays.
    if (markers.ok() && markers.parent)
        WalkedFolder(markers.folder, markers.parent, markers.name).removeIfEmpty();
}

} // namespace mirl::core
