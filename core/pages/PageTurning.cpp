#include "core/pages/PageTurning.h"

#include "core/Session.h"
#include "core/pages/WorkingCopies.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/ImageControls.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

namespace mirl::core {

void mnuNextClick(Session& s, WorkspaceView& v) {
    try {
        imaging::ImageEdit& img = v.ImgEdit1();
        if (!img.imageDisplayed()) return;
        if (img.imageModified()) SettleAnnotationChanges(s, v);
        const int count = img.pageCount();
        const int page = img.page();
        if (count != page) {
            img.setPage(page + 1);
            img.display();
            GetImageVariables(s, v);
        }
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("mnuNextClick"), e);
    }
}

} // namespace mirl::core
