// HTML from a message, cut into pieces to be laid out one at a time (a
// small piece size here, so that short inputs are cut): the pieces follow
// each other to the end, none is empty or longer than eight pieces and a
// character, and none starts inside a character of valid UTF-8.

#include "FuzzSupport.h"

#include "workflow/HtmlPieces.h"

using namespace mirl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray html = fuzz::bytes(data, size);
    constexpr qsizetype piece = 16;
    workflow::HtmlPieces pieces(html, piece);
    qsizetype at = 0;
    do {
        const qsizetype end = pieces.next(at);
        fuzz::check(end <= html.size(), "a piece past the end");
        fuzz::check(end > at || html.isEmpty(), "an empty piece");
        fuzz::check(end - at <= 8 * piece + 3, "a piece too long");
        // Inside a character only where more continuation bytes run than a character has.
        const auto continuation = [&](qsizetype i) { return (uchar(html[i]) & 0xC0) == 0x80; };
        fuzz::check(
            end == html.size() || !continuation(end) ||
                (end - at >= 3 && continuation(end - 1) && continuation(end - 2) && continuation(end - 3)),
            "a piece that starts inside a character");
        at = end;
    } while (at < html.size());
    return 0;
}
