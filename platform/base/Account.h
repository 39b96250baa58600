#pragma once
// The operating-system account running the program.

#include <QByteArray>
#include <QString>

namespace mirl::account {

// The account name of the effective user (getpwuid), "" when the system has
// no entry for it: as bytes, exactly as the system holds it, and as text
// (every character kept; bytes that are not UTF-8 become U+FFFD).
QByteArray currentRaw();
QString current();

} // namespace mirl::account
