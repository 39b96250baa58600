#include "records/RegisterWindows.h"

#include "records/frmFolders.h"
#include "records/frmSelect.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::records {

void registerWindows(shell::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmSelect"),
                       [](shell::WindowContext& ctx) -> QWidget* { return new frmSelect(ctx); });
    registry.addWindow(QStringLiteral("frmFolders"), &frmFolders::load);
}

} // namespace mirl::records
