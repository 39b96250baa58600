#pragma once
// The e-mail capture window the document form opens by name ("frmOutlook").

namespace mirl::windowhost {
class WindowRegistry;
}

namespace mirl::workflow {
void registerWindows(windowhost::WindowRegistry& registry);
}
