#include "platform/directory/AccountName.h"

#include "platform/base/MirlError.h"

#include <QList>
#include <QStringDecoder>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <memory>

namespace mirl::directory {

namespace {

QString codeOf(UChar32 c) {
    return QStringLiteral("<U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
           QLatin1Char('>');
}

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The kinds of character a name may not hold, by ICU's properties. These
// are built into ICU's common library and need none of its data files.
struct CharSets {
    icu::UnicodeSet notCharacter, unassigned, privateUse, control, blank, hidden, marks, accents;

    CharSets() {
        const auto set = [](icu::UnicodeSet& s, const char16_t* pattern) {
            UErrorCode status = U_ZERO_ERROR;
            s.applyPattern(icu::UnicodeString(pattern), status);
            s.freeze();
        };
        set(notCharacter, u"[[:Noncharacter_Code_Point:][:Cs:]\\uFFFD]");
        set(unassigned, u"[[:Cn:]-[:Noncharacter_Code_Point:]]");
        set(privateUse, u"[:Co:]");
        set(control, u"[:Cc:]");
        set(blank, u"[:Z:]");
        // What shows as nothing: format characters, default-ignorables (the
        // Hangul fillers among them), the blank Braille pattern, and the mark
        // that stands for an object the text does not hold.
        set(hidden, u"[[:Cf:][:Default_Ignorable_Code_Point:]\\u115F\\u1160\\u3164\\uFFA0\\u2800\\uFFFC"
                    u"\\U0001D159]");
        set(marks, u"[:M:]");
        // The accents Latin, Greek and Cyrillic letters take; the marks of
        // other scripts are part of their letters.
        set(accents, u"[[:Block=Combining_Diacritical_Marks:][:Block=Combining_Diacritical_Marks_Extended:]"
                     u"[:Block=Combining_Diacritical_Marks_Supplement:]"
                     u"[:Block=Combining_Diacritical_Marks_For_Symbols:][:Block=Combining_Half_Marks:]]");
    }

    // Why `c` may not stand in a name; empty when it may.
    QString faultOf(UChar32 c) const {
        if (notCharacter.contains(c)) return QStringLiteral("holds %1, which is not a character").arg(codeOf(c));
        if (unassigned.contains(c))
            return QStringLiteral("holds %1, to which no character is assigned").arg(codeOf(c));
        if (privateUse.contains(c)) return QStringLiteral("holds %1, a character for private use").arg(codeOf(c));
        if (control.contains(c)) return QStringLiteral("holds the control character %1").arg(codeOf(c));
        if (blank.contains(c)) return QStringLiteral("holds %1, a blank or line break").arg(codeOf(c));
        if (hidden.contains(c)) return QStringLiteral("holds %1, a character that does not show").arg(codeOf(c));
        return {};
    }
};

const CharSets& charSets() {
    static const CharSets sets;
    return sets;
}

constexpr UChar32 kZwnj = 0x200C, kZwj = 0x200D;

bool isJoiner(UChar32 c) {
    return c == kZwnj || c == kZwj;
}

bool virama(UChar32 c) {
    return u_getCombiningClass(c) == 9;
}

int joiningType(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_JOINING_TYPE);
}

// Whether the joiner at `at` stands where a script's spelling puts one:
// after a virama (a conjunct's half form, Malayalam's chillu), ZWJ between
// a letter and a virama after it (Bengali ra and ya-phala, Devanagari's
// eyelash ra), ZWNJ between two letters that would join across it.
bool joinerAllowed(const icu::UnicodeString& u, int32_t at) {
    const UChar32 c = u.char32At(at);
    const int32_t after = at + U16_LENGTH(c);
    const UChar32 before = at > 0 ? u.char32At(u.moveIndex32(at, -1)) : -1;
    if (before >= 0 && virama(before)) return true;
    if (c == kZwj)
        return before >= 0 && (U_GET_GC_MASK(before) & U_GC_L_MASK) && after < u.length() &&
               virama(u.char32At(after));
    // ZWNJ: a letter that joins to the left, transparent marks, ZWNJ,
    // transparent marks, a letter that joins to the right.
    int32_t i = at;
    int left = U_JT_TRANSPARENT;
    while (i > 0 && left == U_JT_TRANSPARENT) {
        i = u.moveIndex32(i, -1);
        left = joiningType(u.char32At(i));
    }
    int right = U_JT_TRANSPARENT;
    for (int32_t j = after; j < u.length() && right == U_JT_TRANSPARENT; j = u.moveIndex32(j, 1))
        right = joiningType(u.char32At(j));
    return (left == U_JT_LEFT_JOINING || left == U_JT_DUAL_JOINING) &&
           (right == U_JT_RIGHT_JOINING || right == U_JT_DUAL_JOINING);
}

struct SpoofCloser {
    void operator()(USpoofChecker* s) const { uspoof_close(s); }
};

// What the rule needs of ICU's data files: the confusables and the
// identifier checks, the compatibility forms, and the character names (a
// small capital is known by its name only).
struct Rule {
    std::unique_ptr<USpoofChecker, SpoofCloser> checker;
    const icu::Normalizer2* nfkc = nullptr;
    const icu::Normalizer2* nfd = nullptr;
    const icu::Normalizer2* nfc = nullptr;
    QHash<UChar32, UChar32> smallCapitals; // to the capital it shows
    QString failure;                       // why the rule cannot be applied
};

// "LATIN LETTER SMALL CAPITAL A" and "LATIN SMALL CAPITAL LETTER I WITH
// STROKE" show as the capitals named alike.
UChar32 capitalOf(const QByteArray& name) {
    for (const QByteArray& small : {QByteArrayLiteral(" LETTER SMALL CAPITAL "),
                                    QByteArrayLiteral(" SMALL CAPITAL LETTER ")}) {
        const qsizetype at = name.indexOf(small);
        if (at < 0) continue;
        const QByteArray capital = name.left(at) + " CAPITAL LETTER " + name.mid(at + small.size());
        UErrorCode status = U_ZERO_ERROR;
        const UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, capital.constData(), &status);
        return U_SUCCESS(status) ? c : -1;
    }
    return -1;
}

Rule loaded() {
    Rule r;
    UErrorCode status = U_ZERO_ERROR;
    r.nfkc = icu::Normalizer2::getNFKCInstance(status);
    r.nfd = icu::Normalizer2::getNFDInstance(status);
    r.nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) r.checker.reset(uspoof_open(&status));
    if (U_SUCCESS(status)) {
        uspoof_setChecks(r.checker.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE,
                         &status);
        uspoof_setRestrictionLevel(r.checker.get(), USPOOF_HIGHLY_RESTRICTIVE);
    }
    if (U_SUCCESS(status)) {
        const icu::UnicodeSet lower(icu::UnicodeString(u"[:Ll:]"), status);
        char name[128];
        for (int32_t i = 0; U_SUCCESS(status) && i < lower.getRangeCount(); ++i)
            for (UChar32 c = lower.getRangeStart(i); U_SUCCESS(status) && c <= lower.getRangeEnd(i); ++c) {
                const int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
                if (U_FAILURE(status) || n <= 0 || n >= int32_t(sizeof name)) continue;
                if (const UChar32 capital = capitalOf(QByteArray(name, n)); capital >= 0)
                    r.smallCapitals.insert(c, capital);
            }
        // Without the names no small capital is found, and nothing says so.
        if (U_SUCCESS(status) && r.smallCapitals.isEmpty()) status = U_MISSING_RESOURCE_ERROR;
    }
    if (U_FAILURE(status))
        r.failure = QStringLiteral("The Unicode tables that account names are checked by cannot be loaded (ICU: %1); "
                                   "no account name is taken or refused without them.")
                        .arg(QString::fromLatin1(u_errorName(status)));
    return r;
}

