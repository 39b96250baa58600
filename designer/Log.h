#pragma once
// The logging category of the field designer.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDesigner)
