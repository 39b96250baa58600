#pragma once
// Error numbers of failures on a value or an object, shared across layers
// (the file and call failures are named in MirlError.h). The numbers are
// shown to users and written to logs, so they never change.

namespace mirl::err {

constexpr long Overflow = 6; // a number outside the field's range
constexpr long OutOfMemory = 7;
constexpr long TypeMismatch = 13;          // text that is no number or date where one is needed
constexpr long ObjectNotSet = 91;          // a connection, view or list that is not there
constexpr long InvalidPropertyValue = 380; // a value the property does not take

} // namespace mirl::err
