#pragma once
// Registers the windows of every window subsystem built into this program.

namespace mirl::apps {

void registerAllWindows();

} // namespace mirl::apps
