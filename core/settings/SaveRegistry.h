#pragma once
// Reading and writing one text value of the stored settings, for the main
// program, the administration program and the connectors.

#include "platform/settings/Registry.h"

#include <QString>

namespace mirl::core {

inline constexpr settings::Hive HKEY_LOCAL_MACHINE = settings::Hive::LocalMachine;
inline constexpr settings::Hive HKEY_CURRENT_USER = settings::Hive::CurrentUser;

// The value's text up to its first NUL, or `def` when the value is missing.
// Never fails.
QString GetRegString(settings::Hive hive, const QString& keyPath, const QString& name,
                     const QString& def = {});
// Writes the value, creating the key as needed. A failed write is silent and
// leaves the old value, as callers expect.
void SaveRegString(settings::Hive hive, const QString& keyPath, const QString& name, const QString& value);

} // namespace mirl::core
