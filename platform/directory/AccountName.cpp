#include "platform/directory/AccountName.h"

#include <QList>
#include <QStringDecoder>
#include <QStringView>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <memory>

namespace mirl::directory {

namespace {

QString codeOf(char32_t c) {
    return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Characters that show as nothing though no property says so: the Hangul
// fillers (default-ignorable in the Unicode data, named here as well in
// case an older table is loaded) and the blank Braille pattern.
bool filler(char32_t c) {
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800;
}

// Why a character may not stand in a name; empty when it may.
QString faultOf(char32_t c) {
    if (QChar::isNonCharacter(c) || QChar::isSurrogate(c) || c == QChar::ReplacementCharacter)
        return QStringLiteral("holds %1, which is no character").arg(codeOf(c));
    const QChar::Category k = QChar::category(c);
    if (k == QChar::Other_Control) return QStringLiteral("holds the control character %1").arg(codeOf(c));
    if (k == QChar::Separator_Space || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
        return QStringLiteral("holds %1, a blank or line break").arg(codeOf(c));
    if (k == QChar::Other_Format || filler(c) ||
        u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return QStringLiteral("holds %1, a character that does not show").arg(codeOf(c));
    return {};
}

bool isMark(char32_t c) {
    const QChar::Category k = QChar::category(c);
    return k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining || k == QChar::Mark_Enclosing;
}

// The accents of the common diacritic blocks, which Latin, Greek and
// Cyrillic letters take.
bool commonAccent(UChar32 c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString withoutAccents(const icu::UnicodeString& decomposed) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (!commonAccent(c)) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

struct SpoofDeleter {
    void operator()(USpoofChecker* s) const { uspoof_close(s); }
};

// One checker for the program; ICU lets threads share it for skeletons.
const USpoofChecker* spoofChecker() {
    static const std::unique_ptr<USpoofChecker, SpoofDeleter> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* s = uspoof_open(&status);
        if (U_FAILURE(status)) {
            if (s) uspoof_close(s);
            s = nullptr;
        }
        return std::unique_ptr<USpoofChecker, SpoofDeleter>(s);
    }();
    return checker.get();
}

} // namespace

QString nameFault(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("is empty");
    // A character takes one or two UTF-16 units.
    if (name.size() > 2 * qsizetype(kMaxAccountName))
        return QStringLiteral("is longer than %1 characters").arg(kMaxAccountName);
    const QList<uint> points = QStringView(name).toUcs4();
    if (points.size() > kMaxAccountName)
        return QStringLiteral("is longer than %1 characters").arg(kMaxAccountName);
    if (isMark(points.first()))
        return QStringLiteral("begins with the combining mark %1").arg(codeOf(points.first()));
    for (const uint c : points) {
        const QString fault = faultOf(char32_t(c));
        if (!fault.isEmpty()) return fault;
    }
    return {};
}

bool isAccountName(const QString& name) {
    return nameFault(name).isEmpty();
}

QString accountNameOf(const QByteArray& raw) {
    // Longer bytes hold more characters than a name may have.
    if (raw.size() > qsizetype(kMaxAccountName) * 4) return QString();
    // A byte-order mark at the start is part of the name, and refuses it: a
    // decoder that drops it would list "\uFEFFadmin" as "admin".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = utf8.decode(raw);
    if (utf8.hasError() || !isAccountName(name)) return QString();
    return name;
}

QString comparedForm(const QString& name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return name.toCaseFolded();
    const icu::UnicodeString in = toIcu(name);
    icu::UnicodeString mapped;
    for (int32_t i = 0; i < in.length();) {
        const UChar32 c = in.char32At(i);
        i += U16_LENGTH(c);
        const int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString narrow;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkc->getRawDecomposition(c, narrow))
            mapped.append(narrow);
        else
            mapped.append(c);
    }
    mapped.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString out = nfc->normalize(mapped, status);
    return U_FAILURE(status) ? fromIcu(mapped) : fromIcu(out);
}

QString lookalikeKey(const QString& name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const USpoofChecker* checker = spoofChecker();
    const QString compared = comparedForm(name);
    if (U_FAILURE(status) || !checker) return compared;
    const icu::UnicodeString bare = withoutAccents(nfd->normalize(toIcu(compared), status));
    icu::UnicodeString skeleton;
    uspoof_getSkeletonUnicodeString(checker, 0, bare, skeleton, &status);
    if (U_FAILURE(status)) return fromIcu(bare);
    // The skeleton may map a letter to one with an accent: that goes too.
    return fromIcu(withoutAccents(skeleton));
}

QString spelledOut(const QString& name) {
    QString out;
    for (const uint c : QStringView(name).toUcs4()) {
        if (c >= 0x21 && c <= 0x7E)
            out += QChar(char16_t(c));
        else
            out += QLatin1Char('<') + codeOf(char32_t(c)) + QLatin1Char('>');
    }
    return out;
}

QString plainText(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool blank = false; // a blank is owed before the next character kept
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        char32_t code = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        if (QChar::isNonCharacter(code) || QChar::isSurrogate(code)) {
            i += units - 1;
            continue;
        }
        const QChar::Category k = QChar::category(code);
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph) {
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
