#pragma once
// The operating-system account running the program.

#include <QString>

namespace mirl::account {

// The account name of the effective user (getpwuid), "" when the system has
// no entry for it.
QString current();

} // namespace mirl::account
