/*
 * Wraps settings::Registry for single text values: a read returns the default when the value is
 * absent and cuts at the first NUL, and a failed write is only logged.
 */
#include "core/settings/SaveRegistry.h"

#include "core/Log.h"

namespace mirl::core {

QString GetRegString(settings::Hive hive, const QString& keyPath, const QString& name, const QString& def) {
    // The existence test comes first, so a missing value gives back `def` exactly as passed.
    if (!settings::Registry::exists(hive, keyPath, name)) return def;
    QString v = settings::Registry::get(hive, keyPath, name, def);
    const qsizetype nul = v.indexOf(QChar(u'\0'));
    if (nul >= 0) v.truncate(nul);
    return v;
}

void SaveRegString(settings::Hive hive, const QString& keyPath, const QString& name, const QString& value) {
    if (!settings::Registry::set(hive, keyPath, name, value))
        qCWarning(lcCore) << "setting not written:" << keyPath << name;
}

} // namespace mirl::core
