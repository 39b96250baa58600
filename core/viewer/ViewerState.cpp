/*
 * Brings the workspace's commands and captions in line with its page document. GetImageVariables
 * first copies the page and annotation-group counts into the session's handover. It then picks one
 * of three enabling tables: a TIFF is open, another file is open, or nothing is open. Last it
 * writes the captions and calls DisableViewer2. Commands wraps the view's setCommandEnabled so
 * lists of names are switched together.
 */
#include "core/viewer/ViewerState.h"

#include "core/Session.h"
#include "core/settings/Edition.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Hourglass.h"

#include <initializer_list>

namespace mirl::core {

namespace {

using Names = std::initializer_list<const char*>;

const Names kPageCommands = {"mnuFirst",     "mnuPrev",         "mnuNext",     "mnuLast",
                             "cmdFirstPage", "cmdPreviousPage", "cmdNextPage", "cmdLastPage"};
const Names kPageButtons = {"cmdFirstPage", "cmdPreviousPage", "cmdNextPage", "cmdLastPage"};

class Commands {
public:
    explicit Commands(WorkspaceView& v) : v_(v) {}
    void set(Names names, bool on) {
        for (const char* n : names)
            v_.setCommandEnabled(QLatin1String(n), on);
    }
    void set(const char* name, bool on) { v_.setCommandEnabled(QLatin1String(name), on); }
    // Enabled when `on`, else left as it is.
    void enableIf(Names names, bool on) {
        if (on) set(names, true);
    }

private:
    WorkspaceView& v_;
};

// The file-row data control stands at its end (no file row, or never queried).
bool fileRowsAtEnd(WorkspaceView& v) {
    const db::Recordset& rows = v.docPathRows();
    // A closed recordset counts as at its end, so file rows never queried disable email just as an
    // empty set does.
    return !rows.isOpen() || rows.eof();
}

void emailByFileRows(const Rights& rights, WorkspaceView& v, Commands& c) {
    // At the end email is off whatever the rights; past that it is only turned on with the email
    // right, and left as it stands without it.
    if (fileRowsAtEnd(v))
        c.set("mnuEmail", false);
    else if (permitted(rights, rights.PermEmail))
        c.set("mnuEmail", true);
}

void tiffShown(Session& s, WorkspaceView& v, Commands& c) {
    const imaging::PageDocument& doc = v.pageDocument();
    // Table A: output and editing.
    c.set("mnuNew", permitted(s.rights, s.rights.PermAdd));
    c.enableIf({"mnuFolder", "mnuDocument"}, permitted(s.rights, s.rights.PermAdd));
    // Without the delete right cmdDeleteRec is left untouched; with it, it is enabled only while
    // the grid has a current row.
    if (permitted(s.rights, s.rights.PermDel)) c.set("cmdDeleteRec", !v.docAtEnd());
    c.set("mnuDSUpload", permitted(s.rights, s.rights.PermDS));
    c.set("mnuWorkflow", permitted(s.rights, s.rights.PermWF));
    c.set({"mnuEmail", "mnuEmailDoc", "mnuEmailFolder"}, permitted(s.rights, s.rights.PermEmail));
    // The Document row too: a folder shown empty before turned it off.
    c.set({"mnuPrint", "mnuPrintDoc", "mnuView", "mnuPage", "mnuZoom", "mnuViewToolbox"}, true);
    c.set({"mnuInsertTif", "mnuInsertScan", "mnuInsertFile", "mnuAppendScan", "mnuAppendFile"},
          permitted(s.rights, s.rights.PermEdit));
    c.enableIf({"mnuAppendTif"}, permitted(s.rights, s.rights.PermEdit));
    // Table B: annotations.
    c.set({"mnuAnnotation", "mnuViewToolbox"}, true);
    // Read from the handover, which GetImageVariables filled from the open document just before.
    const bool groups = s.handover.AnnotGroupCount >= 1;
    c.set({"mnuDeleteSelected", "mnuHideAnnot", "mnuBurnIn"}, groups);
    // Stores the name of the last group at index count-1: with 3 groups, the group at index 2.
    if (groups) s.handover.AnnotGroupName = doc.annotationGroup(s.handover.AnnotGroupCount - 1);
    // Table C: pages.
    c.set(kPageCommands, s.handover.ImgPageCount != 1);
}

void otherShown(const Session& s, WorkspaceView& v, Commands& c) {
    // Another file type: workflow, print, view, page, zoom and annotation are off, and email
    // follows the file rows.
    c.set({"mnuWorkflow", "mnuPrint", "mnuView", "mnuPage", "mnuZoom", "mnuAnnotation"}, false);
    c.set(kPageButtons, false);
    emailByFileRows(s.rights, v, c);
}

void nothingShown(const Session& s, WorkspaceView& v, Commands& c) {
    // With nothing open, workflow stays on while the grid holds any document row.
    c.set("mnuWorkflow", v.docRowCount() != 0);
    c.set({"mnuPrintDoc", "mnuView", "mnuPage", "mnuZoom", "mnuAnnotation"}, false);
    c.set(kPageButtons, false);
    emailByFileRows(s.rights, v, c);
}

void captions(const Handover& handover, WorkspaceView& v) {
    const QString fraDocs = QStringLiteral("fraDocs");
    const QString frame1 = QStringLiteral("Frame1");
    // An empty grid zeroes both captions and returns before the file rows or the page document are
    // read.
    if (v.docRowCount() == 0) {
        v.setCaption(fraDocs, QStringLiteral("Documents: 0 of 0"));
        v.setCaption(frame1, QStringLiteral("Page: 0 of 0"));
        return;
    }
    v.setCaption(fraDocs,
                 QStringLiteral("%1%2 of %3")
                     .arg(handover.ShowVersions ? QStringLiteral("Versions: ") : QStringLiteral("Documents: "))
                     .arg(v.docPosition())
                     .arg(v.docRowCount()));
    const db::Recordset& rows = v.docPathRows();
    // A document without file rows shows zero pages, while file rows with no open page document
    // leave the page caption blank.
    if (!rows.isOpen() || rows.recordCount() == 0) {
        v.setCaption(frame1, QStringLiteral("Page: 0 of 0"));
        return;
    }
    imaging::PageDocument& doc = v.pageDocument();
    if (!doc.isOpen()) {
        v.setCaption(frame1, QString());
        return;
    }
    v.setCaption(frame1, QStringLiteral("Page: %1 of %2").arg(doc.page()).arg(handover.ImgPageCount));
    // In thumbnail view the strip gets a snapshot taken while the document is still open, and only
    // then is the document closed and the page commands disabled.
    if (v.thumbnailViewOn()) {
        // The pages as the viewer read them, from the file it read.
        v.ImgThumbnail1().setImage(doc.snapshot());
        v.ImgThumbnail1().setViewVisible(true);
        doc.close();
        v.DisablePage();
    }
}

} // namespace

Outcome GetImageVariables(Session& s, WorkspaceView& v) {
    // The busy pointer is shown while this object lives, so it covers the whole call, failures
    // included.
    ui::Hourglass busy;
    Outcome out;
    try {
        Commands c(v);
        const imaging::PageDocument& doc = v.pageDocument();
        if (doc.isOpen()) {
            // Stored before any table runs, since tiffShown and captions read these counts back
            // from the handover.
            s.handover.AnnotGroupCount = doc.annotationGroupCount();
            s.handover.ImgPageCount = doc.pageCount();
            if (doc.fileType() == imaging::kFileTypeTiff)
                tiffShown(s, v, c);
            else
                otherShown(s, v, c);
        } else {
            nothingShown(s, v, c);
        }
        captions(s.handover, v);
        v.DisableViewer2();
    } catch (const MirlError& e) {
        out = Outcome::failed(QStringLiteral("GetImageVariables"), e, Outcome::Form::SourceNumberDescription);
    }
    return out;
}

} // namespace mirl::core
