#pragma once
// The access log (one tblHistory row per user action of interest) and the
// folder ownership checks that guard deletions.
//
// A row is written only when the master switch LogEnabled and the switch of
// its kind are both on. UpdateHist writes unconditionally (its callers test
// the switches); LogHistory tests them itself from the action's table entry.

#include "core/Outcome.h"
#include "core/Session.h"

#include <QString>

namespace mirl::core {

// An action text and the log switch that gates it.
struct HistAction {
    const char* text;
    bool Rights::*kindSwitch;
};

namespace hist {
inline constexpr HistAction LogIn{"Desktop Client - Log In", &Rights::LogInOut};
inline constexpr HistAction LogOut{"Desktop Client - Log Out", &Rights::LogInOut};
inline constexpr HistAction InactivityLogOut{"Desktop Client - Inactivity Log Out", &Rights::LogInOut};
inline constexpr HistAction AddFolder{"Desktop Client - Add Folder", &Rights::LogAdd};
inline constexpr HistAction UpdateFolder{"Desktop Client - Update Folder", &Rights::LogUpdate};
inline constexpr HistAction AddDocument{"Desktop Client - Add Document", &Rights::LogAdd};
inline constexpr HistAction AddNewVersion{"Desktop Client - Add New Version", &Rights::LogAdd};
inline constexpr HistAction UpdateDocument{"Desktop Client - Update Document", &Rights::LogUpdate};
inline constexpr HistAction DeleteDocument{"Desktop Client - Delete Document", &Rights::LogDel};
inline constexpr HistAction DeleteVersionDocument{"Desktop Client - Delete Version Document",
                                                  &Rights::LogDel};
inline constexpr HistAction DeleteFolder{"Desktop Client - Delete Folder", &Rights::LogDel};
inline constexpr HistAction Archive{"Desktop Client - Archive", &Rights::LogArch};
inline constexpr HistAction DocuShareLogin{"Desktop Client - DocuShare Login", &Rights::LogDS};
inline constexpr HistAction DocuShareLogOut{"Desktop Client - DocuShare Log Out", &Rights::LogDS};
inline constexpr HistAction IManageLogIn{"Desktop Client - iManage Log In", &Rights::LogIM};
inline constexpr HistAction IManageLogOut{"Desktop Client - iManage Log Out", &Rights::LogIM};
inline constexpr HistAction MirlVaultLogIn{"Desktop Client - MirlVault Log In", &Rights::LogMV};
inline constexpr HistAction MirlVaultLogOut{"Desktop Client - MirlVault Log Out", &Rights::LogMV};
inline constexpr HistAction WorkflowAccess{"Desktop Client - Workflow Access", &Rights::LogWF};
inline constexpr HistAction WorkflowSent{"Desktop Client - Workflow Sent", &Rights::LogWF};
inline constexpr HistAction SharePointAccess{"Desktop Client - SharePoint Access", &Rights::LogSP};
// Written when the SharePoint connector returns; the one text without the prefix.
inline constexpr HistAction SharePointReturn{"SharePoint Access", &Rights::LogSP};
// Rows of the administration program, with its own user and station.
inline constexpr HistAction AdminLogIn{"Desktop Client - Admin Module Log In", &Rights::LogInOut};
inline constexpr HistAction AdminLogOut{"Desktop Client - Admin Module Log Out", &Rights::LogInOut};
} // namespace hist

// Writes one history row: LoginUserName, StationID, the action text, the
// folder and document numbers and the current time, every value bound, in a
// transaction of its own. A failure is rolled back and ends in the
// "UpdateHist: " box; the caller carries on.
Outcome UpdateHist(Session& s, const QString& funct, qint32 mainID, qint32 docID);

// UpdateHist when LogEnabled and the action's own switch are both on.
Outcome LogHistory(Session& s, const HistAction& action, qint32 mainID, qint32 docID);

// Sets the eleven log switches from the first tblLogging row (all off
// without one); a switch is on only when its column holds 1. Reads through
// SharedRS, which it closes again.
void loadLogSwitches(Session& s);

// True when the user's group (UserGrpID) owns the folder. A database failure
// ends in the "ChkOwner: " box and denies.
Result<bool> ChkOwner(Session& s, qint32 mainID);

// The name of a group owning the folder (the first row returned), or the
// empty text when it has no owner row. A failure ends in the "GetOwner: "
// box and gives the empty text.
Result<QString> GetOwner(Link& link, qint32 mainID);

// The refusal that only the owning group may delete folder `mainID`; a
// folder without an owner may be deleted by administrators only, and it says
// so.
Outcome ADenied(Session& s, qint32 mainID);

// The refusal a command gives a user without its right: "Access is denied.
// You do not have permission to perform the requested operation." with the
// exclamation icon and the command's subject as title.
Outcome AccessDenied(const QString& subject);

// True when a retention rule row has UseRet = 1. A failure ends in the
// "UseRet: " box and gives False.
Result<bool> UseRet(Link& link);

} // namespace mirl::core
