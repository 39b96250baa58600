#pragma once
// The logging category of the document workspace.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)

namespace mirl::workspace {

// A procedure that this build does not hold yet: the log says so and the
// command does nothing.
void notBuilt(const char* procedure);

} // namespace mirl::workspace
