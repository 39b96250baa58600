#include "sharepoint/Portal.h"

#include "platform/base/MirlError.h"

namespace mirl::sharepoint {

// The WebDAV client follows in the next change.
std::shared_ptr<Portal> createWebDavPortal() {
    throw MirlError(err::CantCreateObject, QStringLiteral("SP_DLL"), QStringLiteral("No portal client is installed."));
}

} // namespace mirl::sharepoint
