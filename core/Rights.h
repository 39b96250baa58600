#pragma once
// Who is logged in on which station with which rights, and the log switches
// loaded with the log-in.
//
// Everything starts as 0, false or empty text.

#include <QString>

namespace mirl::core {

struct Rights {
    // ---- Station, user, group and rights ------------------------------------
    QString StationID; // host name after the splash, IP address after log-in
    int UserGrpID = 0;
    int CurrentUserID = 0;
    bool LoggedIn = false;
    bool PwdTyped = false;
    bool LookupOK = false;
    bool PermAdmin = false;
    bool PermArch = false;
    bool PermAdd = false;
    bool PermScan = false;
    bool PermIndex = false;
    bool PermDS = false;
    bool PermDel = false;
    bool PermEdit = false;
    bool PermExp = false;
    bool PermIM = false;
    bool PermSP = false;
    bool PermEmail = false;
    bool PermWF = false;
    bool PermMV = false;
    bool ForceAdminPanel = false;
    bool AdminPanelOpen = false;
    bool ReLogin = false;

    // ---- Log switches (one row of tblLogging) -------------------------------
    bool LogEnabled = false;
    bool LogAdd = false;
    bool LogArch = false;
    bool LogDel = false;
    bool LogUpdate = false;
    bool LogDS = false;
    bool LogIM = false;
    bool LogSP = false;
    bool LogWF = false;
    bool LogInOut = false;
    bool LogMV = false;
};

} // namespace mirl::core
