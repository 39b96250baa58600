#pragma once
// "frmSearch", opened and closed by the main window's Search command.

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::search {

void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::search
