#include "apps/RegisterAll.h"

#include "shell/WindowRegistry.h"

// The build defines MIRL_HAS_<FOLDER> for each subsystem linked in.
#ifdef MIRL_HAS_SHELL
#include "shell/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_DESIGNER
#include "designer/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_WORKSPACE
#include "workspace/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_RECORDS
#include "records/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_SEARCH
#include "search/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_BATCH
#include "batch/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_ARCHIVE
#include "archive/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_DOCUSHARE
#include "docushare/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_WORKFLOW
#include "workflow/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_SHAREPOINT
#include "sharepoint/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_IMANAGE
#include "imanage/RegisterWindows.h"
#endif
#ifdef MIRL_HAS_ADMIN
#include "admin/RegisterWindows.h"
#endif

namespace mirl::apps {

void registerAllWindows() {
    [[maybe_unused]] shell::WindowRegistry& r = shell::WindowRegistry::global();
#ifdef MIRL_HAS_SHELL
    shell::registerWindows(r);
#endif
#ifdef MIRL_HAS_DESIGNER
    designer::registerWindows(r);
#endif
#ifdef MIRL_HAS_WORKSPACE
    workspace::registerWindows(r);
#endif
#ifdef MIRL_HAS_RECORDS
    records::registerWindows(r);
#endif
#ifdef MIRL_HAS_SEARCH
    search::registerWindows(r);
#endif
#ifdef MIRL_HAS_BATCH
    batch::registerWindows(r);
#endif
#ifdef MIRL_HAS_ARCHIVE
    archive::registerWindows(r);
#endif
#ifdef MIRL_HAS_DOCUSHARE
    docushare::registerWindows(r);
#endif
#ifdef MIRL_HAS_WORKFLOW
    workflow::registerWindows(r);
#endif
#ifdef MIRL_HAS_SHAREPOINT
    sharepoint::registerWindows(r);
#endif
#ifdef MIRL_HAS_IMANAGE
    imanage::registerWindows(r);
#endif
#ifdef MIRL_HAS_ADMIN
    admin::registerWindows(r);
#endif
}

} // namespace mirl::apps
