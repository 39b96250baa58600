#pragma once
// The state of the Caps Lock and Num Lock keys, for status-bar indicators.
// An X11 desktop tells it through XKB; a desktop that gives programs no way
// to read it (Wayland, the offscreen platform) leaves it unknown.

#include <functional>

namespace mirl::ui {

struct LockKeys {
    bool known = false;
    bool capsLock = false;
    bool numLock = false;
};

LockKeys lockKeys();

// Tests set the state the indicators read (an empty reader restores the
// desktop's).
using LockKeysReader = std::function<LockKeys()>;
void setLockKeysReader(LockKeysReader reader);

} // namespace mirl::ui
