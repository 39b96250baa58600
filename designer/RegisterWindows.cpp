/*
 * Registers the Field Manager under "frmDesign"; the factory builds a frmDesign on the context's
 * session, parented to the main window.
 */
#include "designer/RegisterWindows.h"

#include "designer/frmDesign.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::designer {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmDesign"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmDesign(ctx.session, &ctx.main);
    });
}

} // namespace mirl::designer
