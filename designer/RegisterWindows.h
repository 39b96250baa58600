#pragma once
// The field designer's window that the main window opens by name:
// "frmDesign", the Field Manager.

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::designer {

void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::designer
