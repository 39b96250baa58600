#pragma once
// Test seam of the store writers (document insert, chain move and delete,
// folder cascade, a placement's move, a copy's check), of a batch start
// between the judgements of its folder, of an account's save between its
// name's check and its write, of a password's hash and its check (on the
// thread that runs them), and of the page display and the page commands
// between their opening of a stored file and the viewer's reading: each
// calls reach() at its named steps, and a test can stop the
// process, raise a failure or change the file system there. A writer that
// bounds a step by time (an import's batch) reads the seam's clock, which a
// test can drive. Production code installs no hook; nothing but tests
// includes this header besides those.

#include <QtGlobal>

#include <functional>

namespace mirl::core::seam {

using StepHook = std::function<void(const char* step)>;

// Installs `hook` (an empty one removes it).
void setStepHook(StepHook hook);

// Called by the writers at each step.
void reach(const char* step);

// The clock a writer bounds its own steps by (milliseconds, never going
// back): a monotonic one, unless a test installed one it advances itself.
using Clock = std::function<qint64()>;
void setClock(Clock clock);
qint64 clockMs();

} // namespace mirl::core::seam
