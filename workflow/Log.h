#pragma once
// The logging category of e-mail capture and workflow.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)
