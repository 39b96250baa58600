/*
 * Keeps the library's single state as a function-local static, made on first use. Each RunSP
 * reopens the connector's own connection. Settings are read and written under one registry batch
 * each. Environment variables fall back to host and account names.
 */
#include "sharepoint/SPModule.h"

#include "core/identity/Identity.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "platform/db/Connection.h"

#include <QCoreApplication>

namespace mirl::sharepoint {

namespace {

// The connection is released while the application still runs; the
// library's state itself lasts until the process ends.
void releaseAtExit() {
    module().SPConn.reset();
}

QString keyPath() {
    // Fixed to the full edition's root, whichever edition runs the connector.
    return core::SettingsRoot(QLatin1String(core::kFullEditionTitle)) + QLatin1Char('\\') +
           QLatin1String(kSettingsKey);
}

} // namespace

SPModule& module() {
    static SPModule m;
    return m;
}

void openConnection(db::Connection& caller, const QString& imageRoot) {
    SPModule& m = module();
    if (!m.SPConn) {
        m.SPConn = std::make_shared<db::Connection>();
        // The exit routine is registered only when the connection is made, so repeated RunSP calls
        // add it once.
        qAddPostRoutine(releaseAtExit);
    }
    // A connection still open from an earlier RunSP is closed before it is reopened with the
    // caller's string.
    if (m.SPConn->isOpen()) m.SPConn->close();
    // Only the caller's connection string is taken.
    const QString connectionString = caller.connectionString();
    m.SPImageRoot = imageRoot;
    m.SPConn->open(connectionString);
}

void LoadSPSettings() {
    const settings::Registry::Batch batch;
    SPModule& m = module();
    m.SPLocation = core::GetRegString(core::HKEY_CURRENT_USER, keyPath(), QStringLiteral("SPLocation"), {});
    m.LoginUserSP = core::GetRegString(core::HKEY_CURRENT_USER, keyPath(), QStringLiteral("LoginUserSP"), {});
}

void SaveSPSettings() {
    const settings::Registry::Batch batch;
    const SPModule& m = module();
    core::SaveRegString(core::HKEY_CURRENT_USER, keyPath(), QStringLiteral("SPLocation"), m.SPLocation);
    core::SaveRegString(core::HKEY_CURRENT_USER, keyPath(), QStringLiteral("LoginUserSP"), m.LoginUserSP);
}

QString GetEnvVar(const QString& name) {
    const QByteArray key = name.toLocal8Bit();
    // A variable that is set but empty returns "" and takes no fallback.
    if (qEnvironmentVariableIsSet(key.constData())) return qEnvironmentVariable(key.constData());
    if (name.compare(QLatin1String("USERDOMAIN"), Qt::CaseInsensitive) == 0)
        return core::GetStationName().section(QLatin1Char('.'), 0, 0);
    if (name.compare(QLatin1String("USERNAME"), Qt::CaseInsensitive) == 0) return core::GetWinUserName();
    return {};
}

} // namespace mirl::sharepoint
