/*
 * Defines the DocuShare logging category under the name mirl.docushare.
 */
#include "docushare/Log.h"

namespace mirl::docushare {

Q_LOGGING_CATEGORY(lcDocuShare, "mirl.docushare")

} // namespace mirl::docushare
