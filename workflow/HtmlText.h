#pragma once
// HTML made plain text as a mail program shows a message as text: the text
// of the body (not of the head, scripts or styles), blanks run together
// but in pre, each block (a paragraph, a heading, a list item, a table
// row, ...) on a line of its own, a line break at <br>, table cells parted
// by tabs. Read by libxml2's HTML parser as a stream, so the HTML is never
// held whole and the text comes out as it is made, in time in proportion to
// the HTML's size: HTML whose broken nesting would make the parser's work
// grow faster than that (end tags that close nothing, deep inside) is
// refused once that work passes its budget. Window-free.

#include <QString>

#include <functional>

namespace mirl::workflow {

namespace err {
// HTML refused as too tangled to be made text.
constexpr long HtmlTooTangled = 7; // out of memory: of the work it may take
} // namespace err

// Reads the HTML from `read` (which fills `into` with the next `max` bytes
// of UTF-8, fewer only at the end, 0 after it) and hands its text to
// `take` a piece at a time; false as soon as `take` returns false. Throws
// MirlError err::HtmlTooTangled, or what `read` throws.
bool htmlToText(const std::function<qsizetype(char* into, qsizetype max)>& read,
                const std::function<bool(const QString&)>& take);

} // namespace mirl::workflow
