#pragma once
// The helper's half of HelperProcess.h, in the helper programs themselves:
// the bounds the program gave it, kept by the helper whatever the program
// does, and the frames it writes and reads.
//
//   int main(...) {
//       helperside::begin(kOwnBoundMs);
//       ... helperside::put(helperwire::frame(kWire, 'x', ...)); helperside::rearm(ms); ...
//   }

#include "platform/base/HelperWire.h"

#include <optional>

namespace mirl::helperside {

class WatchClock;

// Bounds it as the program asked (HelperContract.h's environment): its
// address space may grow by the given bytes above where it stands now, no
// core file is written, and it ends itself (helperexit::OutOfTime) once its
// time passes without rearm(), in wall-clock time (a call blocked on a
// socket counts) and in processor time. `defaultTimeMs` when the program
// gave no time. A bound that cannot be set ends it (helperexit::CannotBound).
void begin(qint64 defaultTimeMs);

// Tests: the clock its own time counts on, set before begin() by a build
// of a helper made for a test; the steady clock when none. Nothing a helper
// is given (its arguments, its environment) sets it.
void setClock(WatchClock& clock);

// Its time starts again: `ms` from now, or as long as begin() set.
void rearm(qint64 ms);
void rearm();

// From now on an address space of `bytes` above where it stood at begin(),
// within what the program allowed; false when that cannot be set.
bool boundMemory(qint64 bytes);

// Writes a frame whole on standard output; false once the program no longer
// reads it.
bool put(const QByteArray& frame);

// The next frame the program wrote on standard input; none at its end.
// Throws helperwire::WireError for one that cannot be read.
std::optional<helperwire::Frame> take(helperwire::FrameReader& reader);

} // namespace mirl::helperside
