/*
 * Loads and saves the chosen source and its option values under one current-user settings key, and
 * puts them onto a Scanner. The options are stored as the JSON text of ScanOptions, so load keeps
 * only what parseScanOptions accepts.
 */
#include "platform/scanner/ScanSetup.h"

#include "platform/scanner/ScanOptions.h"
#include "platform/scanner/Scanner.h"
#include "platform/settings/Registry.h"

namespace mirl::scanner {

namespace {
const QString kKey = QStringLiteral("Software\\Mirl Scanning\\Source");
const QString kDevice = QStringLiteral("Device");
const QString kOptions = QStringLiteral("Options");
constexpr auto kHive = settings::Hive::CurrentUser;
} // namespace

ScanSetup ScanSetup::load() {
    ScanSetup s;
    s.source = settings::Registry::get(kHive, kKey, kDevice);
    s.options = parseScanOptions(settings::Registry::get(kHive, kKey, kOptions).toUtf8());
    return s;
}

bool ScanSetup::save() const {
    // Because of &&, the options are written only if the device was; a failed first write returns
    // false without the second.
    return settings::Registry::set(kHive, kKey, kDevice, source) &&
           settings::Registry::set(kHive, kKey, kOptions, QString::fromUtf8(scanOptionsJson(options)));
}

void ScanSetup::applyTo(Scanner& s) const {
    s.setSource(source);
    // The options are cleared before the saved values are set one by one, in their stored order.
    s.clearOptions();
    for (const auto& [name, value] : options)
        s.setOption(name, value);
}

} // namespace mirl::scanner
