#pragma once

#include <QLoggingCategory>

namespace mirl::docushare {

Q_DECLARE_LOGGING_CATEGORY(lcDocuShare)

// Logs that a command of this window belongs to a later build.
void notBuilt(const char* what);

} // namespace mirl::docushare
