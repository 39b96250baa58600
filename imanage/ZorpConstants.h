#pragma once
// The iManage connector's module state, its settings under
// "Software\Mirl 2004\Zorp_0" (per user), the start-up that loads them, and
// the connector's string table.
//
// The state is created empty when the library loads and lives while it stays
// loaded (connector plug-ins are never unloaded). The program uses the
// connector from its window thread only.

#include "core/Outcome.h"
#include "imanage/JobTemplate.h"
#include "platform/imanage/ImObjects.h"
#include "platform/settings/Registry.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace mirl::imanage {

inline constexpr const char* kLibraryTitle = "VedoDirudoz";
inline constexpr const char* kSettingsKey = "Zorp_0";

struct ZorpModule {
    QString SettingsRoot; // "Software\Mirl 2004", set by Main
    // The dialog the last RunZorp made, and the file it was given.
    QPointer<QObject> dialog;
    QString UploadFilePath;
    // The field a value picker lists (its key, "CLASS", "CUSTOM3", ...) and
    // the value picked, empty when none was.
    QString ChoiceField;
    QString ChoiceValue;

    // Settings, named as the stored values.
    QString iUserID;
    QString iServer;
    QString iPassword; // clear text in memory; stored enciphered
    qint16 iRemember = 0;
    qint16 iType = 0; // 1 standard log-in, 0 trusted (the operating-system account)
    qint16 iRegion = 100;
    QString iDatabase;
    QString iDestOpt;
    QString iDestNew;
    QString iDestFinal;
    QString iFolder;

    // The device job folder the poller watches, and the metadata of the
    // job template read last.
    QString JobFolder;
    JobMetaData metaData;

    // The document server: the session manager, made at the first log-in
    // and kept while the library is loaded; the working session, the one
    // logged in last; and the database chosen in the dialog's list (until
    // one is chosen, the working session's first database).
    std::shared_ptr<SessionManager> sessionManager;
    std::shared_ptr<Session> workingSession;
    std::shared_ptr<Database> currentDatabase;
};

// The one module state of the library.
ZorpModule& module();

// The library's start-up: sets SettingsRoot and loads the settings. A
// failure's box is "Error: <n> <text> <string iRegion+114>" (critical,
// "VedoDirudoz"); the library goes on with what was loaded.
core::Outcome Main();

// Loads every setting into the module state, in the stored order. A value
// that does not convert stops with the box "Error: <n> <text> <string
// iRegion+115>": the settings after it keep their values.
core::Outcome GetIManageSettings();

// Writes the log-in settings when iRemember is 1: iUserID, iServer,
// iRemember and iType (as " 1"), iPassword (enciphered), iRegion ("100") and
// iDatabase. With remembering off the stored user, server, password and
// remember flag are removed, so no password outlives the user's choice.
void SaveIManageSettings();

// The text of a stored value, or `def` when the key or value is missing.
QString ReadRegString(settings::Hive root, const QString& subKey, const QString& valueName,
                      const QString& def = QString());

// The connector's string `id`; iRegion plus an offset names the strings the
// windows show. Throws MirlError 326 for a number the table lacks.
QString LoadResString(int id);
// String iRegion + offset of the module in force.
QString regionString(int offset);

} // namespace mirl::imanage
