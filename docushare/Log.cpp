#include "docushare/Log.h"

namespace mirl::docushare {

Q_LOGGING_CATEGORY(lcDocuShare, "mirl.docushare")

void notBuilt(const char* what) {
    qCInfo(lcDocuShare) << what << "is not part of this build yet";
}

} // namespace mirl::docushare
