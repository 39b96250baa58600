#pragma once
// The suite's helper programs (the scanner listing, the mail reader) live
// beside its libraries: lib/ of the build and of an installation. A layer
// runs one where a library may hang or grow without bound, so that the
// helper, not the program, is what gets killed.

#include <QString>

namespace mirl {

// The helper `name` in the folder of the library holding this code; the
// bare name (looked up in PATH) when that folder cannot be told.
QString helperProgram(const QString& name);

} // namespace mirl
