#include "core/StepSeam.h"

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

} // namespace mirl::core::seam
