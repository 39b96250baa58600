/*
 * Fills the one global window registry with every subsystem's windows, shell first and workflow
 * last.
 */
#include "apps/RegisterAll.h"

#include "archive/RegisterWindows.h"
#include "batch/RegisterWindows.h"
#include "designer/RegisterWindows.h"
#include "docushare/RegisterWindows.h"
#include "records/RegisterWindows.h"
#include "search/RegisterWindows.h"
#include "shell/RegisterWindows.h"
#include "windowhost/WindowRegistry.h"
#include "workflow/RegisterWindows.h"
#include "workspace/RegisterWindows.h"

namespace mirl::apps {

// The program entry points call this before runProgram, so every window is registered before the
// program runs; each subsystem's registerWindows receives the same registry.
void registerAllWindows() {
    windowhost::WindowRegistry& r = windowhost::WindowRegistry::global();
    shell::registerWindows(r);
    designer::registerWindows(r);
    workspace::registerWindows(r);
    records::registerWindows(r);
    search::registerWindows(r);
    batch::registerWindows(r);
    archive::registerWindows(r);
    docushare::registerWindows(r);
    workflow::registerWindows(r);
}

} // namespace mirl::apps
