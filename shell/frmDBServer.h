#pragma once
// "Connect": the main program's log-in to a database server
// (login/ServerLogin.h), by the session's own account or by a login name and
// password. No command of the program opens it.
//
// It works on its owner's server object, server list and connected flag.

#include "login/ServerLogin.h"

namespace mirl::shell {

// What the owning window lends the form.
using DBServerOwner = login::ServerOwner;

class frmDBServer : public login::ServerLogin {
    Q_OBJECT
public:
    explicit frmDBServer(DBServerOwner& owner, QWidget* parent = nullptr);
};

} // namespace mirl::shell
