#pragma once
// The logging category of batch capture.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBatch)
