#pragma once
// What a test sets of the writers for the length of a scope: the bound of
// this process's waits for another station's lock, and the writers' step
// hook and clock (core/StepSeam.h).

#include "core/StepSeam.h"
#include "platform/db/Transaction.h"

#include <utility>

namespace mirl::test {

class LockWait {
public:
    explicit LockWait(int ms) { db::setLockWaitMs(ms); }
    ~LockWait() { db::setLockWaitMs(0); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;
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
