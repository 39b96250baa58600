#pragma once
// The access log (one tblHistory row per user action of interest) and the
// folder ownership checks that guard deletions.
//
// A row is written only when the master switch LogEnabled and the switch of
// its kind are both on. UpdateHist writes unconditionally (its callers test
// the switches); LogHistory tests them itself from the action's table entry.

#include "core/Session.h"

#include <QString>

namespace mirl::core {

// An action text and the log switch that gates it.
struct HistAction {
    const char* text;
    bool Session::*kindSwitch;
};

namespace hist {
inline constexpr HistAction LogIn{"Desktop Client - Log In", &Session::LogInOut};
inline constexpr HistAction LogOut{"Desktop Client - Log Out", &Session::LogInOut};
inline constexpr HistAction InactivityLogOut{"Desktop Client - Inactivity Log Out", &Session::LogInOut};
inline constexpr HistAction AddFolder{"Desktop Client - Add Folder", &Session::LogAdd};
inline constexpr HistAction UpdateFolder{"Desktop Client - Update Folder", &Session::LogUpdate};
inline constexpr HistAction AddDocument{"Desktop Client - Add Document", &Session::LogAdd};
inline constexpr HistAction AddNewVersion{"Desktop Client - Add New Version", &Session::LogAdd};
inline constexpr HistAction UpdateDocument{"Desktop Client - Update Document", &Session::LogUpdate};
inline constexpr HistAction DeleteDocument{"Desktop Client - Delete Document", &Session::LogDel};
inline constexpr HistAction DeleteVersionDocument{"Desktop Client - Delete Version Document",
                                                  &Session::LogDel};
inline constexpr HistAction DeleteFolder{"Desktop Client - Delete Folder", &Session::LogDel};
inline constexpr HistAction Archive{"Desktop Client - Archive", &Session::LogArch};
inline constexpr HistAction DocuShareLogin{"Desktop Client - DocuShare Login", &Session::LogDS};
inline constexpr HistAction DocuShareLogOut{"Desktop Client - DocuShare Log Out", &Session::LogDS};
inline constexpr HistAction IManageLogIn{"Desktop Client - iManage Log In", &Session::LogIM};
inline constexpr HistAction IManageLogOut{"Desktop Client - iManage Log Out", &Session::LogIM};
inline constexpr HistAction MirlVaultLogIn{"Desktop Client - MirlVault Log In", &Session::LogMV};
inline constexpr HistAction MirlVaultLogOut{"Desktop Client - MirlVault Log Out", &Session::LogMV};
inline constexpr HistAction WorkflowAccess{"Desktop Client - Workflow Access", &Session::LogWF};
inline constexpr HistAction WorkflowSent{"Desktop Client - Workflow Sent", &Session::LogWF};
inline constexpr HistAction SharePointAccess{"Desktop Client - SharePoint Access", &Session::LogSP};
// Written when the SharePoint connector returns; the one text without the prefix.
inline constexpr HistAction SharePointReturn{"SharePoint Access", &Session::LogSP};
// Rows of the administration program, with its own user and station.
inline constexpr HistAction AdminLogIn{"Desktop Client - Admin Module Log In", &Session::LogInOut};
inline constexpr HistAction AdminLogOut{"Desktop Client - Admin Module Log Out", &Session::LogInOut};
} // namespace hist

// Writes one history row: LoginUserName, StationID, the action text, the
// folder and document numbers and the current time, every value bound, in a
// transaction of its own. A failure is shown ("UpdateHist: ") and rolled
// back; the caller carries on.
void UpdateHist(Session& s, const QString& funct, qint32 mainID, qint32 docID);

// UpdateHist when LogEnabled and the action's own switch are both on; true
// when a row was due.
bool LogHistory(Session& s, const HistAction& action, qint32 mainID, qint32 docID);

// Sets the eleven log switches from the first tblLogging row (all off
// without one); a switch is on only when its column holds 1. Reads through
// SharedRS, which it closes again.
void loadLogSwitches(Session& s);

// True when the user's group (UserGrpID) owns the folder. A database failure
// is shown ("ChkOwner: ") and denies.
bool ChkOwner(Session& s, qint32 mainID);

// The name of a group owning the folder (the first row returned), or the
// empty text when it has no owner row. A failure is shown ("GetOwner: ") and
// gives the empty text.
QString GetOwner(Session& s, qint32 mainID);

// Tells the user that only the owning group may delete the current folder
// (CurrentMainID); a folder without an owner may be deleted by
// administrators only, and says so.
void ADenied(Session& s);

// The refusal a command shows to a user without its right: "Access is
// denied. You do not have permission to perform the requested operation."
// with the exclamation icon and the command's subject as title.
void AccessDenied(const QString& subject);

// True when a retention rule row has UseRet = 1. A failure is shown
// ("UseRet: ") and gives False.
bool UseRet(Session& s);

} // namespace mirl::core
