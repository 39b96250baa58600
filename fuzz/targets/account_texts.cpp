// The one rule of account names, checked against ICU's own properties for
// every input. A name is taken exactly when its bytes are valid UTF-8 of one
// to kMaxAccountName characters of which none is unassigned, a noncharacter,
// a surrogate, for private use, a control, format or separator character, a
// default-ignorable (but a joiner where the joiner contexts of IDNA allow it,
// or ZWJ between a letter and a virama), a filler, the blank Braille
// pattern, the null notehead or a replacement mark; its compatibility form
// (NFKC) is itself and it holds no small capital; it holds a letter or a
// digit, does not begin with a mark nor hold one nonspacing mark twice over
// a letter; its letters resolve to one script, or to Han, kana or Hangul
// once Latin is set aside; its decimal digits are of one kind. A refusal
// that says "holds <U+XXXX>" names a character the name holds. A box shows
// nothing of a name that does not show, but a joiner.
//
// Beside each other (the input split at its first NUL), two names are judged
// alike both ways round; two names of printable ASCII are never lookalikes;
// a name is never free beside its upper case or its folded case. A full name or a description keeps every
// character but controls, line separators and noncharacters, which become one
// blank between words, and the same text taken again stays as it is.

#include "FuzzSupport.h"

#include "platform/directory/AccountName.h"

#include <QList>
#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <set>
#include <string>

using namespace mirl;
using namespace mirl::directory;

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

QList<UChar32> codePoints(const icu::UnicodeString& s) {
    QList<UChar32> out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        i += U16_LENGTH(c);
        out << c;
    }
    return out;
}

// What no name may hold, by ICU's general categories and properties.
bool refusedInName(UChar32 c) {
    switch (u_charType(c)) {
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return true;
    default:
        break;
    }
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
        u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT))
        return true;
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800 || c == 0xFFFC || c == 0xFFFD ||
           c == 0x1D159;
}

bool joiner(UChar32 c) {
    return c == 0x200C || c == 0x200D;
}

// RFC 5892's CONTEXTJ: a joiner after a virama; ZWNJ in
// (Joining_Type:{L,D})(Joining_Type:T)*\u200C(Joining_Type:T)*(Joining_Type:{R,D}).
// Also ZWJ between a letter and a virama.
bool joinerInContext(const QList<UChar32>& points, qsizetype at) {
    const auto ccc = [&](qsizetype i) { return i >= 0 && i < points.size() ? u_getCombiningClass(points[i]) : 0; };
    const auto type = [&](qsizetype i) { return u_getIntPropertyValue(points[i], UCHAR_JOINING_TYPE); };
    if (ccc(at - 1) == 9) return true;
    if (points[at] == 0x200D) return at > 0 && u_isalpha(points[at - 1]) && u_charType(points[at - 1]) <= U_OTHER_LETTER && ccc(at + 1) == 9;
    qsizetype l = at - 1, r = at + 1;
    while (l >= 0 && type(l) == U_JT_TRANSPARENT) --l;
    while (r < points.size() && type(r) == U_JT_TRANSPARENT) ++r;
    return l >= 0 && r < points.size() && (type(l) == U_JT_LEFT_JOINING || type(l) == U_JT_DUAL_JOINING) &&
           (type(r) == U_JT_RIGHT_JOINING || type(r) == U_JT_DUAL_JOINING);
}

