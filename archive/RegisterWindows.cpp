#include "archive/RegisterWindows.h"

#include "archive/PathDialogs.h"
#include "archive/frmArchive.h"
#include "archive/frmRet.h"
#include "archive/frmViewMedia.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::archive {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmArchive"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmArchive(ctx.session); });
    registry.addWindow(QStringLiteral("frmRet"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmRet(ctx.session); });
    registry.addWindow(QStringLiteral("frmArchPath"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmArchPath(ctx.session); });
    registry.addWindow(QStringLiteral("frmViewMedia"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmViewMedia(ctx.session); });
    registry.addWindow(QStringLiteral("frmActiveDisk"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmActiveDisk(ctx.session); });
    registry.addWindow(QStringLiteral("frmMFDpath"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmMFDpath(ctx.session); });
}

} // namespace mirl::archive
