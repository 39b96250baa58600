/*
 * Moves the workspace viewer one page on for the next-page command. An unopened document does
 * nothing. When annotations are modified, SettleAnnotationChanges runs first, and the turn follows
 * only once its outcome is shown.
 */
#include "core/pages/PageTurning.h"

#include "core/Session.h"
#include "core/pages/WorkingCopies.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/PageDocument.h"

namespace mirl::core {

Outcome mnuNextClick(Session& s, WorkspaceView& v) {
    const auto turn = [&s, &v] {
        imaging::PageDocument& doc = v.pageDocument();
        const int count = doc.pageCount();
        const int page = doc.page();
        Outcome out;
        // On the last page (count equals page) nothing turns and the workspace is not re-read.
        if (count != page) {
            doc.setPage(page + 1);
            doc.open();
            out.add(GetImageVariables(s, v));
        }
        return out;
    };
    return guarded(
        [&] {
            const imaging::PageDocument& doc = v.pageDocument();
            if (!doc.isOpen()) return Outcome();
            if (!doc.isModified()) return turn();
            return SettleAnnotationChanges(s, v).thenShown(turn);
        },
        [](const MirlError& e) { return Outcome::failed(QStringLiteral("mnuNextClick"), e); },
        QStringLiteral("QVModule"));
}

} // namespace mirl::core
