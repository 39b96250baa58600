/*
 * Holds the connector's single module state, its fixed string table and the load and save of its
 * per-user settings. Main sets the settings root, then GetIManageSettings reads each stored value
 * into module(); SaveIManageSettings writes or removes values under the same key. Window texts
 * come from regionString, which adds the loaded iRegion to an offset and looks up the sum in the
 * table, so any region other than 100 makes those lookups throw. A start-up failure becomes an
 * Outcome carrying a critical box built from the error and a region string.
 */
#include "imanage/ZorpConstants.h"

#include "cipher/PassPhrase.h"
#include "core/fields/Validators.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"

#include <QHash>

namespace mirl::imanage {

namespace {

const QString kSupport = QStringLiteral("support@mirl.example");

// Texts at the default iRegion of 100.
const QHash<int, QString>& strings() {
    // Built on the first call and then shared. Keys are absolute ids, so regionString(116) with
    // iRegion 100 finds entry 216.
    static const QHash<int, QString> table = {
        {135, QStringLiteral("Zorp")},
        {136, QStringLiteral("Zorp - Settings")},
        {137, QStringLiteral("Your settings have been saved.")},
        {201, QStringLiteral("&Options")},
        {202, QStringLiteral("&Configure Settings...")},
        {203, QStringLiteral("E&xit")},
        {204, QStringLiteral("System Status: Polling for jobs")},
        {205, QStringLiteral("Please configure the Zorp Settings to begin processing jobs")},
        {206, QStringLiteral("System Status: Processing Document Centre job")},
        {208, QStringLiteral("System Status: Configuration in Progress")},
        {209, QStringLiteral("Select a value from the list")},
        {210, QStringLiteral("&Select")},
        {211, QStringLiteral("&Cancel")},
        {214, QStringLiteral("Code 214: Error in Startup Process. Please contact ") + kSupport},
        {215, QStringLiteral("Code 215: Error in Get Settings Module. Please contact ") + kSupport},
        {216, QStringLiteral("Upload to iManage")},
    };
    return table;
}

// A string for an error box: the error of a missing one stands in for it.
QString stringOrError(int offset) {
    try {
        // When the region string is missing, the error's own description fills the third slot, so
        // the box still has text.
        return regionString(offset);
    } catch (const MirlError& e) {
        return e.description();
    }
}

core::Outcome startupFailed(const MirlError& e, int offset) {
    // The two-argument arg fills %2 and %3 together; with iRegion 100 and offset 114 the third
    // part is entry 214.
    return core::Outcome::failed(
        e, {QStringLiteral("Error: %1 %2 %3").arg(e.number()).arg(e.description(), stringOrError(offset)),
            ui::vbCritical | ui::vbOKOnly, QLatin1String(kLibraryTitle)});
}

QString keyPath() {
    // Needs SettingsRoot, which Main sets before any settings are read; until then the path begins
    // with the backslash.
    return module().SettingsRoot + QLatin1Char('\\') + QLatin1String(kSettingsKey);
}

// A number as the settings keep it: a blank before it unless it is negative.
QString str(qint16 n) {
    // For example, 1 is written as " 1" and -1 stays "-1".
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

} // namespace

ZorpModule& module() {
    static ZorpModule m;
    return m;
}

QString LoadResString(int id) {
    const auto it = strings().constFind(id);
    if (it == strings().constEnd())
        throw MirlError(326, QLatin1String(kLibraryTitle),
                        QStringLiteral("Resource with identifier '%1' not found").arg(id));
    return *it;
}

QString regionString(int offset) {
    // Uses the region in force at call time, so lookups made after GetIManageSettings follow the
    // loaded iRegion.
    return LoadResString(module().iRegion + offset);
}

QString ReadRegString(settings::Hive root, const QString& subKey, const QString& valueName,
                      const QString& def) {
    // One settings layer reads back exactly what SaveRegString wrote.
    return core::GetRegString(root, subKey, valueName, def);
}

core::Outcome Main() {
    try {
        // Must come first: GetIManageSettings builds its key path from this root.
        module().SettingsRoot = core::SettingsRoot(QLatin1String(core::kFullEditionTitle));
        return GetIManageSettings();
    } catch (const MirlError& e) {
        return startupFailed(e, 114);
    }
}

core::Outcome GetIManageSettings() {
    ZorpModule& m = module();
    const QString key = keyPath();
    const QString source = QLatin1String(kLibraryTitle);
    const auto read = [&key](const char* name, const QString& def) {
        return ReadRegString(core::HKEY_CURRENT_USER, key, QLatin1String(name), def);
    };
    const settings::Registry::Batch batch;
    try {
        m.iUserID = read("iUserID", {});
        m.iServer = read("iServer", {});
        const QString stored = read("iPassword", {});
        // An empty stored value is not passed to decipherStored and leaves the password empty.
        m.iPassword = stored.isEmpty() ? QString() : cipher::decipherStored(stored);
        // A value that does not convert ends the reads here; the values read before it keep their
        // new contents.
        m.iRemember = core::CInt(read("iRemember", QStringLiteral("0")), source);
        // A missing iType defaults to the value already in memory, so that value stays unchanged.
        m.iType = core::CInt(read("iType", QString::number(m.iType)), source);
        m.iRegion = core::CInt(read("iRegion", QStringLiteral("100")), source);
        m.iDatabase = read("iDatabase", {});
        m.iDestOpt = read("iDestOpt", QStringLiteral("0"));
        m.iDestNew = read("iDestNew", {});
        m.iDestFinal = read("iDestFinal", {});
        m.iFolder = read("iFolder", {});
    } catch (const MirlError& e) {
        return startupFailed(e, 115);
    }
    return {};
}

void SaveIManageSettings() {
    const ZorpModule& m = module();
    const QString key = keyPath();
    // Any value other than 1 removes the four log-in values and writes nothing, so iType, iRegion
    // and iDatabase keep their stored contents.
    if (m.iRemember != 1) {
        const settings::Registry::Batch batch;
        for (const char* name : {"iUserID", "iServer", "iPassword", "iRemember"})
            settings::Registry::remove(settings::Hive::CurrentUser, key, QLatin1String(name));
        return;
    }
    const auto write = [&key](const char* name, const QString& value) {
        core::SaveRegString(core::HKEY_CURRENT_USER, key, QLatin1String(name), value);
    };
    const settings::Registry::Batch batch;
    write("iUserID", m.iUserID);
    write("iServer", m.iServer);
    write("iRemember", str(m.iRemember));
    write("iType", str(m.iType));
    write("iPassword", m.iPassword.isEmpty() ? QString() : cipher::encipherStored(m.iPassword));
    // Always "100", whatever iRegion holds in memory.
    write("iRegion", QStringLiteral("100"));
    write("iDatabase", m.iDatabase);
}

} // namespace mirl::imanage
