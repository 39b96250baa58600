#include "sharepoint/SPClass.h"

#include "platform/ui/ModalRunner.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/frmLogin.h"

namespace mirl::sharepoint {

void SPClass::RunSP(db::Connection& ConnectionSTR, const QString& ImgLoc) {
    // Failures go back to the caller, which reports them.
    openConnection(ConnectionSTR, ImgLoc);
    frmLogin login;
    ui::execModal(login);
}

} // namespace mirl::sharepoint
