#pragma once
// The texts a directory gives for an account, as the program takes them.
//
// A name is what a user is known and logs in by, so it must read as what it
// is: at most kMaxAccountName characters of valid text, with no control
// character (NUL among them), no format character (direction marks and
// overrides, zero-width spaces and joiners, byte-order marks), no separator
// (blanks, line and paragraph separators), no noncharacter, and not the
// replacement mark that stands for bytes that were no text. "admin" with a
// zero-width space after it is no second "admin": it is refused. A name that
// breaks the rule is left out, never mended.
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
// The name in a directory's raw value (UTF-8), or a null string when it is
// no valid UTF-8 or no account name.
QString accountNameOf(const QByteArray& raw);
// A full name or description with the characters above replaced or dropped.
QString plainText(const QString& text);

} // namespace mirl::directory
