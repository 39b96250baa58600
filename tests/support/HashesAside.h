#pragma once
// Counts, while it lives, the passwords hashed or checked (core::hashPassword,
// core::verifyPassword) and those of them on the window thread: that work
// takes seconds on a busy machine, and the windows would not answer
// meanwhile. It holds the writers' step hook (core/StepSeam.h).
//
//   HashesAside hashes;
//   user::click(save);
//   ...
//   EXPECT_GT(hashes.all(), 0);
//   EXPECT_EQ(hashes.onWindowThread(), 0);

#include "core/StepSeam.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstring>

namespace mirl::test {

class HashesAside {
public:
    HashesAside() {
        core::seam::setStepHook([this](const char* step) {
            if (std::strcmp(step, "password hash") != 0) return;
            all_.fetch_add(1);
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onWindowThread_.fetch_add(1);
        });
    }
    ~HashesAside() { core::seam::setStepHook({}); }
    HashesAside(const HashesAside&) = delete;
    HashesAside& operator=(const HashesAside&) = delete;

    int all() const { return all_.load(); }
    int onWindowThread() const { return onWindowThread_.load(); }

private:
    std::atomic<int> all_{0};
    std::atomic<int> onWindowThread_{0};
};

} // namespace mirl::test
