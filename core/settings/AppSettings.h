#pragma once
// Every stored setting of the main program, declared once as a table of
// hive, key, value name and default, and the procedures that load all of them
// into the session and save them back.
//
// Key paths are "Software\<program title>\<key>", so the full and the viewer
// edition keep separate settings; the installation's values (those only read
// from the machine file, settings::Hive::MachineFile) are one for every
// program, under the full edition's title. The administration program and the
// connectors use the full edition's root through the same layer.

#include "core/settings/SaveRegistry.h"
#include "platform/settings/Registry.h"

#include <QString>
#include <QStringList>
#include <span>

namespace mirl::core {

struct SettingsMirror;

inline constexpr const char* kFullEditionTitle = "Mirl 2004";
inline constexpr const char* kViewerEditionTitle = "Mirl 2004 Viewer";

// One stored value: where it lives below a program's settings root, its
// default, and the member of `Holder` that mirrors it.
template <class Holder>
struct SettingRow {
    settings::Hive hive;
    const char* key; // below the settings root
    const char* name;
    const char* def;
    QString Holder::*member;
};
using SettingDef = SettingRow<SettingsMirror>;

// Reads one value below `root` ("Software\<title>") into its member, the
// default when it is missing, and writes the member back.
template <class Holder>
void readSetting(const SettingRow<Holder>& d, Holder& h, const QString& root) {
    h.*d.member = GetRegString(d.hive, root + QLatin1Char('\\') + QLatin1String(d.key), QLatin1String(d.name),
                               QLatin1String(d.def));
}
template <class Holder>
void writeSetting(const SettingRow<Holder>& d, Holder& h, const QString& root) {
    SaveRegString(d.hive, root + QLatin1Char('\\') + QLatin1String(d.key), QLatin1String(d.name), h.*d.member);
}

// The table, in the order GetSettings reads it.
std::span<const SettingDef> settingsTable();
// The order SaveSettings writes in: the table's, with "ArchiveFunction" after
// "DocuCentrePath", less the installation's values (Hive::MachineFile), which
// the programs only read.
QStringList settingsWriteOrder();

// "Software\<title>".
QString SettingsRoot(const QString& title);

// Load every setting into `mirror` (the default for a missing value) and write
// every one back, under the running program's title (ui::programTitle()).
void GetSettings(SettingsMirror& mirror);
void SaveSettings(SettingsMirror& mirror);

// One setting of the table as it is stored now (its default when missing),
// where the program reads it; "" for a name the table lacks.
QString storedSetting(const char* name);

// The batch manager's refresh rate alone.
void GetRefreshRate(SettingsMirror& mirror);
void SaveRefreshRate(SettingsMirror& mirror);

} // namespace mirl::core
