#pragma once
// HTML made plain text as a mail program shows a message as text: the text
// of the body (not of the head, scripts or styles), blanks run together
// but in pre, each block (a paragraph, a heading, a list item, a table
// row, ...) on a line of its own, a line break at <br>, table cells parted
// by tabs. Read by libxml2's HTML parser as a stream, the text coming out
// as it is made. What never shows as text (a comment, a processing
// instruction, a document type, a script or a style, an attribute value,
// a tag's attributes past the first few, the rest of an end tag) is cut
// to a bound before the parser reads it, by a reader that reads the HTML
// as the parser does, so that memory stays in proportion to the HTML
// whatever its shape. The parser's work is counted as it goes, and HTML
// whose broken nesting would make it grow faster than the HTML (end tags
// looking past many open elements, elements nested past a bound) is
// refused, saying what was too much. Window-free.

#include <QString>

#include <functional>

namespace mirl::workflow {

namespace err {
// HTML refused as too tangled to be made text.
constexpr long HtmlTooTangled = 7; // out of memory: of the work it may take
} // namespace err

// Elements open at once past which HTML is refused (the parser keeps a
// pointer for each).
constexpr int kMaxHtmlDepth = 1000000;

// How much of what never shows as text is kept: `keep` bytes of each such
// part (and of a tag's attributes together), `attributes` attributes of a
// tag. Small bounds serve tests: the text is the same whatever they are.
struct HtmlKeep {
    qsizetype keep = 64 << 10;
    int attributes = 64;
};

// Reads the HTML from `read` (which fills `into` with the next `max` bytes
// of UTF-8, fewer only at the end, 0 after it) and hands its text to
// `take` a piece at a time; false as soon as `take` returns false. Throws
// MirlError err::HtmlTooTangled, or what `read` throws.
bool htmlToText(const std::function<qsizetype(char* into, qsizetype max)>& read,
                const std::function<bool(const QString&)>& take, const HtmlKeep& bounds = {});

} // namespace mirl::workflow
