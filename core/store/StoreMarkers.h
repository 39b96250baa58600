#pragma once
// The markers folder of a tree ("<tree>/.placing"): a marker "<8 hex>.<name>"
// names a file that a placement, a removal or a replaced file's delete has
// still to settle, a marker
// "<8 hex>" a folder that is to go once it is empty (PlacementSweep.h).

#include "platform/base/FileModes.h"
#include "platform/base/HeldFolder.h"

#include <QString>

namespace mirl::core {

// The markers folder of `tree`, reached as the tree's folders are (from its
// root, or from `top` holding it as written; no link followed), made when
// missing with `make`.
filemodes::HeldPath markersFolder(const QString& tree, bool make, const QString& top = {});

// Creates `marker` exclusively in its held folder; false when it exists
// (or the folder was removed meanwhile: errno ENOENT). Throws MirlError.
bool createMarker(const FileAt& marker);

// Creates the marker `name` in the markers folder of `tree` exclusively
// (the folder made when missing: a sweep removes it when it is left empty);
// null when it exists.
FileAt reserveMarker(const QString& tree, const QString& name, const QString& top = {});

// Removes the marker `marker` of a held markers folder.
void dropMarker(const FileAt& marker);

// The marker of a file "<8 hex>/<name>" of a tree laid out as the store is,
// "<8 hex>.<name>" in the tree's markers folder; "" for a path of another
// shape.
QString markerOf(const QString& relative);

// Drops the markers folder of `tree` once nothing is left in it, its lock
// file with it when nobody holds a marker's lock.
void removeEmptyMarkers(const QString& tree, const QString& top = {});

} // namespace mirl::core
