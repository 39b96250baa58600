/*
 * Registers the search window under the name "frmSearch", with a factory that builds it from the
 * context's session and main window.
 */
#include "search/RegisterWindows.h"

#include "search/frmSearch.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::search {

void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmSearch"), [](windowhost::WindowContext& ctx) -> QWidget* {
        return new frmSearch(ctx.session, ctx.main);
    });
}

} // namespace mirl::search
