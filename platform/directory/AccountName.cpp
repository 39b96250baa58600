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
        set(hidden, u"[[:Cf:][:Default_Ignorable_Code_Point:]\\u115F\\u1160\\u3164\\uFFA0\\u2800\\uFFFC]");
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
        if (!k.accents.contains(c)) out.append(c);
    }
    return out;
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
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (QString fault = k.faultOf(c); !fault.isEmpty()) return fault;
    }
    // A mark has nothing to sit on there, and a name of marks alone shows
    // as nothing.
    if (k.marks.contains(u.char32At(0)))
        return QStringLiteral("begins with the combining mark %1").arg(codeOf(u.char32At(0)));
    const int32_t checks = spoofChecks(u);
    if (checks & USPOOF_RESTRICTION_LEVEL) return mixedScripts(u);
    if (checks & USPOOF_MIXED_NUMBERS) return mixedDigits(u);
    if (checks & USPOOF_INVISIBLE) return repeatedMark(u);
    return {};
}

bool isAccountName(const QString& name) {
    return nameFault(name).isEmpty();
}

QString accountNameOf(const QByteArray& raw, QString* why) {
    const auto refused = [why](const QString& fault) {
        if (why) *why = fault;
        return QString();
    };
    // Longer bytes hold more characters than a name may have.
    if (raw.size() > qsizetype(kMaxAccountName) * 4)
        return refused(QStringLiteral("is longer than %1 characters").arg(kMaxAccountName));
    // A byte-order mark at the start is part of the name, and refuses it: a
    // decoder that drops it would list "\uFEFFadmin" as "admin".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = utf8.decode(raw);
    if (utf8.hasError()) return refused(QStringLiteral("is not valid UTF-8 text"));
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

QStringList lookalikeKeys(const QString& name) {
    const Rule& r = rule();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString compatible = r.nfkc->normalize(toIcu(name), status);
    icu::UnicodeString shown;
    for (int32_t i = 0; i < compatible.length();) {
        const UChar32 c = compatible.char32At(i);
        i += U16_LENGTH(c);
        shown.append(r.smallCapitals.value(c, c));
    }
    icu::UnicodeString lower = shown, upper = shown;
    lower.foldCase(U_FOLD_CASE_DEFAULT);
    upper.toUpper(icu::Locale::getRoot());
    QStringList keys;
    for (const icu::UnicodeString* form : {&shown, &lower, &upper}) {
        // The skeleton is taken before the case is folded: it maps some
        // characters to capitals ("0" to "O").
        icu::UnicodeString skeleton;
        status = U_ZERO_ERROR;
        uspoof_getSkeletonUnicodeString(r.checker.get(), 0, withoutAccents(*form), skeleton, &status);
        if (U_FAILURE(status)) skeleton = withoutAccents(*form);
        skeleton.foldCase(U_FOLD_CASE_DEFAULT);
        // Folding may bring an accent back (İ folds to i and a dot above).
        const QString key = fromIcu(withoutAccents(skeleton));
        if (!keys.contains(key)) keys << key;
    }
    return keys;
}

bool plainAscii(const QString& name) {
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))) return false;
    }
    return !name.isEmpty();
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
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (!k.faultOf(c).isEmpty()) return spelled;
    }
    return name + QStringLiteral(" (") + spelled + QLatin1Char(')');
}

QString refusalText(const QString& name, const QString& why) {
    return shownName(name) + QLatin1Char(' ') + why;
}

AccountNames::AccountNames() {
    rule();
}

void AccountNames::add(const QString& name) {
    same_.insert(sameForm(name), name);
    QHash<QString, QString>& keys = plainAscii(name) ? plainKeys_ : otherKeys_;
    for (const QString& key : lookalikeKeys(name))
        if (!keys.contains(key)) keys.insert(key, name);
}

NameVerdict AccountNames::judge(const QString& name) const {
    if (const auto same = same_.constFind(sameForm(name)); same != same_.cend())
        return {NameVerdict::Same, *same, {}};
    if (const QString fault = nameFault(name); !fault.isEmpty()) return {NameVerdict::Refused, {}, fault};
    const auto lookalike = [](const QString& other) {
        return NameVerdict{NameVerdict::Refused, other,
                           QStringLiteral("looks like the account \"%1\"").arg(shownName(other))};
    };
    const bool plain = plainAscii(name);
    for (const QString& key : lookalikeKeys(name)) {
        if (const auto other = otherKeys_.constFind(key); other != otherKeys_.cend()) return lookalike(*other);
        if (plain) continue;
        if (const auto other = plainKeys_.constFind(key); other != plainKeys_.cend()) return lookalike(*other);
    }
    return {};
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
