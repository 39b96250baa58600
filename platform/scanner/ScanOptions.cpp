/*
 * Converts saved scan settings between JSON text and a list of name/value pairs, and turns a
 * number setting into a scanner word. parseScanOptions reads the list defensively and skips any
 * entry that is not a named pair with a plain value within bounds. scanOptionsJson writes the same
 * compact [["name", value], ...] shape back out.
 */
#include "platform/scanner/ScanOptions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace mirl::scanner {

namespace {
// More than any scanner has, and longer than any option's name.
constexpr qsizetype kMaxListedOptions = 1000;
constexpr qsizetype kMaxName = 128;
constexpr qsizetype kMaxOptionText = 4096;
} // namespace

OptionValues parseScanOptions(const QByteArray& json) {
    OptionValues out;
    // Text that is not valid JSON, or whose top level is not an array, gives an empty array, so
    // nothing is read.
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    for (const auto& entry : list) {
        // The cap counts only pairs kept; skipped entries do not use it up.
        if (out.size() >= kMaxListedOptions) break;
        const QJsonArray pair = entry.toArray();
        if (pair.size() != 2 || !pair[0].isString()) continue;
        const QString name = pair[0].toString();
        if (name.isEmpty() || name.size() > kMaxName) continue;
        const QJsonValue v = pair[1];
        // Null, arrays and objects are dropped, and so are texts longer than kMaxOptionText
        // characters.
        if (v.isBool() || v.isDouble() || (v.isString() && v.toString().size() <= kMaxOptionText))
            out.append({name, v.toVariant()});
    }
    return out;
}

QByteArray scanOptionsJson(const OptionValues& options) {
    QJsonArray list;
    for (const auto& [name, value] : options)
        list.append(QJsonArray{name, QJsonValue::fromVariant(value)});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<qint32> optionWord(const QVariant& value, bool fixed) {
    bool ok = false;
    const double x = value.toDouble(&ok);
    if (!ok || !std::isfinite(x)) return std::nullopt;
    // Fixed-point words are truncated, whole numbers rounded, as scanners expect.
    const double y = fixed ? std::trunc(x * 65536.0) : std::round(x);
    // The check runs after scaling, so a fixed value of 32768 or more (32768 × 65536 = 2^31) is
    // rejected.
    if (y < double(std::numeric_limits<qint32>::min()) || y > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(y);
}

} // namespace mirl::scanner
