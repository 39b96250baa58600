#pragma once
// A source's options as a dialog shows them; the scan settings a user made,
// as the settings file keeps them (JSON text: [["name", value], ...]); and
// a number setting as the scanner takes it. The text is read back from a
// file the user (or anyone who edits it) controls, so only names and plain
// values within bounds are taken.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace mirl::scanner {

// One option of a source, as a dialog needs it.
struct ScanOption {
    enum class Kind { Bool, Int, Fixed, String, Button, Group };
    QString name; // empty for groups
    QString title;
    QString description;
    Kind kind = Kind::Group;
    QString unit; // "mm", "dpi", "bit", "%", "us", "pixel" or empty
    bool active = false;
    bool settable = false;
    bool advanced = false;
    int count = 1;  // values of a vector option (only the first is read)
    QVariant value; // bool, int, double or QString; invalid for buttons and groups
    QStringList stringChoices;
    QList<double> numberChoices;
    bool hasRange = false;
    double min = 0, max = 0, step = 0;
};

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
