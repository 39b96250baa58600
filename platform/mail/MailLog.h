#pragma once
// The logging category of the mail stores.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMail)
