/*
 * Registers the workspace window with the registry under the name "frmMainQV"; each request builds
 * a new frmMainQV from the context given.
 */
#include "workspace/RegisterWindows.h"

#include "windowhost/WindowRegistry.h"
#include "workspace/frmMainQV.h"

namespace mirl::workspace {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmMainQV"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmMainQV(ctx); });
}

} // namespace mirl::workspace
