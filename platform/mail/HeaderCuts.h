#pragma once
// What of a message's header values is kept: a value as long as any display
// or save needs, an address header's addresses up to a count; the rest is
// left out before the parser sees it (a value it keeps costs it some twenty
// times its bytes, an address some four hundred bytes), counted, and a cut
// value ends in " …". Every header block counts, found by GMime's own
// reading of a message (as it is installed): the message's own, each part's
// (by the boundaries of its multiparts) and each forwarded message's, a
// part of a digest whose type is missing or unreadable among them; a field
// name may be followed by blanks before its colon. Bodies are never touched.
//
// GMime reads in blocks of 4 KB, and a line that runs past a block's end
// may be read as two: the piece after it as a boundary, the next header
// line dropped with a line that is none, so the reading follows the blocks
// of the stream GMime is handed (the message with its splices made), as
// long as that stream hands over every block whole.
//
// The same reading tells what GMime will build of every header line, so
// that a budget learns of it before GMime reads it.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>

namespace mirl::mail {

// A header line (its name, its value and the lines it is folded on).
constexpr qsizetype kMaxHeaderValue = 64 << 10;
// The addresses an address header (From, To, Cc, ...) keeps, and its length.
constexpr qsizetype kMaxAddresses = 10000;
constexpr qsizetype kMaxAddressValue = 1 << 20;
// What a cut value ends in.
inline constexpr char kCutMark[] = " \xE2\x80\xA6";

// The memory GMime and the message take for one part, one header line (and
// each byte of its value), one address: measured, rounded up.
constexpr qint64 kPartCost = 2048;
constexpr qint64 kHeaderCost = 640;
constexpr qint64 kHeaderByteCost = 6;
constexpr qint64 kAddressCost = 512;

// A stretch of the message, [from, to), read as `put` instead.
struct Splice {
    qint64 from = 0;
    qint64 to = 0;
    QByteArray put;
};

// What the header lines from `at` on (where the message, as the parser
// reads it with the splices made, is at that point) cost the parser, until
// the next charge's `at`; `headers` of them.
struct Charge {
    qint64 at = 0;
    qint64 cost = 0;
    qint64 headers = 0;
};

struct HeaderCuts {
    QList<Splice> splices;     // in order
    qint64 valuesCut = 0;      // header values cut short
    qint64 addressesLeftOut = 0;
    qint64 toLeftOut = 0;      // of them, in the message's own To
    QList<Charge> charges;     // in order, a few kilobytes of lines apart
    // The attachments its parts' headers give (a part with a file name or
    // whose disposition is "attachment", not inside a forwarded message),
    // when asked for.
    qint64 attachments = 0;
};

// What is kept (the message parser's bounds above; smaller ones show the
// cuts on small messages), and whether attachments are counted.
struct HeaderBounds {
    qsizetype value = kMaxHeaderValue;
    qsizetype addresses = kMaxAddresses;
    qsizetype addressValue = kMaxAddressValue;
    bool countAttachments = false;
};

// The cuts of `message`. `passed`, when given, is told now and then that
// the bytes before an offset will not be read again (so a mapped file can
// let them go). GMime must be initialised.
HeaderCuts findHeaderCuts(QByteArrayView message, const std::function<void(qint64)>& passed = {},
                          const HeaderBounds& bounds = {});

} // namespace mirl::mail
