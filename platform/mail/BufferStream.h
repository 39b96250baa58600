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

// A new stream reading `data` (shared, not copied); g_object_unref it.
GMimeStream* bufferStreamFor(const QByteArray& data);
// A new empty stream for writing, its array reserved for `expected` bytes.
GMimeStream* bufferSink(qsizetype expected = 0);
// The bytes of a stream made by either function.
QByteArray bufferOf(GMimeStream* stream);
// Where a stream (a window onto `data` made by bufferStreamFor or one of its
// substreams) lies in `data`; false for any other stream.
bool windowOf(GMimeStream* stream, const QByteArray& data, qsizetype* start, qsizetype* length);

} // namespace mirl::mail
