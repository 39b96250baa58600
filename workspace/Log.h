#pragma once
// The logging category of the document workspace.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)