const Rule& rule() {
    static const Rule r = loaded();
    if (!r.failure.isEmpty()) throw MirlError(err::CantCreateObject, QStringLiteral("AccountName"), r.failure);
    return r;
}

int32_t spoofChecks(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t checks = uspoof_check2UnicodeString(rule().checker.get(), s, nullptr, &status);
    if (U_FAILURE(status))
        throw MirlError(err::CantCreateObject, QStringLiteral("AccountName"),
                        QStringLiteral("A name cannot be checked (ICU: %1).").arg(QString::fromLatin1(u_errorName(status))));
    return checks;
}

UScriptCode scriptOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode s = uscript_getScript(c, &status);
    return U_SUCCESS(status) ? s : USCRIPT_COMMON;
}

QString kindOf(UChar32 c, UScriptCode script) {
    const QString name = QString::fromLatin1(uscript_getName(script));
    const QString what = u_isalpha(c) ? QStringLiteral("letter") : QStringLiteral("character");
    const bool vowel = QStringLiteral("AEIOU").contains(name.left(1));
    return (vowel ? QStringLiteral("an ") : QStringLiteral("a ")) + name + QLatin1Char(' ') + what;
}

// The character with which the name stops keeping to one script, told by
// its non-ASCII side: "holds <U+0430>, a Cyrillic letter among Latin ones".
QString mixedScripts(const icu::UnicodeString& u) {
    for (int32_t end = 0; end < u.length();) {
        const UChar32 c = u.char32At(end);
        end += U16_LENGTH(c);
        if (!(spoofChecks(u.tempSubString(0, end)) & USPOOF_RESTRICTION_LEVEL)) continue;
        const UScriptCode script = scriptOf(c);
        for (int32_t i = 0; i < end - U16_LENGTH(c);) {
            const UChar32 p = u.char32At(i);
            i += U16_LENGTH(p);
            const UScriptCode other = scriptOf(p);
            if (other == USCRIPT_COMMON || other == USCRIPT_INHERITED || other == script) continue;
            const bool telling = c >= 0x80 || p < 0x80;
            const UChar32 shown = telling ? c : p;
            return QStringLiteral("holds %1, %2 among %3 ones")
                .arg(codeOf(shown), kindOf(shown, telling ? script : other),
                     QString::fromLatin1(uscript_getName(telling ? other : script)));
        }
        return QStringLiteral("holds %1, %2 among letters of other scripts").arg(codeOf(c), kindOf(c, script));
    }
    return QStringLiteral("mixes letters of several scripts");
}

