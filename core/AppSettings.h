#pragma once
// Every stored setting of the main program, declared once as a table of
// hive, key, value name and default, and the procedures that load all of them
// into the session and save them back.
//
// Key paths are "Software\<program title>\<key>", so the full and the viewer
// edition keep separate settings. The administration program and the
// connectors use the full edition's root through the same layer.

#include "platform/settings/Registry.h"

#include <QString>
#include <QStringList>
#include <span>

namespace mirl::core {

class Session;

inline constexpr const char* kFullEditionTitle = "Mirl 2004";
inline constexpr const char* kViewerEditionTitle = "Mirl 2004 Viewer";

struct SettingDef {
    settings::Hive hive;
    const char* key; // below the settings root
    const char* name;
    const char* def;
    QString Session::*member;
};

// The table, in the order GetSettings reads it.
std::span<const SettingDef> settingsTable();
// The order SaveSettings writes in: the table's, with "ArchiveFunction" after
// "DocuCentrePath".
QStringList settingsWriteOrder();

// "Software\<title>".
QString SettingsRoot(const QString& title);

// Load every setting into `s` (the default for a missing value) and write
// every one back, under the running program's title (ui::programTitle()).
void GetSettings(Session& s);
void SaveSettings(Session& s);

// The batch manager's refresh rate alone.
void GetRefreshRate(Session& s);
void SaveRefreshRate(Session& s);

} // namespace mirl::core
