#include "sharepoint/SPClass.h"

#include "platform/db/Connection.h"
#include "platform/ui/ModalRunner.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/frmLogin.h"

#include <QCoreApplication>

namespace mirl::sharepoint {

namespace {
// The connection is released while the application still runs; the
// library's state itself lasts until the process ends.
void releaseAtExit() {
    module().SPConn.reset();
}
} // namespace

void SPClass::RunSP(db::Connection& ConnectionSTR, const QString& ImgLoc) {
    // Failures go back to the caller, which reports them.
    SPModule& m = module();
    if (!m.SPConn) {
        m.SPConn = std::make_shared<db::Connection>();
        qAddPostRoutine(releaseAtExit);
    }
    if (m.SPConn->isOpen()) m.SPConn->close();
    // Only the caller's connection string is taken; its connection is left as it is.
    const QString connectionString = ConnectionSTR.connectionString();
    m.SPImageRoot = ImgLoc;
    m.SPConn->open(connectionString);
    frmLogin login;
    ui::execModal(login);
}

} // namespace mirl::sharepoint
