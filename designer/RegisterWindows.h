#pragma once
// The field designer's window that the main window opens by name:
// "frmDesign", the Field Manager.

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::designer {

void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::designer
