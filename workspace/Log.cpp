#include "workspace/Log.h"

Q_LOGGING_CATEGORY(lcWorkspace, "mirl.workspace")

namespace mirl::workspace {

void notBuilt(const char* procedure) {
    qCInfo(lcWorkspace) << procedure << "is not part of this build yet";
}

} // namespace mirl::workspace
