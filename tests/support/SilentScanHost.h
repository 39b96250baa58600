#pragma once
// A scanner host for SANE's network backend that takes the connection and
// the backend's first request and never answers, as a host whose scanner
// daemon hangs: a listing waits on it for as long as the client stays.
// Made, it is the one backend SANE's configuration lists (the test's own
// SANE_CONFIG_DIR, with a net.conf naming it).

#include "platform/scanner/SourceSearch.h"
#include "tests/support/FakePeer.h"

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace mirl::test {

class SilentScanHost {
public:
    SilentScanHost();
    ~SilentScanHost();
    SilentScanHost(const SilentScanHost&) = delete;
    SilentScanHost& operator=(const SilentScanHost&) = delete;

    // The backend's request has come: it now waits for the answer.
    bool asked() const { return asked_; }
    int connections() const { return server_.connections(); }
    // True once the client has hung up (before the suite's time is up).
    bool waitForHangUp();

private:
    void serve(Peer& peer);
    std::atomic<bool> asked_{false};
    std::mutex m_;
    std::condition_variable changed_;
    bool hungUp_ = false;
    FakeServer server_;
};

// While it lives, a search for scanners that `host` holds ends at once
// with its box, on a clock of the test's own, so that a test which must see
// no search fails at once instead of waiting out the search's bound.
class SearchEnder {
public:
    explicit SearchEnder(const SilentScanHost& host)
        : previous_(scanner::SourceSearch::setClock([this] { return clockMs_; })) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &host] {
            if (host.asked()) clockMs_ += scanner::SourceSearch::kAnswerBoundMs;
        });
        timer_.start(1);
    }
    ~SearchEnder() { scanner::SourceSearch::setClock(previous_); }
    SearchEnder(const SearchEnder&) = delete;
    SearchEnder& operator=(const SearchEnder&) = delete;

private:
    qint64 clockMs_ = 0;
    scanner::SourceSearch::Clock previous_;
    QTimer timer_;
};

} // namespace mirl::test
