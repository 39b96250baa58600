#include "setup/SchemaBuild/frmServerLogin.h"

#include "setup/SchemaBuild/frmDbUtility.h"

namespace mirl::setup {
namespace {

login::ServerLoginStyle loginStyle() {
    login::ServerLoginStyle s;
    s.objectName = QStringLiteral("frmServerLogin");
    s.ntCaption = QStringLiteral("Windows NT Authentication");
    s.ntTip = QStringLiteral("Log in with your own account on this computer");
    s.sqlCaption = QStringLiteral("SQL Server Authentication");
    s.sqlTip = QStringLiteral("Log in with a login name and password of the database server");
    s.guided = true;
    return s;
}

} // namespace

frmServerLogin::frmServerLogin(frmDbUtility& owner) : ServerLogin(owner, loginStyle(), &owner) {}

} // namespace mirl::setup
