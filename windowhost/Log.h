#pragma once
// The logging category of the main window and its start-up.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)
