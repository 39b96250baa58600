#pragma once
// The document workspace, which the main window and the other windows open
// by name ("frmMainQV").

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::workspace {
void registerWindows(windowhost::WindowRegistry& registry);
}
