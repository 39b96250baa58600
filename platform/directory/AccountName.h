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
// the blank Braille pattern, the null notehead, the object replacement mark).
// The joiners (ZWJ, ZWNJ) are the exception where a script's spelling needs
// them: right after a virama, ZWJ between a letter and the virama after it,
// and ZWNJ between letters that would join across it. A name is written as
// it is meant: one that the compatibility forms change (fullwidth ａ,
// mathematical 𝐚, ſ, a ligature, a letter split from its accent) or that
// holds a small capital is refused, and the refusal says what the character
// stands for. It holds a letter or a digit, does not begin with a combining
// mark nor hold one mark twice over a letter (the second does not show). Its
// letters are of one script, or Latin with Han, kana or Hangul (ICU's highly
// restrictive level), and its digits of one kind: "pаypal" with a Cyrillic а
// is refused whatever else there is.
//
// Two names count as one when
// - they are the same but for letter case (sameForm), or
// - they look alike: they share a lookalike key, unless both are made only of
//   printable ASCII, which every keyboard types apart ("jrnorton" and
//   "jmorton", "rn.ross" and "m.ross", "i.chen" and "l.chen").
// A name's lookalike keys are taken from the name as it is and from it in
// capitals: the accents of the common diacritic blocks and what does not
// show are dropped, a small capital counts as its capital, ICU's
// confusables skeleton is taken, then the compatibility forms (NFKC) are
// set aside; the key of the name as it is sets the letter case aside too
// and takes the skeleton of the folded form again. So "аdmin", "admın" and
// "admiń" look like "admin", "İnci" like "Inci", "I.müller" like
// "l.müller", Greek "ΤΟΜ" and Cyrillic "ТОМ", "ТІМ" and "ѕам" like "tom",
// "tim" and "sam"; ガトウ and カトウ stay apart, and so do "i.müller" and
// "l.müller".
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

// What the rule says of a name beside the accounts there are.
struct NameVerdict {
    enum Kind { Free, Same, Refused } kind = Free;
    QString other; // Same, or a lookalike: the account's name
    QString why;   // Refused: why, as the boxes say it
};

// Throws MirlError, with the words a user is told, when ICU's data cannot be
// loaded: no name is judged then, rather than judged by less.
void requireNameRule();
// Why `name` cannot be an account name ("holds <U+034F>, a character that
// does not show"); empty when it can. Throws MirlError without ICU's data.
QString nameFault(const QString& name);
bool isAccountName(const QString& name);
// The name a system or a directory gives as bytes (UTF-8): taken only when
// the bytes are exactly the UTF-8 of a name the rule takes; else a null
// string, and *why says what is wrong ("holds <U+FEFF>, a character that
// does not show", "holds the byte <0xFF>, which is not UTF-8 text").
QString accountNameOf(const QByteArray& raw, QString* why = nullptr);
// The bytes as a box shows them: every character kept, a leading U+FEFF
// too; what is not UTF-8 becomes U+FFFD.
QString givenName(const QByteArray& raw);

// The form in which two names are the same: letter case set aside (each
// letter lowered, then case-folded, in NFC).
QString sameForm(const QString& name);
// Made only of printable ASCII.
bool printableAscii(const QString& name);
// Whether `name` beside the account `other` counts as the same account
// (Same), looks like it (Refused, why says so), or neither (Free).
NameVerdict meet(const QString& name, const QString& other);

// What is stored beside a name, so that a name is judged by index look-ups:
// its sameForm (unique) and its two lookalike keys (foldedLook is the key
// of the name in capitals).
struct NameKeys {
    QString same, look, foldedLook;
};
NameKeys nameKeys(const QString& name);

// The name with every character outside printable ASCII written as
// "<U+0430>", so a box shows what a name holds, not only how it looks.
QString spelledOut(const QString& name);
// A name as a box shows it: as it is, followed by its spelled-out form when
// that differs; only spelled out when it holds what does not show (so a
// direction override cannot turn the line around).
QString shownName(const QString& name);
// A name between quotes, its spelled-out form after them when that
// differs: "admın" (adm<U+0131>n). Only spelled out, as shownName, where it
// holds what does not show.
QString quotedName(const QString& name);
// Whether the names are the same letters in NFC, each of the same letter
// case aside ("Admin" and "admin"; not "strasse" and "straße").
bool differOnlyInLetterCase(const QString& name, const QString& other);
// Why a name that counts as one with the account `other` but is not it is
// refused, saying what they differ in: "differs only in letter case from
// the account "admin"", "writes "ss" where the account "straße"
// (stra<U+00DF>e) writes "ß" (<U+00DF>), which count as one once letter case
// is set aside".
QString sameNameText(const QString& name, const QString& other);
// The sentence every box that refuses a name says: the name shown, then why.
QString refusalText(const QString& name, const QString& why);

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
    QMultiHash<QString, QString> keys_; // lookalike key to the names holding it
};

// The verdict on `name` beside the accounts `others`, which include every
// account whose name counts as one with it (and may include others): the
// first that is the same account, else why the name is refused on its own,
// else the first it looks like.
NameVerdict judgeAmong(const QString& name, const QStringList& others);

// A full name or description with the characters above replaced or dropped.
QString plainText(const QString& text);

} // namespace mirl::directory
