#include "archive/RegisterWindows.h"

#include "archive/frmArchive.h"
#include "shell/WindowRegistry.h"

namespace mirl::archive {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmArchive"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmArchive(ctx.session); });
}

} // namespace mirl::archive
