#pragma once
// What the database-server log-in lends from the window that owns it, and
// the connection it makes without a window: the owner's server connection
// opened with the session's own account or a login name and password, each
// failure worded in its box. The log-in dialog (ServerLogin) shows them.

#include "core/Outcome.h"

#include <QString>

namespace mirl::db {
class Connection;
}

namespace mirl::login {

class ServerOwner {
public:
    virtual ~ServerOwner() = default;
    // The text of the owner's server list: the server's name, or the folder
    // of its local socket.
    virtual QString serverName() const = 0;
    virtual db::Connection& SQLServer() = 0;
    // The connection string for the server with Login and Pwd (the session's
    // own account when Login is empty); by default the server itself, on its
    // "postgres" database.
    virtual QString loginConnectionString() const;

    // Opens SQLServer() with the session's own account (`ownAccount`) or the
    // login typed and its password, which become Login and Pwd (a guided
    // log-in trims the login). A failure is told: for a guided log-in a
    // refused login by its name, else its number and text; otherwise with
    // its source.
    core::Outcome ConnectServer(bool ownAccount, const QString& typedLogin, const QString& password, bool guided);

    bool isConnected = false;
    // Typed in the dialog; emptied when it is cancelled.
    QString Login;
    QString Pwd;
};

} // namespace mirl::login
