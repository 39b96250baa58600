#pragma once
// The archive windows other windows open by name: "frmArchive" (the main
// window's archive row and the log-on check).

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::archive {

void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::archive
