#pragma once
// "frmSearch", opened and closed by the main window's Search command.

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::search {

void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::search
