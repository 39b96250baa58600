#pragma once
// The unattended mode's settings as its settings dialog edits them, without
// a window: the device's output folder and the custom fields the jobs fill,
// each with the description it is included under ("MFDLocation" and
// "nrCustom1".."nrCustom30" of the connector's key). The dialog
// (frmiManageLinks) shows them and settles the save's outcome.

#include "core/Outcome.h"

#include <QString>

#include <array>

namespace mirl::imanage {

inline constexpr int kCustomFields = 30;
inline constexpr int kDescriptionLength = 21;

struct LinkSettings {
    QString mfdLocation;
    // Elements 1..30, "" for a field not included; element 0 is unused.
    std::array<QString, kCustomFields + 1> descriptions;

    static LinkSettings load();
    // Stores the folder and the descriptions, trimmed; a field without a
    // description loses the one it had, so it is no longer included. The
    // save is told in its box.
    core::Outcome save() const;
};

} // namespace mirl::imanage
