#pragma once
// The session manager the connector creates: by default one of the
// directory server (DirServer.h) on its configured root; tests install
// their own.

#include "platform/imanage/ImObjects.h"

#include <functional>
#include <memory>

namespace mirl::imanage {

using SessionManagerFactory = std::function<std::shared_ptr<SessionManager>()>;
std::shared_ptr<SessionManager> newSessionManager();
// Installs a factory (empty restores the default); returns the previous one.
SessionManagerFactory setSessionManagerFactory(SessionManagerFactory factory);

} // namespace mirl::imanage
