#pragma once
// GMime streams of the mail layer. A message stream reads a message from an
// array or a file as the parser sees it: with the stretches that HeaderCuts
// leaves out skipped and the short texts it puts in their place read
// instead. Its parts are windows onto the same source (no copy), so a
// message read from a server goes to GMime as the one buffer it arrived in.
// A sink collects what is written into an array.
// Private to the mail layer (GMime's headers stay here).

#include "platform/mail/HeaderCuts.h"

#include <QByteArray>
#include <QList>

// GLib names a member "signals", which Qt defines as a keyword.
#undef signals
#include <gmime/gmime.h>

namespace mirl::mail {

// What one parse may still build, in bytes of the memory its objects take:
// GMime makes an object of a kilobyte or more for every part, header line
// and address, however few bytes it spans, so that memory is counted, not
// only the message's bytes. A message stream handed a budget takes what
// each header line costs (HeaderCuts' charges) before it hands GMime the
// line's first byte, and each part it is asked to make, and reads as ended
// once the budget is spent, so the parse stops there: after a blank line,
// so that a header cut short ends there and the headers read so far make a
// message.
struct PartBudget {
    qint64 left = 0;
    bool spent = false;
    int closing = 0; // of the blank line, the bytes read
    qint64 parts = 0;   // made so far
    qint64 headers = 0; // header lines read so far
    QList<Charge> charges;
    qsizetype charged = 0; // of them
    void take(qint64 cost) {
        left -= cost;
        if (left < 0) spent = true;
    }
    // Takes the charges of the lines that start before `to`, until one
    // spends the budget; where the bytes may be read up to (that line's
    // start, or `to`).
    qint64 payUpTo(qint64 to) {
        while (charged < charges.size() && charges[charged].at < to && !spent) {
            const Charge& c = charges[charged++];
            take(c.cost);
            headers += c.headers;
            if (spent) return c.at;
        }
        return to;
    }
};

// A new stream reading `data` (shared, not copied) with `splices` (in
// order, not overlapping) made; g_object_unref it.
GMimeStream* bufferStreamFor(const QByteArray& data, PartBudget* budget = nullptr, QList<Splice> splices = {});
// The same reading the file `fd` of `size` bytes, which it closes when done.
GMimeStream* fileStreamFor(int fd, qint64 size, PartBudget* budget, QList<Splice> splices);
// A new empty stream for writing, its array reserved for `expected` bytes.
GMimeStream* bufferSink(qsizetype expected = 0);
// The bytes written into a sink made by bufferSink.
QByteArray bufferOf(GMimeStream* sink);
// Where a stream (a window onto `data` made by bufferStreamFor or one of its
// substreams) lies in `data`; false for any other stream, and for a window
// that a splice cuts through.
bool windowOf(GMimeStream* stream, const QByteArray& data, qsizetype* start, qsizetype* length);

} // namespace mirl::mail
