/*
 * Configures the shared ServerLogin form for the main program: its object name, both
 * authentication captions, the framed layout and the telling of failures.
 */
#include "shell/frmDBServer.h"

namespace mirl::shell {

frmDBServer::frmDBServer(DBServerOwner& owner, QWidget* parent)
    : ServerLogin(owner,
                  {.objectName = QStringLiteral("frmDBServer"),
                   .ntCaption = QStringLiteral("Use Windows NT Authentication"),
                   .sqlCaption = QStringLiteral("Use SQL Server Authentication"),
                   .framed = true,
                   .tellsFailure = true},
                  parent) {}

} // namespace mirl::shell
