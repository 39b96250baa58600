#pragma once
// The DocuShare windows the main window, the workspace and the other
// DocuShare windows open by name: "frmDSLogin", "frmDocuShare",
// "frmDSCreate" and "frmDSSettings".

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::docushare {

void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::docushare
