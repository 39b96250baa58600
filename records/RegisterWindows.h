#pragma once

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::records {

// "frmSelect": the folder tree; "frmFolders": the record form of one folder.
void registerWindows(windowhost::WindowRegistry& registry);

} // namespace mirl::records
