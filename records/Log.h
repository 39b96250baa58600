#pragma once
// The logging category of the record windows.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecords)
