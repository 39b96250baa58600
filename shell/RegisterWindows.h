#pragma once
// The windows of the main window's own subsystem that the main window
// opens by name: the log-in dialog and the administrative settings panel.

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::shell {

void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::shell
