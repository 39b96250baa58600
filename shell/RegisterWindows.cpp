#include "shell/RegisterWindows.h"

#include "shell/WindowRegistry.h"
#include "shell/frmAdmin.h"
#include "shell/frmODBCLogon.h"
#include "shell/frmUsers.h"

namespace mirl::shell {

void registerWindows(WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmODBCLogon"),
                       [](WindowContext& ctx) -> QWidget* { return new frmODBCLogon(ctx); });
    registry.addWindow(QStringLiteral("frmAdmin"),
                       [](WindowContext& ctx) -> QWidget* { return new frmAdmin(ctx); });
    registerUserManager(registry);
}

} // namespace mirl::shell
