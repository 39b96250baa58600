#pragma once
// What may stand as an account's name: text without control characters
// (NUL among them) and without the replacement mark that stands for bytes
// that were no text.

#include <QByteArray>
#include <QString>

namespace mirl::directory {

bool isAccountName(const QString& name);
// The name in a directory's raw value (UTF-8), or a null string when it is
// no valid UTF-8 or no account name.
QString accountNameOf(const QByteArray& raw);

} // namespace mirl::directory
