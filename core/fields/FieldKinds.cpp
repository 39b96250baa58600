/*
 * Holds one table of field kinds and finds a row in it by list type name, by column type number or
 * by dialog word. A lookup by number goes through GetFieldTypeName, so every number that function
 * names "Text", "Integer" or "Date/Time" gets that kind. Any other name gives "Small Integer" or
 * "Float", for example, and maps to the last row, Other. The function pointers in each row let
 * callers measure, accept, check and bind a value without testing the kind themselves.
 */
#include "core/fields/FieldKinds.h"

#include "core/fields/FieldLists.h"
#include "core/fields/Validators.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace mirl::core {

namespace {

int ownSize(int size) {
    return size;
}
int wholeNumberLength(int) {
    return 9;
}
// Room for "mm/dd/yyyy": a date column's defined size counts its 8 bytes.
int dateLength(int size) {
    return std::max(size, 10);
}

bool anyText(QString&) {
    return true;
}
bool isNumber(QString& text) {
    return IsValidNumber(text);
}
bool isDate(QString& text) {
    return IsValidDate(text);
}

bool alwaysHeld(const QString&) {
    return true;
}
// Rounded half to even, as the column conversion rounds.
std::optional<qint32> wholeNumber(const QString& text) {
    // nearbyint rounds in the current rounding mode, which by default is half to even. So 2.5
    // gives 2 and -3.5 gives -4.
    const std::optional<double> n = NumberFromText(text);
    if (!n) return std::nullopt;
    const double whole = std::nearbyint(*n);
    // The range test is written as a negated "within" so that a NaN fails it too. 2147483647.4
    // rounds to 2147483647 and passes; 2147483647.5 rounds to 2147483648 and is refused.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return std::nullopt;
    return qint32(whole);
}
bool heldAsWholeNumber(const QString& accepted) {
    return wholeNumber(accepted).has_value();
}

QVariant asText(const db::Connection&, const QString& text, const QString&) {
    return text;
}
QVariant asWholeNumber(const db::Connection&, const QString& text, const QString& source) {
    // Checking for a number first keeps the two errors apart: "abc" is a type mismatch, while
    // "3e10" is a number and so an overflow.
    if (!NumberFromText(text)) throw MirlError(err::TypeMismatch, source, QStringLiteral("Type mismatch"));
    const std::optional<qint32> n = wholeNumber(text);
    if (!n) throw MirlError(err::Overflow, source, QStringLiteral("Overflow"));
    return *n;
}
QVariant asDate(const db::Connection& conn, const QString& text, const QString& source) {
    const std::optional<QDateTime> d = DateFromText(text);
    if (!d) throw MirlError(err::TypeMismatch, source, QStringLiteral("Type mismatch"));
    // The date is bound in whatever form the connection's dialect gives it, not as text.
    return conn.dialect().dateValue(*d);
}

// The lookups take the first match in this order, and other() takes the last entry, so Other must
// stay last.
const FieldKindRule kKinds[] = {
    {FieldKind::Text, "Text", "Text", "10", db::type::VarWChar, ownSize, anyText, alwaysHeld, asText},
    {FieldKind::Integer, "Integer", "Integer", "4", db::type::Integer, wholeNumberLength, isNumber,
     heldAsWholeNumber, asWholeNumber},
    {FieldKind::Date, "Date/Time", "Date", "8", db::type::Date, dateLength, isDate, alwaysHeld, asDate},
    {FieldKind::Other, "", "", "", 0, ownSize, anyText, alwaysHeld, asText},
};

const FieldKindRule& other() {
    return kKinds[std::size(kKinds) - 1];
}

} // namespace

const FieldKindRule& fieldKindNamed(const QString& typeName) {
    for (const FieldKindRule& k : kKinds)
        if (*k.typeName && typeName == QLatin1String(k.typeName)) return k;
    return other();
}

const FieldKindRule& fieldKind(int type) {
    // The type numbers of each kind are those GetFieldTypeName names so.
    return fieldKindNamed(GetFieldTypeName(type));
}

const FieldKindRule& fieldKindOfWord(const QString& typeWord) {
    for (const FieldKindRule& k : kKinds)
        if (*k.typeWord && typeWord == QLatin1String(k.typeWord)) return k;
    return other();
}

} // namespace mirl::core
