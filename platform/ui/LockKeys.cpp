/*
 * Reads the lock-key state from a test's reader when one is installed, else from the named XKB
 * indicators of the X11 display.
 */
#include "platform/ui/LockKeys.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>

namespace mirl::ui {
namespace {

LockKeysReader& reader() {
    static LockKeysReader r;
    return r;
}

// One named indicator of the core keyboard; false when the server has none.
bool indicator(Display* dpy, const char* name, bool& on) {
    // True asks only for an existing atom: a name the server never interned gives None rather than
    // a new atom.
    const Atom atom = XInternAtom(dpy, name, True);
    if (atom == None) return false;
    Bool state = False;
    if (!XkbGetNamedIndicator(dpy, atom, nullptr, &state, nullptr, nullptr)) return false;
    on = state;
    return true;
}

LockKeys fromDesktop() {
    LockKeys k;
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* dpy = app ? app->display() : nullptr;
    if (!dpy) return k;
    k.known = indicator(dpy, "Caps Lock", k.capsLock) && indicator(dpy, "Num Lock", k.numLock);
    // Both indicators or none: if either read fails, the partial result is dropped, so known,
    // capsLock and numLock are all false.
    if (!k.known) k = {};
    return k;
}

} // namespace

LockKeys lockKeys() {
    return reader() ? reader()() : fromDesktop();
}

void setLockKeysReader(LockKeysReader r) {
    reader() = std::move(r);
}

} // namespace mirl::ui
