#include "workflow/RegisterWindows.h"

#include "shell/WindowRegistry.h"
#include "workflow/frmOutlook.h"

namespace mirl::workflow {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmOutlook"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmOutlook(ctx); });
}

} // namespace mirl::workflow
