#pragma once
// The connector's log-in without its dialog (frmLogin): what the dialog
// starts with, how it tidies its boxes, and SPConnected, which opens the
// portal's document root with the log-in's address, user and password.
// Everything here reads and writes the module state (SPModule.h).

#include "core/Outcome.h"

#include <QString>

#include <functional>

namespace mirl::ui {
class PeerTask;
}

namespace mirl::sharepoint {

// What the dialog shows as it loads: the stored settings are read, and the
// user starts as the process's own domain and user whatever was stored.
struct LoginStart {
    QString user;
    QString address;
};
LoginStart startLogin();

// Leaving the user box: the user, trimmed, is the log-in's at once.
QString takeUser(const QString& typed);
// Leaving the address box: trimmed, without one final "/" or "\".
QString tidyAddress(const QString& typed);

// OK: the entries become the log-in's (the password is never stored).
void takeEntries(const QString& user, const QString& password, const QString& address);

// Opens the portal's document root on `task` with a new portal object,
// which becomes the log-in's; `done` on the window's thread. Done: the root
// is the log-in's folder (SPFolder). Failed: no folder, and the box says
// why ("Permission denied." for a refused log-in). A portal that cannot be
// made ends at once, before `task` is asked.
void SPConnected(ui::PeerTask& task, std::function<void(core::Outcome)> done);

} // namespace mirl::sharepoint
