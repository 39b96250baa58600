/*
 * Builds ordered lists of row names, each with an on or off state, from a user's rights, without
 * touching any widget. Every function starts from an empty list and appends names through one
 * helper, so the names keep the order written here.
 */
#include "shell/PermissionMap.h"

#include "core/Rights.h"

#include <initializer_list>

namespace mirl::shell {
namespace {

// Appends one switch per name, all with the same state, converting each literal from Latin-1.
void add(CommandSwitches& out, std::initializer_list<const char*> names, bool on) {
    for (const char* name : names)
        out.append({QString::fromLatin1(name), on});
}

} // namespace

CommandSwitches permissionSwitches(const core::Rights& rights) {
    CommandSwitches out;
    const bool admin = rights.PermAdmin;
    // These four rows follow the administrator right alone.
    add(out, {"mnuSetup2", "mnuAdmin3", "mnuAdmin4", "mnuOptions"}, admin);
    const struct {
        const char* a;
        const char* b;
        bool flag;
    } pairs[] = {{"mnuArchive", "mnuArchive2", rights.PermArch},
                 {"mnuAddFolder", "mnuAddFolder2", rights.PermAdd},
                 {"mnuScan", "mnuScan2", rights.PermScan},
                 {"mnuIndex", "mnuIndex2", rights.PermIndex},
                 {"mnuExport", "mnuExport2", rights.PermExp}};
    // An administrator gets every pair, even without the command's own right. For example, with
    // PermAdmin false and PermScan true, mnuScan and mnuScan2 come on while the other pairs stay
    // off.
    for (const auto& p : pairs)
        add(out, {p.a, p.b}, admin || p.flag);
    return out;
}

CommandSwitches loggedOutSwitches() {
    CommandSwitches out;
    // Exactly the fourteen names permissionSwitches sets, all of them off.
    add(out,
        {"mnuSetup2", "mnuAdmin3", "mnuAdmin4", "mnuOptions", "mnuArchive", "mnuArchive2", "mnuAddFolder",
         "mnuAddFolder2", "mnuScan", "mnuScan2", "mnuIndex", "mnuIndex2", "mnuExport", "mnuExport2"},
        false);
    return out;
}

CommandSwitches commonSwitches(const core::Rights& rights) {
    CommandSwitches out;
    add(out, {"mnuTools"}, true);
    // The scanner rows follow the Scan right, as they do when the workspace
    // closes.
    add(out, {"mnuSelectScanner", "mnuScanPrefs"}, rights.PermAdmin || rights.PermScan);
    add(out, {"AddFolder", "Select", "Search"}, true);
    return out;
}

CommandSwitches viewerSwitches() {
    CommandSwitches out;
    // Several of these names are also set by permissionSwitches and commonSwitches; this list only
    // turns rows off, so applying it after those lists keeps the rows off in the viewer edition.
    add(out,
        {"mnuNew1", "mnuWorkflow", "mnuEmail", "mnuArchive", "mnuExport", "mnuSelectScanner", "mnuScanPrefs",
         "mnuOptions", "mnuTools", "mnuAddFolder", "mnuAdmin4", "mnuArchive2", "mnuBatchScan2", "mnuExport2",
         "mnuAddFolder2", "AddFolder", "DocuShare", "SharePoint2"},
        false);
    return out;
}

} // namespace mirl::shell
