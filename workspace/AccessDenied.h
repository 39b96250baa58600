#pragma once
// The refusal a workspace command shows to a user without its right.

#include <QString>

namespace mirl::workspace {

// "Access is denied. You do not have permission to perform the requested
// operation." with the exclamation icon and the command's subject as title.
void AccessDenied(const QString& subject);

} // namespace mirl::workspace
