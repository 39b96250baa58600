#pragma once

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::records {

// "frmSelect": the folder tree.
void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::records