QString mixedDigits(const icu::UnicodeString& u) {
    UChar32 zero = -1, first = -1;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) continue;
        const UChar32 z = c - u_charDigitValue(c);
        if (zero < 0) {
            zero = z;
            first = c;
        } else if (z != zero) {
            return QStringLiteral("holds digits of two kinds, %1 and %2").arg(codeOf(first), codeOf(c));
        }
    }
    return QStringLiteral("holds digits of two kinds");
}

QString repeatedMark(const icu::UnicodeString& u) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString d = rule().nfd->normalize(u, status);
    QList<UChar32> run;
    for (int32_t i = 0; i < d.length();) {
        const UChar32 c = d.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            run.clear();
        } else if (run.contains(c)) {
            return QStringLiteral("holds %1 twice over one letter, where the second does not show").arg(codeOf(c));
        } else {
            run << c;
        }
    }
    return QStringLiteral("holds a mark twice over one letter, where the second does not show");
}

icu::UnicodeString withoutAccents(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = rule().nfd->normalize(s, status);
    const CharSets& k = charSets();
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (!k.accents.contains(c) && !k.hidden.contains(c)) out.append(c);
    }
    return out;
}

// A character as a box names it, then its text where it shows: <U+0061> is
// written "a".
QString quoted(const icu::UnicodeString& s) {
    const QString text = fromIcu(s);
    const QString spelled = spelledOut(text);
    return QLatin1Char('"') + text + QLatin1Char('"') +
           (spelled == text ? QString() : QStringLiteral(" (") + spelled + QLatin1Char(')'));
}

// The first stretch of the name that its compatibility form changes, or
// the first small capital: "holds <U+FF41>, which stands for "a"".
QString compatibilityFault(const icu::UnicodeString& u) {
    const Rule& r = rule();
    UErrorCode status = U_ZERO_ERROR;
    if (r.nfkc->isNormalized(u, status)) {
        for (int32_t i = 0; i < u.length();) {
            const UChar32 c = u.char32At(i);
            i += U16_LENGTH(c);
            if (const auto capital = r.smallCapitals.constFind(c); capital != r.smallCapitals.cend())
                return QStringLiteral("holds %1, which stands for %2")
                    .arg(codeOf(c), quoted(icu::UnicodeString(*capital)));
        }
        return {};
    }
    // The stretches between normalization boundaries, each judged alone.
    for (int32_t start = 0; start < u.length();) {
        int32_t end = start + U16_LENGTH(u.char32At(start));
        while (end < u.length() && !r.nfkc->hasBoundaryBefore(u.char32At(end)))
            end += U16_LENGTH(u.char32At(end));
        const icu::UnicodeString stretch = u.tempSubStringBetween(start, end);
        status = U_ZERO_ERROR;
        const icu::UnicodeString normal = r.nfkc->normalize(stretch, status);
        if (normal != stretch)
            return QStringLiteral("holds %1, which stands for %2").arg(spelledOut(fromIcu(stretch)), quoted(normal));
        start = end;
    }
    return QStringLiteral("holds a character written in a compatibility form");
}

