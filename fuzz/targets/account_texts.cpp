// The texts a directory gives for an account, as the program takes them: a
// name is taken exactly when its bytes are valid UTF-8 of one to
// kMaxAccountName characters none of which is a control, format, separator
// or noncharacter code point (nor the replacement mark); a full name or a
// description keeps every character but those, which become one blank
// between words, and the same text taken again stays as it is.

#include "FuzzSupport.h"

#include "platform/directory/AccountName.h"

#include <QList>

using namespace mirl;
using namespace mirl::directory;

namespace {

bool noncharacter(char32_t c) {
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// What no name may hold, by the Unicode categories.
bool refusedInName(char32_t c) {
    if (noncharacter(c) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFD) return true;
    const QChar::Category k = QChar::category(c);
    return k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Separator_Space ||
           k == QChar::Separator_Line || k == QChar::Separator_Paragraph;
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
    const QString name = accountNameOf(raw);
    fuzz::check(name.isNull() == !allowed, allowed ? "a name refused that breaks no rule" : "a name taken that breaks a rule");
    if (!name.isNull()) {
        fuzz::check(name == text, "a name other than its bytes say");
        fuzz::check(isAccountName(name), "a name taken from bytes that is no name");
    }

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
