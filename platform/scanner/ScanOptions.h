#pragma once
// The scan settings a user made, as the settings file keeps them (JSON text:
// [["name", value], ...]), and a number setting as the scanner takes it. The
// text is read back from a file the user (or anyone who edits it) controls,
// so only names and plain values within bounds are taken.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace mirl::scanner {

using OptionValues = QList<QPair<QString, QVariant>>;

// The pairs of `json` in order; anything else in it is left out. Values are
// true/false, numbers and texts.
OptionValues parseScanOptions(const QByteArray& json);
QByteArray scanOptionsJson(const OptionValues& options);

// A number setting as a scanner word: a whole number (rounded) or, with
// `fixed`, a fixed-point number with 16 fraction bits; nullopt when the value
// is no number or does not fit.
std::optional<qint32> optionWord(const QVariant& value, bool fixed);

} // namespace mirl::scanner