icu::UnicodeString withCapitals(const icu::UnicodeString& form) {
    const Rule& r = rule();
    icu::UnicodeString shown;
    for (int32_t i = 0; i < form.length();) {
        const UChar32 c = form.char32At(i);
        i += U16_LENGTH(c);
        shown.append(r.smallCapitals.value(c, c));
    }
    return shown;
}

icu::UnicodeString skeletonOf(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString skeleton;
    const icu::UnicodeString bare = withoutAccents(s);
    uspoof_getSkeletonUnicodeString(rule().checker.get(), 0, bare, skeleton, &status);
    return U_FAILURE(status) ? bare : skeleton;
}

// The lookalike key of a form of a name. The skeleton is taken before the
// compatibility form and again after it: ICU knows "ſ" as "f" (its
// compatibility form is "s"), and fullwidth "ｍ" only as "m", which it
// knows as "rn". It maps some characters to capitals ("0" to "O"), so the
// case is folded after it, and the skeleton taken again of what folding
// gives: Greek "ΤΟΜ" skeletons as "TOM", which folds to "tom", whose
// skeleton is that of "tom" ("torn").
QString lookalikeKey(const icu::UnicodeString& form) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString key = skeletonOf(rule().nfkc->normalize(skeletonOf(withCapitals(form)), status));
    key.foldCase(U_FOLD_CASE_DEFAULT);
    key = skeletonOf(key);
    key.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding may bring an accent back (İ folds to i and a dot above).
    return fromIcu(withoutAccents(key));
}

// The first byte of `raw` that starts no UTF-8 character (an overlong form,
// a surrogate or a code point past U+10FFFF included), or -1.
qsizetype firstNonUtf8(const QByteArray& raw) {
    const auto byte = [&raw](qsizetype i) { return uchar(raw.at(i)); };
    for (qsizetype i = 0; i < raw.size();) {
        const uchar b = byte(i);
        int n = 0;
        char32_t c = 0, least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, c = b & 0x07, least = 0x10000;
        } else {
            return i;
        }
        for (int k = 1; k <= n; ++k) {
            if (i + k >= raw.size() || (byte(i + k) & 0xC0) != 0x80) return i;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return i;
        i += n + 1;
    }
    return -1;
}

} // namespace

void requireNameRule() {
    rule();
}

QString nameFault(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("is empty");
    const QString tooLong = QStringLiteral("is longer than %1 characters").arg(kMaxAccountName);
    // A character takes one or two UTF-16 units.
    if (name.size() > 2 * qsizetype(kMaxAccountName)) return tooLong;
    rule();
    const icu::UnicodeString u = toIcu(name);
    if (u.countChar32() > kMaxAccountName) return tooLong;
    const CharSets& k = charSets();
    bool letterOrDigit = false;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (!(isJoiner(c) && joinerAllowed(u, i)))
            if (QString fault = k.faultOf(c); !fault.isEmpty()) return fault;
        letterOrDigit = letterOrDigit || u_isalnum(c);
        i += U16_LENGTH(c);
    }
    // A mark has nothing to sit on there, and a name of marks alone shows
    // as nothing.
    if (k.marks.contains(u.char32At(0)))
        return QStringLiteral("begins with the combining mark %1").arg(codeOf(u.char32At(0)));
    if (!letterOrDigit) return QStringLiteral("holds no letter or digit");
    const int32_t checks = spoofChecks(u);
    if (checks & USPOOF_RESTRICTION_LEVEL) return mixedScripts(u);
    if (checks & USPOOF_MIXED_NUMBERS) return mixedDigits(u);
    if (checks & USPOOF_INVISIBLE) return repeatedMark(u);
    // A compatibility form taken in would stand in the way of the name it
    // is a form of.
    return compatibilityFault(u);
}

bool isAccountName(const QString& name) {
    return nameFault(name).isEmpty();
}

QString givenName(const QByteArray& raw) {
    // A byte-order mark at the start is part of the name: a decoder that
    // drops it would show "\uFEFFadmin" as "admin".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(raw);
}

