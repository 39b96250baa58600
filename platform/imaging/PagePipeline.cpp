/*
 * Counts the cores this process may run on, at least one, for page worker threads.
 */
#include "platform/imaging/PagePipeline.h"

#include <sched.h>

namespace mirl::imaging {

int pageWorkerCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // When the affinity cannot be read, all hardware threads count; zero (unknown) becomes one.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace mirl::imaging
