/*
 * Turns the workspace viewer to the next page, first settling any annotations not yet saved. The
 * user either saves them to the save target or drops the annotation group and leaves annotation
 * mode. Each display refreshes the session's image variables through GetImageVariables.
 */
#include "core/PageTurning.h"

#include "core/Session.h"
#include "core/ViewerState.h"
#include "core/WorkingCopies.h"
#include "core/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/ImageControls.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::core {

namespace {

void showFile(Session& s, WorkspaceView& v, const QString& path) {
    imageview::ImageEdit& img = v.ImgEdit1();
    img.setImage(path);
    img.display();
    GetImageVariables(s, v);
}

void settleChanges(Session& s, WorkspaceView& v) {
    imageview::ImageEdit& img = v.ImgEdit1();
    const int answer = ui::MsgBox(QStringLiteral("Save changes?"), ui::vbYesNo | ui::vbInformation,
                                  QStringLiteral("Annotations Made"));
    // Yes saves to the save target, deletes the working copy file and shows the saved file. Any
    // other answer drops the annotation group instead.
    if (answer == ui::vbYes) {
        const QString target = SaveTarget(s, img.image());
        img.saveAs(target);
        DeleteWorkingCopyFile(s);
        showFile(s, v, target);
        return;
    }
    GetImageVariables(s, v);
    img.deleteAnnotationGroup(s.AnnotGroupName);
    GetImageVariables(s, v);
    s.AnnotationMode = false;
    if (s.WorkingCopyActive) {
        showFile(s, v, SaveTarget(s, img.image()));
        DeleteWorkingCopyFile(s);
        s.WorkingCopyActive = false;
    }
}

} // namespace

// Returns at once when no image is shown. Otherwise changes are settled first, so the turn starts
// from whatever file settleChanges left on display.
void mnuNextClick(Session& s, WorkspaceView& v) {
    try {
        imageview::ImageEdit& img = v.ImgEdit1();
        if (!img.imageDisplayed()) return;
        if (img.imageModified()) settleChanges(s, v);
        const int count = img.pageCount();
        const int page = img.page();
        // Advances only when not on the last page: with 5 pages, page 3 goes to 4 and page 5
        // stays.
        if (count != page) {
            img.setPage(page + 1);
            img.display();
            GetImageVariables(s, v);
        }
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("mnuNextClick: %1 - %2").arg(e.number()).arg(e.description()),
                   ui::vbOKOnly);
        ui::setBusy(false);
    }
}

} // namespace mirl::core
