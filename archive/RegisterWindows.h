#pragma once
// The archive windows other windows open by name: "frmArchive" (the main
// window's archive row and the log-on check), "frmRet" (the retention purge
// after an administrator's log-in), "frmArchPath" and "frmMFDpath" (the
// administrative settings panel).

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::archive {

void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::archive
