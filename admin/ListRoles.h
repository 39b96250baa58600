#pragma once
// The roles every model of the console's list answers besides the display
// text, so the console reads an entry's key and tag alike whatever area it
// shows.

#include <Qt>

namespace mirl::admin {

enum ListRole {
    KeyRole = Qt::UserRole + 1, // "U12", "G3", "XAuth", ...
    TagRole,                    // the row's number, where the area has one
};

} // namespace mirl::admin
