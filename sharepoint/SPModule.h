#pragma once
// The SharePoint connector's module state, shared by its windows, its two
// per-user settings under "Software\Mirl 2004\SP", and the reader of process
// environment variables.
//
// The state is created empty when the library loads and keeps its values
// between RunSP calls while the library stays loaded (connector plug-ins
// are never unloaded).

#include "sharepoint/Portal.h"

#include <QString>

#include <memory>
#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::sharepoint {

inline constexpr const char* kLibraryTitle = "SP_DLL";
inline constexpr const char* kSettingsKey = "SP";

struct SPModule {
    // The connector's own connection to the main database, made on first
    // use; it stays open after RunSP returns.
    std::shared_ptr<db::Connection> SPConn;
    QString SPImageRoot;     // the image-store root as the caller passed it
    QString SPLocation;      // the server address, without a final "/"
    QString LoginUserSP;     // domain "\" user
    QString LoginPasswordSP; // typed at log-in, never stored
    // The portal client of the last log-in, and the document root as that
    // log-in opened it; the transfer window's first filling releases the
    // folder, a double-click on the root opens it again.
    std::shared_ptr<Portal> SPPortal;
    std::optional<PortalFolder> SPFolder;
};

// The one module state of the library.
SPModule& module();

// RunSP's start: the connector's own connection (made on first use and
// released while the application still runs) is opened afresh with the
// caller's connection string, whose connection is left as it is, and the
// image-store root is the caller's. Failures are thrown.
void openConnection(db::Connection& caller, const QString& imageRoot);

// SPLocation and LoginUserSP from the per-user settings ("" when missing).
void LoadSPSettings();
// Writes them back; the transfer window calls it when it closes.
void SaveSPSettings();

// The value of a process environment variable, "" when it is not defined.
// USERDOMAIN and USERNAME, which Linux does not define, fall back to the
// host name (a local account's domain) and the account's name.
QString GetEnvVar(const QString& name);

} // namespace mirl::sharepoint
