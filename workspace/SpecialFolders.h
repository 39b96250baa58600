#pragma once
// The user's standard folders by the shell folder numbers callers use
// (5 = the documents folder), from the desktop's own (XDG) folder settings.

#include <QString>

namespace mirl::workspace {

// The folder's path without a closing "/"; "" for a number without a folder
// here, or when the desktop names none.
QString specialFolder(int csidl);

} // namespace mirl::workspace
