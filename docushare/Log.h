/*
 * Declares the logging category the DocuShare code writes its messages under.
 */
#pragma once

#include <QLoggingCategory>

namespace mirl::docushare {

Q_DECLARE_LOGGING_CATEGORY(lcDocuShare)

} // namespace mirl::docushare
