/*
 * Stores the source name and its option values under one current-user registry key, the options as
 * a compact JSON array of [name, value] pairs kept in order. load skips any entry that is not a
 * two-element array with a string name, and applyTo replaces a scanner's options with these, in
 * order.
 */
#include "platform/imageview/ScanSetup.h"

#include "platform/scanner/Scanner.h"
#include "platform/settings/Registry.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace mirl::imageview {

namespace {
const QString kKey = QStringLiteral("Software\\Mirl Scanning\\Source");
const QString kDevice = QStringLiteral("Device");
const QString kOptions = QStringLiteral("Options");
constexpr auto kHive = settings::Hive::CurrentUser;
} // namespace

ScanSetup ScanSetup::load() {
    ScanSetup s;
    s.source = settings::Registry::get(kHive, kKey, kDevice);
    const QJsonArray list =
        QJsonDocument::fromJson(settings::Registry::get(kHive, kKey, kOptions).toUtf8()).array();
    for (const auto& entry : list) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() == 2 && pair[0].isString())
            s.options.append({pair[0].toString(), pair[1].toVariant()});
    }
    return s;
}

bool ScanSetup::save() const {
    QJsonArray list;
    for (const auto& [name, value] : options)
        list.append(QJsonArray{name, QJsonValue::fromVariant(value)});
    const QString json = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    // The && skips writing the options when the device write fails.
    return settings::Registry::set(kHive, kKey, kDevice, source) &&
           settings::Registry::set(kHive, kKey, kOptions, json);
}

void ScanSetup::applyTo(scanner::Scanner& s) const {
    s.setSource(source);
    // Cleared first, so options from an earlier setup are not carried over.
    s.clearOptions();
    for (const auto& [name, value] : options)
        s.setOption(name, value);
}

} // namespace mirl::imageview
