#pragma once
// What a test sets of the writers for the length of a scope: the bound of
// this process's waits for another station's lock, and the writers' step
// hook and clock (core/StepSeam.h).

#include "core/StepSeam.h"
#include "platform/db/Transaction.h"

#include <functional>
#include <utility>

namespace mirl::test {

class LockWait {
public:
    explicit LockWait(int ms) { db::setLockWaitMs(ms); }
    ~LockWait() { db::setLockWaitMs(0); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;
};

// The clock the embedded kind's wait for a lock is measured by, and a call
// at each turn of the wait (db::setLockWaitSeam).
class LockWaitSeam {
public:
    LockWaitSeam(std::function<qint64()> clock, std::function<void()> turn) {
        db::setLockWaitSeam(std::move(clock), std::move(turn));
    }
    ~LockWaitSeam() { db::setLockWaitSeam({}, {}); }
    LockWaitSeam(const LockWaitSeam&) = delete;
    LockWaitSeam& operator=(const LockWaitSeam&) = delete;
};

class Seams {
public:
    Seams(core::seam::StepHook hook, core::seam::Clock clock = {}) {
        core::seam::setStepHook(std::move(hook));
        core::seam::setClock(std::move(clock));
    }
    ~Seams() {
        core::seam::setStepHook({});
        core::seam::setClock({});
    }
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;
};

} // namespace mirl::test
