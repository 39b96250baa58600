#pragma once
// The document workspace, which the main window and the other windows open
// by name ("frmMainQV").

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::workspace {
void registerWindows(shell::WindowRegistry& registry);
}
