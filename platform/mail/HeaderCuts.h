#pragma once
// What of a message's header values is kept: a value as long as any display
// or save needs, an address header's addresses up to a count; the rest is
// left out before the parser sees it (a value it keeps costs it some twenty
// times its bytes, an address some four hundred bytes), counted, and a cut
// value ends in " …". Every header block counts: the message's own, each
// part's and each message's inside it, found as the parser finds them (the
// parts of a multipart by their boundaries, a message part's own headers).
// Bodies are never touched.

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

// A stretch of the message, [from, to), read as `put` instead.
struct Splice {
    qint64 from = 0;
    qint64 to = 0;
    QByteArray put;
};

struct HeaderCuts {
    QList<Splice> splices;     // in order
    qint64 valuesCut = 0;      // header values cut short
    qint64 addressesLeftOut = 0;
    qint64 toLeftOut = 0;      // of them, in the message's own To
};

// What is kept (the message parser's bounds above; smaller ones show the
// cuts on small messages).
struct HeaderBounds {
    qsizetype value = kMaxHeaderValue;
    qsizetype addresses = kMaxAddresses;
    qsizetype addressValue = kMaxAddressValue;
};

// The cuts of `message`. `passed`, when given, is told now and then that
// the bytes before an offset will not be read again (so a mapped file can
// let them go). GMime must be initialised.
HeaderCuts findHeaderCuts(QByteArrayView message, const std::function<void(qint64)>& passed = {},
                          const HeaderBounds& bounds = {});

} // namespace mirl::mail
