#include "workflow/RegisterWindows.h"

#include "windowhost/WindowRegistry.h"
#include "workflow/frmExchangeBrowse2.h"
#include "workflow/frmFlowAttachment.h"
#include "workflow/frmOutlook.h"
#include "workflow/frmStartProps.h"

namespace mirl::workflow {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmOutlook"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmOutlook(ctx); });
    registry.addWindow(QStringLiteral("frmExchangeBrowse2"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmExchangeBrowse2(ctx); });
    registry.addWindow(QStringLiteral("frmFlowAttachment"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmFlowAttachment(ctx); });
    registry.addWindow(QStringLiteral("frmStartProps"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmStartProps(ctx); });
}

} // namespace mirl::workflow
