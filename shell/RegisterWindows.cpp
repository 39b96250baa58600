#include "shell/RegisterWindows.h"

#include "core/handoffs/Handoffs.h"

#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"
#include "shell/frmAdmin.h"
#include "shell/frmODBCLogon.h"
#include "shell/frmUsers.h"

namespace mirl::shell {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmODBCLogon"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmODBCLogon(ctx); });
    registry.addWindow(QStringLiteral("frmAdmin"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmAdmin(ctx); });
    registerUserManager(registry);
    // The SharePoint connector, loaded by class name when first used.
    registry.addCommand(QStringLiteral("StartSP"), [](windowhost::WindowContext& ctx) {
        // The main window shows no folder of its own.
        windowhost::settle(core::StartSP(ctx.session, {}));
    });
}

} // namespace mirl::shell
