#pragma once
// "Connect": SchemaBuild's log-in to the chosen server (login/ServerLogin.h),
// with the session's own account ("Windows NT Authentication") or a login
// name and password ("SQL Server Authentication"). It connects the main
// window's server connection and sets its connected flag.

#include "login/ServerLogin.h"

namespace mirl::setup {

class frmDbUtility;

class frmServerLogin : public login::ServerLogin {
    Q_OBJECT
public:
    explicit frmServerLogin(frmDbUtility& owner);
};

} // namespace mirl::setup
