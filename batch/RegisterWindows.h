#pragma once
// The batch capture windows that other windows open by name: "frmJobSetup"
// (from the administrative settings panel) and "frmBatchInfo" (from the
// main window's Scan/Import commands and from the scanning station).

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::batch {

void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::batch
