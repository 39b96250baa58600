#pragma once
// A GMime stream over a QByteArray: reading shares the array's bytes (the
// parser's parts are windows onto them, no copy), writing appends to it. So
// a message read from a server goes to GMime as the one buffer it arrived
// in, and a decoded attachment lands in the array the program keeps.
// Private to the mail layer (GMime's headers stay here).

#include <QByteArray>

// GLib names a member "signals", which Qt defines as a keyword.
#undef signals
#include <gmime/gmime.h>

namespace mirl::mail {

// What one parse may build: GMime makes an object of a kilobyte or more for
// every part and every header line, however few bytes it spans, so their
// count is bounded, not only the bytes. A stream handed a budget counts the
// parts made from it (the header lines are counted by the parser's header
// callback) and reads as ended once the budget is spent, so the parse stops
// there.
struct PartBudget {
    qint64 left = 0;
    bool spent = false;
    void take() {
        if (--left < 0) spent = true;
    }
};

// A new stream reading `data` (shared, not copied); g_object_unref it.
GMimeStream* bufferStreamFor(const QByteArray& data, PartBudget* budget = nullptr);
// A stream reading the file `fd` (closed with the stream), under `budget`.
GMimeStream* countedFileStream(int fd, PartBudget* budget);
// A new empty stream for writing, its array reserved for `expected` bytes.
GMimeStream* bufferSink(qsizetype expected = 0);
// The bytes of a stream made by either function.
QByteArray bufferOf(GMimeStream* stream);
// Where a stream (a window onto `data` made by bufferStreamFor or one of its
// substreams) lies in `data`; false for any other stream.
bool windowOf(GMimeStream* stream, const QByteArray& data, qsizetype* start, qsizetype* length);

} // namespace mirl::mail
