#include "designer/RegisterWindows.h"

#include "designer/frmDesign.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::designer {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmDesign"), [](shell::WindowContext& ctx) -> QWidget* {
        return new frmDesign(ctx.session, &ctx.main);
    });
}

} // namespace mirl::designer