// A small letter named as the small capital of a capital there is.
bool smallCapital(UChar32 c) {
    char name[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
    if (U_FAILURE(status) || n <= 0 || n >= int32_t(sizeof name) || u_charType(c) != U_LOWERCASE_LETTER) return false;
    std::string text(name, size_t(n));
    for (const std::string small : {" LETTER SMALL CAPITAL ", " SMALL CAPITAL LETTER "})
        if (const size_t at = text.find(small); at != std::string::npos) {
            const std::string capital = text.substr(0, at) + " CAPITAL LETTER " + text.substr(at + small.size());
            status = U_ZERO_ERROR;
            u_charFromName(U_UNICODE_CHAR_NAME, capital.c_str(), &status);
            return U_SUCCESS(status);
        }
    return false;
}

bool mark(UChar32 c) {
    const int8_t k = u_charType(c);
    return k == U_NON_SPACING_MARK || k == U_COMBINING_SPACING_MARK || k == U_ENCLOSING_MARK;
}

// A character's scripts, widened as identifiers count them: Han also
// writes Japanese, Korean and Han with Bopomofo; kana Japanese, Hangul
// Korean, Bopomofo Han with Bopomofo. Common and inherited characters go
// with any script (an empty optional).
std::optional<std::set<int>> scriptsOf(UChar32 c) {
    UScriptCode codes[64];
    UErrorCode status = U_ZERO_ERROR;
    const int n = uscript_getScriptExtensions(c, codes, 64, &status);
    std::set<int> s;
    for (int i = 0; i < n; ++i)
        s.insert(codes[i]);
    if (s.count(USCRIPT_COMMON) || s.count(USCRIPT_INHERITED)) return std::nullopt;
    if (s.count(USCRIPT_HAN)) s.insert({USCRIPT_HAN_WITH_BOPOMOFO, USCRIPT_JAPANESE, USCRIPT_KOREAN});
    if (s.count(USCRIPT_HIRAGANA) || s.count(USCRIPT_KATAKANA)) s.insert(USCRIPT_JAPANESE);
    if (s.count(USCRIPT_HANGUL)) s.insert(USCRIPT_KOREAN);
    if (s.count(USCRIPT_BOPOMOFO)) s.insert(USCRIPT_HAN_WITH_BOPOMOFO);
    return s;
}

// The scripts every character of the name shares (all when none has one),
// leaving out the characters of `without`.
std::optional<std::set<int>> sharedScripts(const QList<UChar32>& points, int without) {
    std::optional<std::set<int>> shared;
    for (const UChar32 c : points) {
        const auto s = scriptsOf(c);
        if (!s || s->count(without)) continue;
        if (!shared) {
            shared = s;
            continue;
        }
        std::set<int> both;
        for (const int x : *s)
            if (shared->count(x)) both.insert(x);
        shared = both;
    }
    return shared;
}

// One script, or Latin with Han, kana or Hangul.
bool oneScript(const QList<UChar32>& points) {
    bool ascii = true;
    for (const UChar32 c : points)
        ascii = ascii && c < 0x80;
    if (ascii) return true;
    const auto all = sharedScripts(points, -1);
    if (!all || !all->empty()) return true;
    const auto noLatin = sharedScripts(points, USCRIPT_LATIN);
    return noLatin && (noLatin->count(USCRIPT_HAN_WITH_BOPOMOFO) || noLatin->count(USCRIPT_JAPANESE) ||
                       noLatin->count(USCRIPT_KOREAN));
}

bool oneKindOfDigits(const QList<UChar32>& points) {
    std::set<UChar32> zeros;
    for (const UChar32 c : points)
        if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) zeros.insert(c - UChar32(u_getNumericValue(c)));
    return zeros.size() <= 1;
}

bool markTwiceOverALetter(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString d = icu::Normalizer2::getNFDInstance(status)->normalize(text, status);
    std::set<UChar32> run;
    for (const UChar32 c : codePoints(d)) {
        if (u_charType(c) != U_NON_SPACING_MARK) {
            run.clear();
            continue;
        }
        if (!run.insert(c).second) return true;
    }
    return false;
}

bool nameAllowed(const QString& text) {
    const QList<UChar32> points = codePoints(toIcu(text));
    if (points.isEmpty() || points.size() > kMaxAccountName) return false;
    bool letterOrDigit = false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (refusedInName(points[i]) && !(joiner(points[i]) && joinerInContext(points, i))) return false;
        if (smallCapital(points[i])) return false;
        letterOrDigit = letterOrDigit || u_isalpha(points[i]) || u_charType(points[i]) == U_DECIMAL_DIGIT_NUMBER;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!icu::Normalizer2::getNFKCInstance(status)->isNormalized(toIcu(text), status)) return false;
    return letterOrDigit && !mark(points.first()) && oneScript(points) && oneKindOfDigits(points) &&
           !markTwiceOverALetter(toIcu(text));
}

