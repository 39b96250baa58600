#pragma once
// The one rule for an account name, wherever the name comes from: typed in
// an account window, listed by a directory, imported from one. Everything it
// knows of characters it reads from ICU's Unicode tables, and it refuses to
// judge at all (MirlError) when ICU's data cannot be loaded.
//
// A name on its own (nameFault) is 1 to kMaxAccountName characters of which
// none is unassigned, a noncharacter, half a character, the replacement mark,
// for private use, a control character, a blank or line break, or a
// character that does not show (format characters such as direction
// overrides and zero-width spaces, default-ignorables, the Hangul fillers,
// the blank Braille pattern, the object replacement mark). It does not begin
// with a combining mark nor hold one mark twice over a letter (the second
// does not show). Its letters are of one script, or Latin with Han, kana or
// Hangul (ICU's highly restrictive level), and its digits of one kind:
// "pаypal" with a Cyrillic а is refused whatever else there is.
//
// Beside the accounts there are (AccountNames), a name is
// - the same as an account whose name differs from it only in letter case;
// - refused when it looks like an account's name: both share a lookalike
//   key, unless both are made only of ASCII letters and digits, which every
//   keyboard types apart ("jrnorton" and "jmorton", "jd0e" and "jdoe");
// - else free.
// The lookalike keys of a name: compatibility forms count as the letters
// they show (NFKC, and a small capital as its capital), then for the name as
// it is, in lower case and in upper case, the accents of the common
// diacritic blocks are dropped, ICU's confusables skeleton is taken, and it
// is case-folded. So "аdmin", "admın", "ᴀᴅᴍɪɴ", fullwidth "ａｄｍｉｎ" and "admiń"
// all look like "admin"; ガトウ and カトウ stay apart.
//
// A full name or a description is only shown and stored: its control
// characters and line or paragraph separators (CR LF, escape sequences, NUL)
// become a blank between its words, its noncharacters and broken halves of
// characters are dropped; everything else is kept as the directory gives it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace mirl::directory {

// Characters (code points) a name may have at most.
inline constexpr int kMaxAccountName = 64;

// Throws MirlError, with the words a user is told, when ICU's data cannot be
// loaded: no name is judged then, rather than judged by less.
void requireNameRule();
// Why `name` cannot be an account name ("holds <U+034F>, a character that
// does not show"); empty when it can. Throws MirlError without ICU's data.
QString nameFault(const QString& name);
bool isAccountName(const QString& name);
// The name in a directory's raw value (UTF-8), or a null string when it is
// not valid UTF-8 or breaks the rule; then *why says which.
QString accountNameOf(const QByteArray& raw, QString* why = nullptr);

// The form in which two names are the same: letter case set aside.
QString sameForm(const QString& name);
// A name's lookalike keys: two names look alike when they share one.
QStringList lookalikeKeys(const QString& name);
// Made only of ASCII letters and digits.
bool plainAscii(const QString& name);

// The name with every character outside printable ASCII written as
// "<U+0430>", so a box shows what a name holds, not only how it looks.
QString spelledOut(const QString& name);
// A name as a box shows it: as it is, followed by its spelled-out form when
// that differs; only spelled out when it holds what does not show (so a
// direction override cannot turn the line around).
QString shownName(const QString& name);
// The sentence every box that refuses a name says: the name shown, then why.
QString refusalText(const QString& name, const QString& why);

// What the rule says of a name beside the accounts there are.
struct NameVerdict {
    enum Kind { Free, Same, Refused } kind = Free;
    QString other; // Same, or a lookalike: the account's name
    QString why;   // Refused: why, as the boxes say it
};

// The names of the accounts there are, as the rule compares them.
class AccountNames {
public:
    // Throws MirlError without ICU's data.
    AccountNames();
    // An account of that name is there (whether or not it keeps the rule).
    void add(const QString& name);
    NameVerdict judge(const QString& name) const;

private:
    QHash<QString, QString> same_;
    QHash<QString, QString> plainKeys_; // keys of names of ASCII letters and digits
    QHash<QString, QString> otherKeys_; // keys of all other names
};

// A full name or description with the characters above replaced or dropped.
QString plainText(const QString& text);

} // namespace mirl::directory
