#pragma once

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::records {

// "frmSelect": the folder tree; "frmFolders": the record form of one folder.
void registerWindows(shell::WindowRegistry& registry);

} // namespace mirl::records
