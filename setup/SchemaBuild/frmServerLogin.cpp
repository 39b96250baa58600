/*
 * Sets up the shared ServerLogin dialog for the schema build: the frmDbUtility is both the
 * ServerOwner whose connection it opens and its parent widget, with these captions and tips and
 * guided mode on.
 */
#include "setup/SchemaBuild/frmServerLogin.h"

#include "setup/SchemaBuild/frmDbUtility.h"

namespace mirl::setup {

frmServerLogin::frmServerLogin(frmDbUtility& owner)
    : ServerLogin(owner,
                  {.objectName = QStringLiteral("frmServerLogin"),
                   .ntCaption = QStringLiteral("Windows NT Authentication"),
                   .sqlCaption = QStringLiteral("SQL Server Authentication"),
                   .ntTip = QStringLiteral("Log in with your own account on this computer"),
                   .sqlTip = QStringLiteral("Log in with a login name and password of the database server"),
                   .guided = true},
                  &owner) {}

} // namespace mirl::setup
