#pragma once
// What the DocuShare windows keep for the rest of a session: the server
// object of the last log-on and the last result a server call gave. Whether
// the session is logged on is the session's DSLoggedIn, which the main
// window also reads and clears.

#include <QString>

#include <memory>

namespace mirl::core {
class Session;
}

namespace mirl::docushare {

class Server;

struct DsSession {
    std::shared_ptr<Server> DSServer;
    QString DSLogonResult; // "0" = logged on
};

// The session's DocuShare state, made on first use.
DsSession& dsSession(core::Session& s);

} // namespace mirl::docushare
