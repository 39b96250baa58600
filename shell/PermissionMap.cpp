#include "shell/PermissionMap.h"

#include "core/Rights.h"
#include "platform/ui/Busy.h"
#include "windowhost/MainCommands.h"

#include <QString>

#include <initializer_list>

namespace mirl::shell {
namespace {

void setAll(MainCommands& main, std::initializer_list<const char*> names, bool on) {
    for (const char* name : names)
        main.setCommandEnabled(QString::fromLatin1(name), on);
}

} // namespace

void applyPermissions(MainCommands& main, const core::Rights& rights) {
    const bool admin = rights.PermAdmin;
    setAll(main, {"mnuSetup2", "mnuAdmin3", "mnuAdmin4", "mnuOptions"}, admin);
    const struct {
        const char* a;
        const char* b;
        bool flag;
    } pairs[] = {{"mnuArchive", "mnuArchive2", rights.PermArch},
                 {"mnuAddFolder", "mnuAddFolder2", rights.PermAdd},
                 {"mnuScan", "mnuScan2", rights.PermScan},
                 {"mnuIndex", "mnuIndex2", rights.PermIndex},
                 {"mnuExport", "mnuExport2", rights.PermExp}};
    for (const auto& p : pairs)
        setAll(main, {p.a, p.b}, admin || p.flag);
}

void disablePermissionCommands(MainCommands& main) {
    setAll(main,
           {"mnuSetup2", "mnuAdmin3", "mnuAdmin4", "mnuOptions", "mnuArchive", "mnuArchive2", "mnuAddFolder",
            "mnuAddFolder2", "mnuScan", "mnuScan2", "mnuIndex", "mnuIndex2", "mnuExport", "mnuExport2"},
           false);
}

void enableCommonCommands(MainCommands& main, const core::Rights& rights) {
    ui::BusyScope busy;
    main.setCommandEnabled(QStringLiteral("mnuTools"), true);
    // The scanner rows follow the Scan right, as they do when the workspace
    // closes.
    setAll(main, {"mnuSelectScanner", "mnuScanPrefs"}, rights.PermAdmin || rights.PermScan);
    setAll(main, {"AddFolder", "Select", "Search"}, true);
}

void disableViewerCommands(MainCommands& main) {
    setAll(main,
           {"mnuNew1", "mnuWorkflow", "mnuEmail", "mnuArchive", "mnuExport", "mnuSelectScanner", "mnuScanPrefs",
            "mnuOptions", "mnuTools", "mnuAddFolder", "mnuAdmin4", "mnuArchive2", "mnuBatchScan2", "mnuExport2",
            "mnuAddFolder2", "AddFolder", "DocuShare", "SharePoint2"},
           false);
}

} // namespace mirl::shell
