/*
 * Registers the DocuShare windows and one command with the window host by name, so that other code
 * opens them through the registry without including their classes.
 */
#include "docushare/RegisterWindows.h"

#include "docushare/DSDelete.h"
#include "docushare/frmDSCreate.h"
#include "docushare/frmDSLogin.h"
#include "docushare/frmDSSettings.h"
#include "docushare/frmDocuShare.h"
#include "windowhost/WindowRegistry.h"

namespace mirl::docushare {

// Each factory makes a new window from the context it is given, so two openings of one name give
// two windows.
void registerWindows(windowhost::WindowRegistry& registry) {
    registry.addWindow(QStringLiteral("frmDSLogin"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmDSLogin(ctx); });
    registry.addWindow(QStringLiteral("frmDocuShare"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmDocuShare(ctx); });
    registry.addWindow(QStringLiteral("frmDSCreate"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmDSCreate(ctx); });
    registry.addWindow(QStringLiteral("frmDSSettings"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new frmDSSettings(ctx); });
    registry.addWindow(QStringLiteral("DSDelete"),
                       [](windowhost::WindowContext& ctx) -> QWidget* { return new DSDelete(ctx); });
    // DSArchive is a command, not a window: it runs on the context and returns no widget.
    registry.addCommand(QStringLiteral("DSArchive"), [](windowhost::WindowContext& ctx) { DSArchive(ctx); });
}

} // namespace mirl::docushare