// What a full name or description does not keep.
bool droppedFromText(UChar32 c) {
    const int8_t k = u_charType(c);
    return u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT) || U_IS_SURROGATE(c) || k == U_CONTROL_CHAR ||
           k == U_LINE_SEPARATOR || k == U_PARAGRAPH_SEPARATOR;
}

bool lookalike(const NameVerdict& v) {
    return v.kind == NameVerdict::Refused && v.why.startsWith(QLatin1String("looks like the account"));
}

// `b` beside an account `a`, and `a` beside an account `b`.
std::pair<NameVerdict, NameVerdict> bothWays(const QString& a, const QString& b) {
    AccountNames hasA, hasB;
    hasA.add(a);
    hasB.add(b);
    return {hasA.judge(b), hasB.judge(a)};
}

void checkPair(const QString& a, const QString& b) {
    if (!isAccountName(a) || !isAccountName(b)) return;
    const auto [bBesideA, aBesideB] = bothWays(a, b);
    fuzz::check(bBesideA.kind == aBesideB.kind, "two names judged alike one way round only");
    if (printableAscii(a) && printableAscii(b))
        fuzz::check(!lookalike(bBesideA), "two names of printable ASCII taken for lookalikes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray raw = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(raw);

    // A name: taken exactly when every rule holds.
    const bool validUtf8 = text.toUtf8() == raw;
    const bool allowed = validUtf8 && nameAllowed(text);
    QString why;
    const QString name = accountNameOf(raw, &why);
    fuzz::check(name.isNull() == !allowed, allowed ? "a name refused that breaks no rule" : "a name taken that breaks a rule");
    fuzz::check(name.isNull() == !why.isEmpty(), "a refusal that does not say why, or a reason for no refusal");
    if (!name.isNull()) fuzz::check(name == text, "a name other than its bytes say");
    if (validUtf8) {
        const QString fault = nameFault(text);
        fuzz::check(fault.isEmpty() == allowed, "a refusal that does not say why, or a reason for no refusal");
        // The character a refusal names is one the name holds.
        static const QRegularExpression held(QStringLiteral("^holds (?:the control character )?<U\\+([0-9A-F]{4,6})>"));
        if (const QRegularExpressionMatch m = held.match(fault); m.hasMatch())
            fuzz::check(codePoints(toIcu(text)).contains(UChar32(m.captured(1).toUInt(nullptr, 16))),
                        "a refusal naming a character the name does not hold");
    }

    // What a box shows of a name: nothing that does not show (but the blank
    // before its spelled-out form, and joiners, which turn nothing around),
    // and its spelled-out form in printable ASCII.
    for (const UChar32 c : codePoints(toIcu(shownName(text))))
        fuzz::check(c == U' ' || joiner(c) || !refusedInName(c), "a box that shows a character that does not show");
    for (const QChar c : spelledOut(text))
        fuzz::check(c.unicode() >= 0x21 && c.unicode() <= 0x7E, "a spelled-out name that is not printable ASCII");

    // Names beside each other, and beside the forms they show as.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) checkPair(text.left(nul), text.mid(nul + 1));
    if (allowed) {
        const icu::UnicodeString u = toIcu(text);
        icu::UnicodeString upper = u, folded = u;
        upper.toUpper(icu::Locale::getRoot());
        folded.foldCase();
        for (const icu::UnicodeString* form : {&upper, &folded}) {
            const QString other = fromIcu(*form);
            if (other == text || !isAccountName(other)) continue;
            AccountNames names;
            names.add(text);
            fuzz::check(names.judge(other).kind != NameVerdict::Free || (printableAscii(text) && printableAscii(other)),
                        "a name free beside its other case");
        }
    }

    // A full name or description.
    const QString plain = plainText(text);
    QString kept, expected;
    for (const UChar32 c : codePoints(toIcu(plain))) {
        fuzz::check(!droppedFromText(c), "a control, line separator or noncharacter kept");
        if (c != U' ') kept += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    }
    for (const UChar32 c : codePoints(toIcu(text)))
        if (!droppedFromText(c) && c != U' ') expected += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    fuzz::check(kept == expected, "a text that changed beyond its controls and blanks");
    fuzz::check(plainText(plain) == plain, "a plain text that changes when taken again");
    return 0;
}
