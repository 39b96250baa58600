#pragma once
// What an upload or an import needs of the window it was dropped on. A drop
// is a run of steps on the window's transfer task; the boxes of its start
// are what the drop returns, those of a later step (and a question mid-way)
// are handed to tell(), and a step that comes after a box runs once the
// window has shown it.

#include "core/Outcome.h"

class QObject;

namespace mirl::ui {
class PeerTask;
}

namespace mirl::sharepoint {

class DropView {
public:
    // The window's task for transfers: one drop at a time.
    virtual ui::PeerTask& dropTask() = 0;
    // The boxes a later step of the drop left: the window settles them.
    virtual void tell(core::Outcome o) = 0;
    // The window a step's wait for another station's change shows under.
    virtual QObject* waitsUnder() = 0;

protected:
    ~DropView() = default;
};

} // namespace mirl::sharepoint
