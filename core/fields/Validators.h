#pragma once
// Checks on what a user typed for a "Date/Time" or "Integer" field before a
// folder or document row is written. Both trim the caller's text in place and
// never show anything; the callers give their own messages.

#include <QDateTime>
#include <QString>

#include <optional>

namespace mirl::core {

// A month-first date "mm/dd/yyyy" (two-digit month; the day may have one
// digit; a two-digit year reads as 1930-2029), optionally followed by a time
// "h:mm[:ss] [AM|PM]", from the year 1801 on.
bool IsValidDate(QString& text);
// A signed decimal number: "12", "-3", "+1.5", ".5", "1,000", "1.5E-3".
// Thousands separators must group by three.
bool IsValidNumber(QString& text);

// The value IsValidDate accepted, for callers that store or reformat it;
// nullopt for text it refuses. `text` is taken as it is (not trimmed).
std::optional<QDateTime> DateFromText(const QString& text);
// The value IsValidNumber accepted; nullopt for text it refuses.
std::optional<double> NumberFromText(const QString& text);

// A 16-bit whole number from text as stored settings hold it: blanks around
// it allowed, a fraction rounded half to even ("2.5" gives 2). Throws
// MirlError 13 "Type mismatch" for text that is no number and 6 "Overflow"
// outside -32768..32767, with `source`.
qint16 CInt(const QString& text, const QString& source);

} // namespace mirl::core
