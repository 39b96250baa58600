#pragma once
// The texts a directory gives for an account, as the program takes them.
//
// A name is what a user is known and logs in by, so it must read as what it
// is: at most kMaxAccountName characters of valid text, with no control
// character (NUL among them), no format character (direction marks and
// overrides, zero-width spaces and joiners, byte-order marks), no separator
// (blanks, line and paragraph separators), no character that does not show
// (default-ignorable code points such as U+034F or variation selectors, and
// the fillers U+115F, U+1160, U+3164, U+FFA0 and U+2800), no noncharacter,
// not the replacement mark that stands for bytes that were no text, and it
// does not begin with a combining mark (a mark has nothing to sit on there,
// and a name of marks alone shows as nothing). "admin" with a zero-width
// space after it is no second "admin": it is refused. A name that breaks the
// rule is left out, never mended.
//
// Names are compared in one form: fullwidth and halfwidth letters mapped to
// their ordinary width, letter case folded, composed (NFC), as user names
// usually are. "ADMIN", "Admin" and fullwidth "ａｄｍｉｎ" are one name.
// Two names are mistakable when their lookalike keys are equal: the Unicode
// confusables skeleton of the compared form, without the accents of the
// common diacritic blocks, so Cyrillic "аdmin", "admiń" and "ädmin" all look
// like "admin". Marks of other scripts (Devanagari vowel signs and the like)
// are part of their letters and are kept.
//
// A full name or a description is only shown and stored: its control
// characters and line or paragraph separators (CR LF, escape sequences, NUL)
// become a blank between its words, its noncharacters and broken halves of
// characters are dropped; everything else is kept as the directory gives it.

#include <QByteArray>
#include <QString>

namespace mirl::directory {

// Characters (code points) a name may have at most.
inline constexpr int kMaxAccountName = 64;

bool isAccountName(const QString& name);
// Why `name` is no account name ("holds U+034F, a character that does not
// show"); empty when it is one.
QString nameFault(const QString& name);
// The name in a directory's raw value (UTF-8), or a null string when it is
// no valid UTF-8 or no account name.
QString accountNameOf(const QByteArray& raw);
// The form in which names are compared for sameness.
QString comparedForm(const QString& name);
// Equal for names a reader can mistake for each other.
QString lookalikeKey(const QString& name);
// The name with every character outside printable ASCII written as
// "<U+0430>", so a box shows what a name holds, not only how it looks.
QString spelledOut(const QString& name);
// A full name or description with the characters above replaced or dropped.
QString plainText(const QString& text);

} // namespace mirl::directory
