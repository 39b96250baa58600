/*
 * Keeps two hash tables, one of window factories and one of command handlers, both keyed by name.
 * A name may appear in both, and remove drops it from both. create and run look up the stored
 * function and call it; a missing name and a registered empty function are treated alike.
 */
#include "windowhost/WindowRegistry.h"

#include "windowhost/Log.h"

namespace mirl::windowhost {

QStringList WindowRegistry::windowNames() const {
    QStringList names = windows_.keys();
    // QHash returns its keys in no fixed order, so they are sorted to give a stable list.
    names.sort();
    return names;
}

WindowRegistry& WindowRegistry::global() {
    // There is one registry per process, created on the first call.
    static WindowRegistry r;
    return r;
}

void WindowRegistry::addWindow(const QString& name, WindowFactory factory) {
    windows_.insert(name, std::move(factory));
}

void WindowRegistry::addCommand(const QString& name, CommandHandler handler) {
    commands_.insert(name, std::move(handler));
}

void WindowRegistry::remove(const QString& name) {
    windows_.remove(name);
    commands_.remove(name);
}

QWidget* WindowRegistry::create(const QString& name, WindowContext& ctx) const {
    const auto it = windows_.constFind(name);
    // addWindow accepts an empty function, so an empty factory counts as not available, just like
    // an unknown name.
    if (it == windows_.constEnd() || !*it) {
        qCInfo(lcShell) << "window not available in this build:" << name;
        return nullptr;
    }
    return (*it)(ctx);
}

bool WindowRegistry::run(const QString& name, WindowContext& ctx) const {
    const auto it = commands_.constFind(name);
    if (it == commands_.constEnd() || !*it) {
        qCInfo(lcShell) << "command not available in this build:" << name;
        return false;
    }
    (*it)(ctx);
    return true;
}

} // namespace mirl::windowhost