QString accountNameOf(const QByteArray& raw, QString* why) {
    const auto refused = [why](const QString& fault) {
        if (why) *why = fault;
        return QString();
    };
    // Longer bytes hold more characters than a name may have.
    if (raw.size() > qsizetype(kMaxAccountName) * 4)
        return refused(QStringLiteral("is longer than %1 characters").arg(kMaxAccountName));
    if (const qsizetype bad = firstNonUtf8(raw); bad >= 0)
        return refused(QStringLiteral("holds the byte <0x%1>, which is not UTF-8 text")
                           .arg(QString::number(uchar(raw.at(bad)), 16).toUpper().rightJustified(2, QLatin1Char('0'))));
    const QString name = givenName(raw);
    // What is taken is exactly what the system holds, byte for byte.
    if (name.toUtf8() != raw) return refused(QStringLiteral("is not UTF-8 text as it stands"));
    const QString fault = nameFault(name);
    if (!fault.isEmpty()) return refused(fault);
    if (why) why->clear();
    return name;
}

QString sameForm(const QString& name) {
    icu::UnicodeString u = toIcu(name);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    return fromIcu(rule().nfc->normalize(u, status));
}

NameKeys nameKeys(const QString& name) {
    rule();
    NameKeys k;
    k.same = sameForm(name);
    // As it is: "I" looks like "l" (ICU's skeleton); in one case:
    // "İnci" looks like "inci", "ᴀᴅᴍɪɴ" like "admin".
    const icu::UnicodeString u = toIcu(name);
    k.look = lookalikeKey(u);
    // In capitals, as a name is shown in capitals: Cyrillic "ТІМ" and "ѕам"
    // show as "TIM" and "SAM" beside "tim" and "sam" (ICU's skeleton knows
    // a small м only as "ʍ", and a capital I as "l"). Not folded after,
    // so "i.müller" stays apart from "l.müller".
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString capitals = rule().nfkc->normalize(withCapitals(u), status);
    capitals.toUpper(icu::Locale::getRoot());
    const icu::UnicodeString key = skeletonOf(rule().nfkc->normalize(skeletonOf(capitals), status));
    k.foldedLook = fromIcu(withoutAccents(key));
    return k;
}

bool printableAscii(const QString& name) {
    for (const QChar c : name)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
    return !name.isEmpty();
}

NameVerdict meet(const QString& name, const QString& other) {
    const NameKeys a = nameKeys(name), b = nameKeys(other);
    if (a.same == b.same) return {NameVerdict::Same, other, {}};
    if (printableAscii(name) && printableAscii(other)) return {};
    for (const QString& key : {a.look, a.foldedLook})
        if (key == b.look || key == b.foldedLook)
            return {NameVerdict::Refused, other,
                    QStringLiteral("looks like the account %1").arg(quotedName(other))};
    return {};
}

NameVerdict judgeAmong(const QString& name, const QStringList& others) {
    // The account of exactly that name, before one that only counts as one.
    if (others.contains(name)) return {NameVerdict::Same, name, {}};
    QList<NameVerdict> met;
    for (const QString& other : others)
        if (NameVerdict v = meet(name, other); v.kind == NameVerdict::Same)
            return v;
        else if (v.kind == NameVerdict::Refused)
            met << v;
    if (const QString fault = nameFault(name); !fault.isEmpty()) return {NameVerdict::Refused, {}, fault};
    return met.isEmpty() ? NameVerdict{} : met.first();
}

QString spelledOut(const QString& name) {
    const icu::UnicodeString u = toIcu(name);
    QString out;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (c >= 0x21 && c <= 0x7E)
            out += QChar(char16_t(c));
        else
            out += codeOf(c);
    }
    return out;
}

QString shownName(const QString& name) {
    const QString spelled = spelledOut(name);
    if (spelled == name) return name;
    const CharSets& k = charSets();
    const icu::UnicodeString u = toIcu(name);
    if (k.marks.contains(u.char32At(0))) return spelled;
    // What does not show is only spelled out; a joiner turns nothing around.
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (!isJoiner(c) && !k.faultOf(c).isEmpty()) return spelled;
    }
    return name + QStringLiteral(" (") + spelled + QLatin1Char(')');
}

QString quotedName(const QString& name) {
    const QString shown = shownName(name), spelled = spelledOut(name);
    if (shown == name || shown == spelled) return QLatin1Char('"') + shown + QLatin1Char('"');
    return QLatin1Char('"') + name + QStringLiteral("\" (") + spelled + QLatin1Char(')');
}

