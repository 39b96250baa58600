/*
 * Forwards hourglass requests to the one supplied PointerOwner, and does nothing while none is
 * supplied.
 */
#include "platform/ui/Hourglass.h"

namespace mirl::ui {

namespace {
PointerOwner* g_owner = nullptr;
}

PointerOwner* supplyPointer(PointerOwner* owner) {
    PointerOwner* old = g_owner;
    g_owner = owner;
    return old;
}

void hourglassOn() {
    if (g_owner) g_owner->setBusy(true);
}

void hourglassOff() {
    if (g_owner) g_owner->setBusy(false);
}

} // namespace mirl::ui
