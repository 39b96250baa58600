#include "core/pages/PageTurning.h"

#include "core/Session.h"
#include "core/pages/WorkingCopies.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/ImageControls.h"

namespace mirl::core {

Outcome mnuNextClick(Session& s, WorkspaceView& v) {
    const auto turn = [&s, &v] {
        imaging::ImageEdit& img = v.ImgEdit1();
        const int count = img.pageCount();
        const int page = img.page();
        Outcome out;
        if (count != page) {
            img.setPage(page + 1);
            img.display();
            out.add(GetImageVariables(s, v));
        }
        return out;
    };
    return guarded(
        [&] {
            imaging::ImageEdit& img = v.ImgEdit1();
            if (!img.imageDisplayed()) return Outcome();
            if (!img.imageModified()) return turn();
            return SettleAnnotationChanges(s, v).thenShown(turn);
        },
        [](const MirlError& e) { return Outcome::failed(QStringLiteral("mnuNextClick"), e); },
        QStringLiteral("QVModule"));
}

} // namespace mirl::core
