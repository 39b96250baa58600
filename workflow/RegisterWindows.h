#pragma once
// The e-mail capture window the document form opens by name ("frmOutlook").

namespace mirl::shell {
class WindowRegistry;
}

namespace mirl::workflow {
void registerWindows(shell::WindowRegistry& registry);
}
