/*
 * Runs a fake server on SANE's network port that reads a request and never replies. It points SANE
 * at that server by listing only the net backend and writing the server's host into net.conf.
 * serve sets asked_ when a request arrives. When waiting on the peer stops succeeding, serve sets
 * hungUp_ under the mutex and wakes waitForHangUp.
 */
#include "tests/support/SilentScanHost.h"

#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace mirl::test {

namespace {
// The port SANE's network backend asks on every host (saned's).
constexpr quint16 kSilentSanePort = 6566;
} // namespace

SilentScanHost::SilentScanHost() : server_([this](Peer& peer) { serve(peer); }, kSilentSanePort) {
    EXPECT_FALSE(server_.host().isEmpty()) << "no loopback address was free on port " << kSilentSanePort;
    useSaneBackends("net\n");
    QFile conf(qEnvironmentVariable("SANE_CONFIG_DIR") + QStringLiteral("/net.conf"));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(server_.host() + '\n');
}

SilentScanHost::~SilentScanHost() {
    useSaneBackends("");
}

void SilentScanHost::serve(Peer& peer) {
    if (!peer.readSome(kAnHourMs).isEmpty()) asked_ = true;
    while (peer.wait(kAnHourMs)) {
    }
    const std::lock_guard<std::mutex> lock(m_);
    hungUp_ = true;
    changed_.notify_all();
}

bool SilentScanHost::waitForHangUp() {
    std::unique_lock<std::mutex> lock(m_);
    // Returns false if the suite's waiting time runs out first.
    return changed_.wait_for(lock, std::chrono::milliseconds(msLeft()), [this] { return hungUp_; });
}

} // namespace mirl::test
