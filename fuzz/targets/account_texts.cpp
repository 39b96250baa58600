// The texts a directory gives for an account, as the program takes them: a
// name is taken exactly when its bytes are valid UTF-8 of one to
// kMaxAccountName characters none of which is a control, format, separator,
// default-ignorable, filler or noncharacter code point (nor the replacement
// mark), not beginning with a combining mark, and a name refused says why; a
// name's compared form and lookalike key are those of its compared form, and
// its spelled-out form is printable ASCII; a full name or a description
// keeps every character but controls, separators and noncharacters, which
// become one blank between words, and the same text taken again stays as it
// is.

#include "FuzzSupport.h"

#include "platform/directory/AccountName.h"

#include <QList>

#include <unicode/uchar.h>

using namespace mirl;
using namespace mirl::directory;

namespace {

bool noncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// What no name may hold, by the Unicode categories and properties.
bool refusedInName(char32_t c) {
    if (noncharacter(c) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD) return true;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800) return true;
    const QChar::Category k = QChar::category(c);
    return k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Separator_Space ||
           k == QChar::Separator_Line || k == QChar::Separator_Paragraph;
}

bool combiningMark(char32_t c) {
    const QChar::Category k = QChar::category(c);
    return k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining || k == QChar::Mark_Enclosing;
}

// What a full name or description does not keep.
bool droppedFromText(char32_t c) {
    const QChar::Category k = QChar::category(c);
    return noncharacter(c) || (c >= 0xD800 && c <= 0xDFFF) || k == QChar::Other_Control ||
           k == QChar::Separator_Line || k == QChar::Separator_Paragraph;
}

QList<char32_t> codePoints(const QString& s) {
    QList<char32_t> out;
    for (const uint c : s.toUcs4())
        out << char32_t(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray raw = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(raw);

    // A name: taken exactly when every rule holds.
    const bool validUtf8 = text.toUtf8() == raw;
    const QList<char32_t> points = codePoints(text);
    bool allowed = validUtf8 && !points.isEmpty() && points.size() <= kMaxAccountName;
    for (const char32_t c : points)
        allowed = allowed && !refusedInName(c);
    allowed = allowed && !combiningMark(points.first());
    const QString name = accountNameOf(raw);
    fuzz::check(name.isNull() == !allowed, allowed ? "a name refused that breaks no rule" : "a name taken that breaks a rule");
    if (!name.isNull()) {
        fuzz::check(name == text, "a name other than its bytes say");
        fuzz::check(isAccountName(name), "a name taken from bytes that is no name");
    }
    if (validUtf8)
        fuzz::check(nameFault(text).isEmpty() == allowed,
                    "a refusal that does not say why, or a reason for no refusal");

    // Comparing names: what two names share, a name shares with its own
    // compared form; what is shown of a name is printable ASCII.
    const QString compared = comparedForm(text);
    fuzz::check(lookalikeKey(compared) == lookalikeKey(text),
                "a lookalike key that its compared form does not share");
    for (const QChar c : spelledOut(text))
        fuzz::check(c.unicode() >= 0x21 && c.unicode() <= 0x7E,
                    "a spelled-out name that is not printable ASCII");

    // A full name or description.
    const QString plain = plainText(text);
    QString kept, expected;
    for (const char32_t c : codePoints(plain)) {
        fuzz::check(!droppedFromText(c), "a control, line separator or noncharacter kept");
        if (c != U' ') kept += QString::fromUcs4(&c, 1);
    }
    for (const char32_t c : points)
        if (!droppedFromText(c) && c != U' ') expected += QString::fromUcs4(&c, 1);
    fuzz::check(kept == expected, "a text that changed beyond its controls and blanks");
    fuzz::check(plainText(plain) == plain, "a plain text that changes when taken again");
    return 0;
}
