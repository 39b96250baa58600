/*
 * Registers both record windows with the host's registry by name: frmSelect is built by a lambda
 * from the context, and frmFolders by its own load function.
 */
#include "records/RegisterWindows.h"

#include "records/frmFolders.h"
#include "records/frmSelect.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::records {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmSelect"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmSelect(ctx); });
    registry.addWindow(QStringLiteral("frmFolders"), &frmFolders::load);
}

} // namespace mirl::records
