#pragma once
// The batch capture windows that other windows open by name: "frmJobSetup"
// (from the administrative settings panel) and "frmBatchInfo" (from the
// main window's Scan/Import commands and from the scanning station).

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::batch {

void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::batch
