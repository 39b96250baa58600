#include "core/StepSeam.h"

#include <QElapsedTimer>

namespace mirl::core::seam {

namespace {
StepHook& hook() {
    static StepHook h;
    return h;
}
} // namespace

void setStepHook(StepHook h) {
    hook() = std::move(h);
}

void reach(const char* step) {
    if (hook()) hook()(step);
}

namespace {
Clock& clock() {
    static Clock c;
    return c;
}
} // namespace

void setClock(Clock c) {
    clock() = std::move(c);
}

qint64 clockMs() {
    if (clock()) return clock()();
    static const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

} // namespace mirl::core::seam
