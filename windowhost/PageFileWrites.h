#pragma once
// A page-file command of core (an import, the scan, a page insertion) whose
// writes of the document's file row and Bates number wait in sight for
// another station's change (core::pageFilesLock).

#include "core/Outcome.h"

#include <QString>

#include <functional>

class QObject;

namespace mirl::core {
class Session;
} // namespace mirl::core

namespace mirl::windowhost {

// Settles `o` with its reads and writes after the user's choice under the
// lock, the window `owner` showing the wait. A wait left (Cancel) writes
// nothing and leaves the viewer as it was; the bound passing does the same
// after the busy sentence in a "<tag>: " box. `ended` follows the last box
// of a command that was not left so (nor its `owner` closed).
void settlePageFiles(core::Session& s, QObject* owner, core::Outcome o, const QString& tag,
                     std::function<void()> ended = {});

} // namespace mirl::windowhost
