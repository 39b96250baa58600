/*
 * Provides defaultSessionManagerFactory, which returns a value-initialized SessionManagerFactory.
 */
#include "platform/imanage/ImObjects.h"

namespace mirl::imanage {

SessionManagerFactory defaultSessionManagerFactory() {
    return {};
}

} // namespace mirl::imanage
