#pragma once
// Runs one edition of the main program: start-up, splash, main window, and
// the event loop for as long as the main window lives.

#include "windowhost/Edition.h"

namespace mirl::shell {

// The windows of other subsystems must be registered (WindowRegistry) first.
int runProgram(int argc, char** argv, windowhost::Edition edition);

} // namespace mirl::shell
