#include "platform/db/CaseFold.h"

#include <QChar>

#include <sqlite3.h>

#include <string>

namespace mirl::db {

char32_t foldCase(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return QChar::toLower(c);
}

QString foldCase(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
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
        return kRawByte + b;
    }
    if (end - p < more) return kRawByte + b;
    for (int i = 0; i < more; ++i)
        if ((p[i] & 0xC0) != 0x80) return kRawByte + b;
    for (int i = 0; i < more; ++i)
        c = (c << 6) | (p[i] & 0x3F);
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kRawByte + b;
    p += more;
    return c;
}

void append(std::string& out, char32_t c) {
    if (c >= kRawByte) {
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

void lowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const unsigned char* end = text + n;
    bool same = true;
    for (const unsigned char* p = text; p < end && same; ++p)
        same = *p < 0x80 && !(*p >= 'A' && *p <= 'Z');
    if (same) {
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(text), n, SQLITE_TRANSIENT);
        return;
    }
    std::string out;
    out.reserve(size_t(n));
    for (const unsigned char* p = text; p < end;)
        append(out, foldedChar(p, end));
    sqlite3_result_text(ctx, out.data(), int(out.size()), SQLITE_TRANSIENT);
}

int compareFolded(void*, int n1, const void* a, int n2, const void* b) {
    auto p1 = static_cast<const unsigned char*>(a);
    auto p2 = static_cast<const unsigned char*>(b);
    const unsigned char* e1 = p1 + n1;
    const unsigned char* e2 = p2 + n2;
    while (p1 < e1 && p2 < e2) {
        const char32_t c1 = foldedChar(p1, e1);
        const char32_t c2 = foldedChar(p2, e2);
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
    return (p1 < e1) ? 1 : (p2 < e2 ? -1 : 0);
}

} // namespace

namespace detail {

bool registerCaseFolding(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, kFoldFunction, 1, flags, nullptr, lowerFunction, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
           sqlite3_create_collation_v2(db, kFoldCollation, SQLITE_UTF8, nullptr, compareFolded, nullptr) ==
               SQLITE_OK;
}

} // namespace detail

} // namespace mirl::db
