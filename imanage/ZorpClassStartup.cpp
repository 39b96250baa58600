#include "imanage/ZorpClassStartup.h"

#include "imanage/ZorpConstants.h"
#include "imanage/frmImanage.h"
#include "platform/ui/ModalRunner.h"

#include <QCoreApplication>

namespace mirl::imanage {

namespace {
// The last dialog is released while the application still runs.
void releaseAtExit() {
    delete module().dialog.data();
}
} // namespace

QVariant ZorpClassStartup::RunZorp(const QString& FilePath) {
    ZorpModule& m = module();
    // The dialog of an earlier call is released.
    delete m.dialog.data();
    m.dialog = nullptr;
    m.UploadFilePath = FilePath;
    static const bool releases = (qAddPostRoutine(releaseAtExit), true);
    Q_UNUSED(releases);
    auto* dialog = new frmImanage;
    m.dialog = dialog;
    ui::execModal(*dialog);
    return {};
}

} // namespace mirl::imanage
