/*
 * Lower-cases text one code point to one, for QString and for raw UTF-8, and compares UTF-8
 * strings by their lowered code points without building copies. Invalid UTF-8 is carried byte by
 * byte as values above every code point, so folding leaves those bytes as they were and comparing
 * sorts them after every character.
 */
#include "platform/db/CaseFold.h"

#include <QChar>

namespace mirl::db {

char32_t foldCase(char32_t c) {
    // ASCII skips the Unicode tables; other points take QChar's single-code-point lowercase
    // mapping.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return QChar::toLower(c);
}

QString foldCase(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is joined, so that characters above U+FFFF fold too.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t folded = foldCase(QChar::surrogateToUcs4(c, text.at(i + 1)));
            out.append(QChar::fromUcs4(folded));
            ++i;
        } else if (c.isSurrogate()) {
            out.append(c);
        } else {
            out.append(QChar(char16_t(foldCase(char32_t(c.unicode())))));
        }
    }
    return out;
}

namespace {

// A byte that starts no valid UTF-8 sequence stands for itself, above every
// code point, so that such text still compares and folds the same way each time.
constexpr char32_t kRawByte = 0x110000;

// The next character of UTF-8 text; moves `p` past it.
char32_t nextChar(const unsigned char*& p, const unsigned char* end) {
    const unsigned char b = *p++;
    if (b < 0x80) return b;
    int more = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        c = b & 0x07;
    } else {
        // A continuation byte, or a byte of 0xF8 and above, cannot start a sequence.
        return kRawByte + b;
    }
    if (end - p < more) return kRawByte + b;
    for (int i = 0; i < more; ++i)
        if ((p[i] & 0xC0) != 0x80) return kRawByte + b;
    for (int i = 0; i < more; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, points past U+10FFFF and encoded surrogates; e.g. C0 80 decodes to
    // 0, under 0x80, so C0 becomes a raw byte and 80 is read next on its own.
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kRawByte + b;
    // Only a good sequence moves past its continuation bytes; a rejected lead byte consumes itself
    // alone.
    p += more;
    return c;
}

void append(std::string& out, char32_t c) {
    if (c >= kRawByte) {
        // Raw bytes go back out unchanged.
        out += char(c - kRawByte);
    } else if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char32_t foldedChar(const unsigned char*& p, const unsigned char* end) {
    const char32_t c = nextChar(p, end);
    return c >= kRawByte ? c : foldCase(c);
}

} // namespace

std::string foldUtf8(const char* text, size_t size) {
    auto p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    std::string out;
    // Only a hint: folding can change byte length, e.g. U+212A (three bytes) lowers to "k" (one
    // byte).
    out.reserve(size);
    while (p < end)
        append(out, foldedChar(p, end));
    return out;
}

int compareFoldedUtf8(const char* a, size_t sizeA, const char* b, size_t sizeB) {
    auto p1 = reinterpret_cast<const unsigned char*>(a);
    auto p2 = reinterpret_cast<const unsigned char*>(b);
    const unsigned char* e1 = p1 + sizeA;
    const unsigned char* e2 = p2 + sizeB;
    while (p1 < e1 && p2 < e2) {
        const char32_t c1 = foldedChar(p1, e1);
        const char32_t c2 = foldedChar(p2, e2);
        // Code-point order; e.g. "Abc" against "abd" gives -1 at c < d.
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
    // When one string runs out first, the shorter sorts first.
    return (p1 < e1) ? 1 : (p2 < e2 ? -1 : 0);
}

} // namespace mirl::db
