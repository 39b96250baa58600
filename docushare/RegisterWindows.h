#pragma once
// The DocuShare windows the main window, the workspace and the other
// DocuShare windows open by name: "frmDSLogin", "frmDocuShare",
// "frmDSCreate" and "frmDSSettings".

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::docushare {

void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::docushare
