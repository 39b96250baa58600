#include "workflow/RegisterWindows.h"

#include "shell/WindowRegistry.h"
#include "workflow/frmEmail.h"
#include "workflow/frmOutlook.h"

namespace mirl::workflow {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmOutlook"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmOutlook(ctx); });
    registry.addWindow(QStringLiteral("frmExchangeBrowse2"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmExchangeBrowse2(ctx); });
}

} // namespace mirl::workflow
