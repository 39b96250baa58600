// HTML from a message made plain text as the saves make it. Two readings of
// it are compared: the pre-reader's, which leaves out what never shows past
// bounds the input's second byte chooses (small, so that every comment,
// script, attribute and tag of a few bytes is cut), and the parser's, which
// then reads what is left: the text must be what it is with nothing left
// out (or be refused alike). It also reads the same in pieces whose size the
// first byte chooses, holds no NUL, and makes no more text than the HTML has
// bytes (and a few).

#include "FuzzSupport.h"

#include "workflow/HtmlText.h"

#include <cstring>

using namespace mirl;

namespace {

// The text of `html` read `piece` bytes at a time (all asked for at 0),
// keeping `bounds`, or the refusal's number.
std::pair<QString, long> textOf(const QByteArray& html, qsizetype piece, const workflow::HtmlKeep& bounds) {
    QString out;
    long refused = 0;
    qsizetype at = 0;
    fuzz::refusedCleanly([&] {
        try {
            workflow::htmlToText(
                [&](char* into, qsizetype max) {
                    const qsizetype n = std::min({max, piece > 0 ? piece : max, html.size() - at});
                    std::memcpy(into, html.constData() + at, size_t(n));
                    at += n;
                    return n;
                },
                [&](const QString& s) {
                    out += s;
                    return true;
                },
                bounds);
        } catch (const MirlError& e) {
            refused = e.number();
            throw;
        }
    });
    return {out, refused};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    if (size < 2) return 0;
    const QByteArray html = fuzz::bytes(data + 2, size - 2);
    const workflow::HtmlKeep small{16 + data[1] % 48, 1 + data[1] / 48 % 4};
    const auto whole = textOf(html, 0, {});
    const auto cut = textOf(html, 0, small);
    const auto pieced = textOf(html, 1 + data[0] % 32, small);
    fuzz::check(whole == cut, "HTML read with what never shows left out makes another text");
    fuzz::check(cut == pieced, "HTML read in pieces makes another text");
    fuzz::check(!whole.first.contains(QChar(0)), "a NUL in the text");
    fuzz::check(whole.first.size() <= html.size() + 8, "more text than the HTML has bytes");
    return 0;
}
