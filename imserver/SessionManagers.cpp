/*
 * Keeps one process-wide factory in a function-local static. newSessionManager calls it when one
 * is installed, and otherwise builds the directory server's manager on its default root.
 */
#include "imserver/SessionManagers.h"

#include "imserver/DirServer.h"

namespace mirl::imanage {
namespace {
SessionManagerFactory& factorySlot() {
    static SessionManagerFactory f;
    return f;
}
} // namespace

std::shared_ptr<SessionManager> newSessionManager() {
    if (const SessionManagerFactory& f = factorySlot())
        return f();
    return dirserver::sessionManager(dirserver::defaultRoot());
}

SessionManagerFactory setSessionManagerFactory(SessionManagerFactory factory) {
    SessionManagerFactory previous = std::move(factorySlot());
    factorySlot() = std::move(factory);
    return previous;
}

} // namespace mirl::imanage