namespace {

// The code points of a text in NFC.
QList<UChar32> composed(const QString& text) {
    const icu::UnicodeString u = toIcu(text.normalized(QString::NormalizationForm_C));
    QList<UChar32> out;
    for (int32_t i = 0; i < u.length(); i += U16_LENGTH(u.char32At(i)))
        out << u.char32At(i);
    return out;
}

QString fromCodePoints(const QList<UChar32>& c, qsizetype from, qsizetype to) {
    icu::UnicodeString u;
    for (qsizetype i = from; i < to; ++i)
        u.append(c.at(i));
    return fromIcu(u);
}

bool sameLetter(UChar32 a, UChar32 b) {
    return u_foldCase(a, U_FOLD_CASE_DEFAULT) == u_foldCase(b, U_FOLD_CASE_DEFAULT);
}

} // namespace

bool differOnlyInLetterCase(const QString& name, const QString& other) {
    const QList<UChar32> a = composed(name), b = composed(other);
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameLetter(a.at(i), b.at(i))) return false;
    return true;
}

QString sameNameText(const QString& name, const QString& other) {
    const QString account = quotedName(other);
    if (name.normalized(QString::NormalizationForm_C) == other.normalized(QString::NormalizationForm_C))
        return QStringLiteral("is the account %1 written in another form").arg(account);
    if (differOnlyInLetterCase(name, other))
        return QStringLiteral("differs only in letter case from the account %1").arg(account);
    // Letters that count as one only once letter case is set aside in
    // full ("ss" and "ß"): the stretch where they differ is named.
    const QList<UChar32> a = composed(name), b = composed(other);
    qsizetype head = 0, tail = 0;
    while (head < a.size() && head < b.size() && sameLetter(a.at(head), b.at(head)))
        ++head;
    while (tail < a.size() - head && tail < b.size() - head &&
           sameLetter(a.at(a.size() - 1 - tail), b.at(b.size() - 1 - tail)))
        ++tail;
    const qsizetype aEnd = a.size() - tail, bEnd = b.size() - tail;
    if (head == aEnd || head == bEnd)
        return QStringLiteral("counts as the account %1 once letter case is set aside").arg(account);
    bool caseElsewhere = false;
    for (qsizetype i = 0; i < head; ++i)
        caseElsewhere = caseElsewhere || a.at(i) != b.at(i);
    for (qsizetype i = 1; i <= tail; ++i)
        caseElsewhere = caseElsewhere || a.at(a.size() - i) != b.at(b.size() - i);
    return QStringLiteral(
               "writes %1 where the account %2 writes %3, which count as one once letter case is set "
               "aside%4")
        .arg(quoted(toIcu(fromCodePoints(a, head, aEnd))), account,
             quoted(toIcu(fromCodePoints(b, head, bEnd))),
             caseElsewhere ? QStringLiteral(", and otherwise differs from it only in letter case")
                           : QString());
}

QString refusalText(const QString& name, const QString& why) {
    return shownName(name) + QLatin1Char(' ') + why;
}

AccountNames::AccountNames() {
    rule();
}

void AccountNames::add(const QString& name) {
    const NameKeys k = nameKeys(name);
    if (!same_.contains(k.same)) same_.insert(k.same, name);
    keys_.insert(k.look, name);
    if (k.foldedLook != k.look) keys_.insert(k.foldedLook, name);
}

NameVerdict AccountNames::judge(const QString& name) const {
    const NameKeys k = nameKeys(name);
    QStringList others;
    if (const auto same = same_.constFind(k.same); same != same_.cend()) others << *same;
    for (const QString& key : {k.look, k.foldedLook})
        for (const QString& other : keys_.values(key))
            if (!others.contains(other)) others << other;
    return judgeAmong(name, others);
}

QString plainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false; // a blank is owed before the next character kept
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        UChar32 code = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        if (U_IS_SURROGATE(code) || u_hasBinaryProperty(code, UCHAR_NONCHARACTER_CODE_POINT)) {
            i += units - 1;
            continue;
        }
        const int8_t kind = u_charType(code);
        if (kind == U_CONTROL_CHAR || kind == U_LINE_SEPARATOR || kind == U_PARAGRAPH_SEPARATOR) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && code != U' ') out += QLatin1Char(' ');
        blank = false;
        out += QStringView(text).mid(i, units);
        i += units - 1;
    }
    return out;
}

} // namespace mirl::directory
