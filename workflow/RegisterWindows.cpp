/*
 * Registers four window factories under their class names as strings, the key a window is opened
 * by. Each factory builds a new widget for the context the registry passes in and hands it back to
 * the registry.
 */
#include "workflow/RegisterWindows.h"

#include "windowhost/WindowRegistry.h"
#include "workflow/frmExchangeBrowse2.h"
#include "workflow/frmFlowAttachment.h"
#include "workflow/frmOutlook.h"
#include "workflow/frmStartProps.h"

namespace mirl::workflow {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmOutlook"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmOutlook(ctx); });
    registry.addWindow(QStringLiteral("frmExchangeBrowse2"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmExchangeBrowse2(ctx);
    });
    registry.addWindow(QStringLiteral("frmFlowAttachment"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmFlowAttachment(ctx); });
    registry.addWindow(QStringLiteral("frmStartProps"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmStartProps(ctx); });
}

} // namespace mirl::workflow
