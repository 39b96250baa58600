#pragma once
// A gate a fake server's operation waits at, so that a test holds a
// transfer in the middle for as long as it likes: the window's worker
// thread waits there until the test opens the gate, or until the action it
// works for is cancelled (the window closed, the log-out). The test waits,
// bounded, until a call has come to the gate before it acts.

#include <condition_variable>
#include <mutex>

namespace mirl::test {

class PeerGate {
public:
    // Later calls wait; open() lets them all through.
    void close();
    void open();
    // On the fake's side: waits while the gate is closed. False when the
    // calling thread's action was cancelled meanwhile. A closed gate met on
    // the window's thread fails the test and returns false at once.
    bool pass();
    // On the test's side: true once a call waits at the gate (before the suite's time is up);
    // false at once after a call on the window's thread (so do the next).
    bool waitForArrival();
    // Calls that were cancelled while they waited.
    int cancelled() const;
    // On the test's side: true once `n` calls were cancelled (before the suite's
    // time is up).
    bool waitForCancelled(int n);

private:
    mutable std::mutex m_;
    std::condition_variable changed_;
    bool closed_ = false;
    int waiting_ = 0;
    int cancelled_ = 0;
    bool onWindowThread_ = false;
};

} // namespace mirl::test
