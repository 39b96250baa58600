/*
 * Keeps one process-wide hook and clock in a function-local static. Without them, reach() does
 * nothing and clockMs() reads a monotonic timer.
 */
#include "core/StepSeam.h"

#include <QElapsedTimer>

namespace mirl::core::seam {

namespace {
struct Installed {
    StepHook hook;
    Clock clock;
};
Installed& installed() {
    static Installed i;
    return i;
}
} // namespace

void setStepHook(StepHook h) {
    installed().hook = std::move(h);
}

void reach(const char* step) {
    if (installed().hook) installed().hook(step);
}

void setClock(Clock c) {
    installed().clock = std::move(c);
}

qint64 clockMs() {
    if (installed().clock) return installed().clock();
    // Started by the first call that finds no installed clock, so times count from that call.
    static const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

} // namespace mirl::core::seam
