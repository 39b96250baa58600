/*
 * Registers, under the names other windows open them by, factories that each build one
 * archive-related window on the context's session.
 */
#include "archive/RegisterWindows.h"

#include "archive/PathDialogs.h"
#include "archive/frmArchive.h"
#include "archive/frmRet.h"
#include "archive/frmViewMedia.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::archive {

void registerWindows(windowhost::WindowRegistry& registry) {
    // Each factory makes a new parentless window every time it is called.
    registry.addWindow(QStringLiteral("frmArchive"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmArchive(ctx.session);
    });
    registry.addWindow(QStringLiteral("frmRet"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmRet(ctx.session); });
    registry.addWindow(QStringLiteral("frmArchPath"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmArchPath(ctx.session);
    });
    registry.addWindow(QStringLiteral("frmViewMedia"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmViewMedia(ctx.session);
    });
    registry.addWindow(QStringLiteral("frmActiveDisk"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmActiveDisk(ctx.session);
    });
    registry.addWindow(QStringLiteral("frmMFDpath"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmMFDpath(ctx.session);
    });
}

} // namespace mirl::archive
