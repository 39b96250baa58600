// HTML from a message made plain text as the saves make it, read in pieces
// whose size the input's first byte chooses: it reads the same as when
// read whole (or is refused alike), holds no NUL, and makes no more text
// than the HTML has bytes (and a few).

#include "FuzzSupport.h"

#include "workflow/HtmlText.h"

#include <cstring>

using namespace mirl;

namespace {

// The text of `html` read `piece` bytes at a time (all asked for at 0), or
// the refusal's number.
std::pair<QString, long> textOf(const QByteArray& html, qsizetype piece) {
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
                });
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
    if (size == 0) return 0;
    const QByteArray html = fuzz::bytes(data + 1, size - 1);
    const auto whole = textOf(html, 0);
    const auto pieced = textOf(html, 1 + data[0] % 32);
    fuzz::check(whole == pieced, "HTML read in pieces makes another text");
    fuzz::check(!whole.first.contains(QChar(0)), "a NUL in the text");
    fuzz::check(whole.first.size() <= html.size() + 8, "more text than the HTML has bytes");
    return 0;
}
