#include "tests/support/PeerGate.h"

#include "platform/base/PeerAction.h"

#include <chrono>

namespace mirl::test {

void PeerGate::close() {
    const std::lock_guard l(m_);
    closed_ = true;
}

void PeerGate::open() {
    const std::lock_guard l(m_);
    closed_ = false;
    changed_.notify_all();
}

bool PeerGate::pass() {
    std::unique_lock l(m_);
    ++waiting_;
    changed_.notify_all();
    while (closed_) {
        // A real client looks at its action between reads: so does the gate.
        if (PeerAction::currentCancelled()) {
            --waiting_;
            ++cancelled_;
            changed_.notify_all();
            return false;
        }
        changed_.wait_for(l, std::chrono::milliseconds(20));
    }
    --waiting_;
    return !PeerAction::currentCancelled();
}

bool PeerGate::waitForArrival() {
    std::unique_lock l(m_);
    return changed_.wait_for(l, std::chrono::seconds(30), [this] { return waiting_ > 0; });
}

bool PeerGate::waitForCancelled(int n) {
    std::unique_lock l(m_);
    return changed_.wait_for(l, std::chrono::seconds(30), [this, n] { return cancelled_ >= n; });
}

int PeerGate::cancelled() const {
    const std::lock_guard l(m_);
    return cancelled_;
}

} // namespace mirl::test
