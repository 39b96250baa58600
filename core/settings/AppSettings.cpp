/*
 * Every stored setting is declared once in kTable as hive, key, value name, default and the
 * SettingsMirror member that mirrors it, and all loading and saving is driven from that table.
 * GetSettings reads every row in table order, while SaveSettings and settingsWriteOrder follow
 * writeOrder. Reads and writes go under "Software\<title>", where the title is the running
 * program's, except that MachineFile rows are read under the full edition's title. The whole-table
 * load and save each hold one settings::Registry::Batch for their loop.
 */
#include "core/settings/AppSettings.h"

#include "core/settings/SaveRegistry.h"
#include "platform/settings/Registry.h"
#include "core/SettingsMirror.h"
#include "platform/ui/BoxStyle.h"

#include <array>

namespace mirl::core {
namespace {

using settings::Hive;
constexpr Hive HKLM = Hive::LocalMachine;
constexpr Hive HKCU = Hive::CurrentUser;
// Set by whoever installs the suite; no user can shadow it.
constexpr Hive MachineFile = Hive::MachineFile;
using S = SettingsMirror;

// Positions and sizes are in twips, as the windows keep them.
const std::array kTable{
    SettingDef{HKLM, "DataSettings", "RefreshRate", "0", &S::RefreshRate},
    SettingDef{HKLM, "DataSettings", "DataSource", "", &S::DataSource},
    SettingDef{HKLM, "DataSettings", "AdminScreen", "0", &S::AdminScreen},
    SettingDef{HKLM, "DataSettings", "UploadPDF", "0", &S::UploadPDF},
    SettingDef{HKCU, "ArchiveSettings", "ArchiveLocation", "", &S::ArchiveLocation},
    SettingDef{HKCU, "ArchiveSettings", "ArchiveDate", "90", &S::ArchiveDate},
    SettingDef{HKCU, "ArchiveSettings", "ArchiveFunction", "DELETE", &S::ArchiveFunction},
    SettingDef{MachineFile, "ArchiveSettings", "ArchiveFolders", "", &S::ArchiveFolders},
    SettingDef{MachineFile, "BatchSettings", "BatchFolders", "", &S::BatchFolders},
    SettingDef{HKCU, "DS2x", "DocuShareLocation", "", &S::DocuShareLocation},
    SettingDef{HKCU, "DS2x", "DSUserName", "", &S::DSUserName},
    SettingDef{HKCU, "DS2x", "DSPwd", "", &S::DSPwd},
    SettingDef{HKCU, "DS2x", "DocuCentrePath", "", &S::DocuCentrePath},
    SettingDef{HKCU, "DS2x", "UseProxy", "0", &S::UseProxy},
    SettingDef{HKCU, "DS2x", "ProxyHostName", "", &S::ProxyHostName},
    SettingDef{HKCU, "DS2x", "ProxyPort", "", &S::ProxyPort},
    SettingDef{HKCU, "DataSettings", "InitialSettings", "0", &S::InitialSettings},
    SettingDef{HKCU, "DataSettings", "LoginUserName", "", &S::LoginUserName},
    SettingDef{HKCU, "DataSettings", "LoginPassword", "", &S::LoginPassword},
    SettingDef{HKCU, "DataSettings", "RememberUser", "", &S::RememberUser},
    SettingDef{HKCU, "FormSize", "MainLeft", "1", &S::MainLeft},
    SettingDef{HKCU, "FormSize", "MainTop", "1", &S::MainTop},
    SettingDef{HKCU, "FormSize", "MainWidth", "11565", &S::MainWidth},
    SettingDef{HKCU, "FormSize", "MainHeight", "8055", &S::MainHeight},
    SettingDef{HKCU, "FormSize", "SplitterLeft", "5730", &S::SplitterLeft},
    SettingDef{HKCU, "SrchPos", "SrchLeft", "100", &S::SrchLeft},
    SettingDef{HKCU, "SrchPos", "SrchTop", "100", &S::SrchTop},
    SettingDef{HKCU, "SrchPos", "SrchWidth", "6435", &S::SrchWidth},
    SettingDef{HKCU, "SrchPos", "SrchHeight", "6555", &S::SrchHeight},
    SettingDef{HKCU, "SelPos", "SelLeft", "200", &S::SelLeft},
    SettingDef{HKCU, "SelPos", "SelTop", "200", &S::SelTop},
    SettingDef{HKCU, "SelPos", "SelWidth", "6435", &S::SelWidth},
    SettingDef{HKCU, "SelPos", "SelHeight", "6555", &S::SelHeight},
    SettingDef{HKCU, "VwPos", "VwLeft", "300", &S::VwLeft},
    SettingDef{HKCU, "VwPos", "VwTop", "300", &S::VwTop},
    SettingDef{HKCU, "VwPos", "VwWidth", "8000", &S::VwWidth},
    SettingDef{HKCU, "VwPos", "VwHeight", "10695", &S::VwHeight},
    SettingDef{HKCU, "DSPos", "DSLeft", "400", &S::DSLeft},
    SettingDef{HKCU, "DSPos", "DSTop", "400", &S::DSTop},
    SettingDef{HKCU, "DSPos", "DSWidth", "12090", &S::DSWidth},
    SettingDef{HKCU, "DSPos", "DSHeight", "6730", &S::DSHeight},
    SettingDef{HKCU, "DSPos", "DSVBar", "4800", &S::DSVBar},
    SettingDef{HKCU, "DSPos", "DSHBar", "3030", &S::DSHBar},
    SettingDef{HKCU, "BSPos", "BSLeft", "500", &S::BSLeft},
    SettingDef{HKCU, "BSPos", "BSTop", "500", &S::BSTop},
    SettingDef{HKCU, "BSPos", "BSWidth", "12090", &S::BSWidth},
    SettingDef{HKCU, "BSPos", "BSHeight", "6735", &S::BSHeight},
    SettingDef{HKCU, "BSPos", "BSVBar", "2500", &S::BSVBar},
    SettingDef{HKCU, "DMPos", "DMLeft", "600", &S::DMLeft},
    SettingDef{HKCU, "DMPos", "DMTop", "600", &S::DMTop},
    SettingDef{HKCU, "DMPos", "DMWidth", "3500", &S::DMWidth},
    SettingDef{HKCU, "DMPos", "DMHeight", "1000", &S::DMHeight},
    SettingDef{HKCU, "ArchPos", "ArchLeft", "100", &S::ArchLeft},
    SettingDef{HKCU, "ArchPos", "ArchTop", "-195", &S::ArchTop},
    SettingDef{HKCU, "ArchPos", "ArchWidth", "7000", &S::ArchWidth},
    SettingDef{HKCU, "ArchPos", "ArchHeight", "6500", &S::ArchHeight},
};

// Linear search by exact, case-sensitive name (qstrcmp), so "refreshrate" finds nothing. Returns
// nullptr for a name the table lacks; storedSetting checks for that, GetRefreshRate and
// SaveRefreshRate do not.
const SettingDef* find(const char* name) {
    for (const SettingDef& d : kTable)
        if (qstrcmp(d.name, name) == 0) return &d;
    return nullptr;
}

// Example of the result: …, DSPwd, DocuCentrePath, ArchiveFunction, UseProxy, …, with
// ArchiveFolders and BatchFolders absent. ArchiveFunction is added only right after
// DocuCentrePath, so without that row in the table it would never be written.
std::vector<const SettingDef*> writeOrder() {
    std::vector<const SettingDef*> order;
    // Looked up once; the loop skips it by address, so its place in kTable does not matter.
    const SettingDef* moved = find("ArchiveFunction");
    for (const SettingDef& d : kTable) {
        // The installation's values are the installer's to write.
        if (&d == moved || d.hive == MachineFile) continue;
        order.push_back(&d);
        if (qstrcmp(d.name, "DocuCentrePath") == 0) order.push_back(moved);
    }
    return order;
}

// A MachineFile row is read under kFullEditionTitle whichever edition runs, so the viewer sees the
// same installation values as the full edition.
void read(SettingsMirror& mirror, const SettingDef& d) {
    // The installation's values are one for every program of it.
    const QString title = d.hive == MachineFile ? QLatin1String(kFullEditionTitle) : ui::programTitle();
    readSetting(d, mirror, SettingsRoot(title));
}

// Always the running program's root. MachineFile rows never get here through SaveSettings, because
// writeOrder drops them.
void write(SettingsMirror& mirror, const SettingDef& d) {
    writeSetting(d, mirror, SettingsRoot(ui::programTitle()));
}

} // namespace

// A view of the namespace-level array, valid for the whole run.
std::span<const SettingDef> settingsTable() {
    return kTable;
}

QStringList settingsWriteOrder() {
    QStringList names;
    for (const SettingDef* d : writeOrder())
        names << QLatin1String(d->name);
    return names;
}

// For example "Mirl 2004" gives "Software\Mirl 2004"; the keys of kTable are appended below it
// with another backslash.
QString SettingsRoot(const QString& title) {
    return QStringLiteral("Software\\") + title;
}

void GetSettings(SettingsMirror& mirror) {
    // The batch object lives until the loop ends, so every read of the table happens while it is
    // held.
    const settings::Registry::Batch batch;
    for (const SettingDef& d : kTable)
        read(mirror, d);
}

void SaveSettings(SettingsMirror& mirror) {
    const settings::Registry::Batch batch;
    for (const SettingDef* d : writeOrder())
        write(mirror, *d);
}

QString storedSetting(const char* name) {
    const SettingDef* d = find(name);
    if (!d) return {};
    // A throwaway mirror is used so that no caller's mirror changes. The value is read where the
    // program reads it (the full edition's root for MachineFile rows) and then taken back out
    // through the row's member pointer.
    SettingsMirror one;
    read(one, *d);
    return one.*d->member;
}

void GetRefreshRate(SettingsMirror& mirror) {
    // Assumes "RefreshRate" is a row of kTable; find would return nullptr otherwise.
    read(mirror, *find("RefreshRate"));
}
void SaveRefreshRate(SettingsMirror& mirror) {
    write(mirror, *find("RefreshRate"));
}

} // namespace mirl::core
