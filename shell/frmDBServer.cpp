#include "shell/frmDBServer.h"

namespace mirl::shell {
namespace {

login::ServerLoginStyle loginStyle() {
    login::ServerLoginStyle s;
    s.objectName = QStringLiteral("frmDBServer");
    s.ntCaption = QStringLiteral("Use Windows NT Authentication");
    s.sqlCaption = QStringLiteral("Use SQL Server Authentication");
    s.framed = true;
    s.tellsFailure = true;
    return s;
}

} // namespace

frmDBServer::frmDBServer(DBServerOwner& owner, QWidget* parent) : ServerLogin(owner, loginStyle(), parent) {}

} // namespace mirl::shell
