#pragma once
// The administration program's shared state and the few procedures its
// windows share: its settings, the two log switches of its own log-in and
// log-out rows, and the authentication mode the console shows.
//
// The state is the main program's session (connection, recordsets, cipher,
// station, log switches) plus what only this program keeps. Its remembered
// log-in lives in the session's settings mirror (DataSource, LoginUserName,
// LoginPassword, RememberUser) but is stored under this program's own value names
// (suffix "A"), below the full edition's settings root, so neither program
// reads the other's values. LoginUserName is also the user of every history
// row the program writes.

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/settings/AppSettings.h"

#include <QString>

#include <exception>

namespace mirl::admin {

inline constexpr const char* kAdminTitle = "Administration";

class AdminSession : public core::Session {
public:
    // Console window values, read and written back unchanged.
    QString AdminLeft, AdminTop, AdminWidth, AdminHeight, AdminSplitterLeft;
    // The user dialog creates a new account rather than editing one.
    bool NewRecord = false;
    // The group the group dialog edits or has just inserted.
    int EditGrpID = 0;
};

using AdminSettingRow = core::SettingRow<AdminSession>;

// Reads the nine values (each its default when missing) and writes them back,
// below "Software\Mirl 2004": the four of the remembered log-in, then the five
// of the console window.
void GetAdminSettings(AdminSession& s);
void SaveAdminSettings(AdminSession& s);

// Sets LogEnabled and LogInOut (and the other switches) from tblLogging; a
// failure ends in "GetLog: ..." and keeps what was set.
core::Outcome GetLog(AdminSession& s);

// 2 when the database asks for Windows (directory) log-in, else 1; a failure
// ends in "GetMode: ..." and gives 1.
core::Result<int> GetMode(AdminSession& s);

// The failure of an operation whose tag ends in its colon and joins the
// number without a blank ("EditRet:3265 - ...").
core::Outcome joinedError(const QString& tag, const std::exception& e);

} // namespace mirl::admin
