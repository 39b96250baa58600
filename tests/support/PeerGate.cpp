#include "tests/support/PeerGate.h"

#include "platform/base/PeerAction.h"
#include "tests/support/SuiteTime.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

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
    // On the window's thread a closed gate would hold the window, and the
    // test that drives it, for good: said at once instead.
    const QCoreApplication* app = QCoreApplication::instance();
    if (closed_ && app && QThread::currentThread() == app->thread()) {
        ADD_FAILURE() << "a peer task ran on the window's thread: the window would freeze while the server works";
        onWindowThread_ = true;
        changed_.notify_all();
        return false;
    }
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
    return changed_.wait_for(l, std::chrono::milliseconds(msLeft()), [this] {
        return waiting_ > 0 || onWindowThread_;
    }) && !onWindowThread_;
}

bool PeerGate::waitForCancelled(int n) {
    std::unique_lock l(m_);
    return changed_.wait_for(l, std::chrono::milliseconds(msLeft()), [this, n] {
        return cancelled_ >= n || onWindowThread_;
    }) && !onWindowThread_;
}

int PeerGate::cancelled() const {
    const std::lock_guard l(m_);
    return cancelled_;
}

} // namespace mirl::test
