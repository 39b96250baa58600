/*
 * Carries out the workspace's viewer menu, toolbar and thumbnail commands against the page
 * document, page viewer and thumbnail strip supplied by ViewerCommandsView. Most commands first
 * check that a page is shown, then the session's rights, archived copies and that the shown page
 * is still the one the user saw. After that they settle core outcomes that update the handover
 * state and image variables. Page edits go through storedFileForEdit, which makes the viewer hold
 * the live stored file. Annotation and burn-in work on a working copy made by CreateWorkingCopy.
 * The thumbnail view closes the document and switches the page rows off until the user returns.
 * Failures are caught per command and shown in boxes, with the busy cursor cleared.
 */
#include "workspace/ViewerCommands.h"

#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/pages/DocImport.h"
#include "core/pages/PageDisplay.h"
#include "core/pages/PageFileOps.h"
#include "core/pages/PageInsert.h"
#include "core/pages/ScannerCommands.h"
#include "core/pages/TiffJoin.h"
#include "core/pages/WorkingCopies.h"
#include "core/records/FolderCascade.h"
#include "core/records/FolderRecords.h"
#include "core/store/DocumentFiles.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Recordset.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"
#include "windowhost/PageFileWrites.h"
#include "workspace/AccessDenied.h"
#include "workspace/CommandSurface.h"
#include "workspace/Confirm.h"
#include "workspace/CustomZoom.h"
#include "workspace/Log.h"
#include "workspace/PageDeletion.h"
#include "workspace/ViewerRules.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>

#include <optional>

namespace mirl::workspace {

namespace {

// The source passed to currentError for failures caught in these commands.
const QString kViewerCommandsSource = QStringLiteral("frmMainQV");

// Used only inside catch blocks, to build the MirlError that is then shown or logged.
MirlError viewerCommandsFailure() {
    return currentError(kViewerCommandsSource, QStringLiteral("Unknown failure"));
}

// "<tag>: <source> - <number> - <description>" in a box of the program.
void failed(const QString& tag, const MirlError& e) {
    // The busy cursor is cleared after the box, so a caller that ends in failed needs no clearing
    // of its own.
    ui::MsgBox(QStringLiteral("%1: %2 - %3 - %4").arg(tag, e.source()).arg(e.number()).arg(e.description()),
               ui::vbOKOnly);
    ui::setBusy(false);
}

// The rows the thumbnail view switches off and on, in this order.
const char* const kPageRows[] = {
    "mnuView",       "mnuPage",      "mnuZoomIn",       "mnuZoomOut",  "mnuFitHeight",
    "mnuFitWidth",   "mnuBestFit",   "mnuActualSize",   "mnuZoom25",   "mnuZoom50",
    "mnuZoom75",     "mnuZoom100",   "mnuZoom200",      "mnuZoom400",  "mnuCustom",
    "mnuAnnotation", "cmdFirstPage", "cmdPreviousPage", "cmdNextPage", "cmdLastPage",
};

// The captions that setToolboxShown and switchPageRows write; the toolbox pair keeps the ampersand
// of the menu accelerator.
const QString kViewToolbox = QStringLiteral("&View Toolbox...");
const QString kHideToolbox = QStringLiteral("&Hide Toolbox...");
const QString kThumbnailView = QStringLiteral("Thumbnail View");
const QString kNormalView = QStringLiteral("Normal View");

// The Delete key of the page viewer goes to the workspace, which decides
// whether marks may go.
class DeleteKey : public QObject {
public:
    // Its parent is the viewer, so the filter is deleted with the viewer.
    DeleteKey(QObject* viewer, std::function<void()> onDelete)
        : QObject(viewer), onDelete_(std::move(onDelete)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Delete is consumed here and never reaches the viewer; other keys and events pass on.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            onDelete_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onDelete_;
};

// A step of the last-page button: it runs whatever the step before did.
void pastFailure(const char* step, const std::function<void()>& body) {
    // A failure is logged and swallowed, so the next step of cmdLastPageClick still runs; the user
    // sees nothing of it.
    try {
        body();
    } catch (...) {
        const MirlError e = viewerCommandsFailure();
        qCInfo(lcWorkspace) << "cmdLastPage:" << step << e.number() << e.description();
    }
}

} // namespace

// The view is held by reference and must outlive these commands.
ViewerCommands::ViewerCommands(ViewerCommandsView& v) : v_(v) {}

ViewerCommands::~ViewerCommands() = default;

core::Session& ViewerCommands::s() {
    return v_.session();
}

imaging::PageDocument& ViewerCommands::pageDocument() {
    return v_.pageDocument();
}

imageview::PageView& ViewerCommands::view() {
    return v_.pageView();
}

// A page counts as shown exactly when the page document is open; most commands return at once
// otherwise.
bool ViewerCommands::displayed() {
    return pageDocument().isOpen();
}

// Every viewer event goes through the view's run under its handler's name.
void ViewerCommands::react(const QString& name, const std::function<void()>& body) {
    v_.run(name, body);
}

// ---------------------------------------------------------------------------
// The save question and page moves

bool ViewerCommands::askToSave() {
    // The return value says whether there were unsaved changes to ask about, not whether they were
    // saved. Nothing is asked for an unmodified page.
    if (!pageDocument().isModified()) return false;
    // The question keeps annotation mode as it is; only its callers end it.
    const bool mode = s().handover.AnnotationMode;
    // Settling the question may change AnnotationMode. It is put back afterwards, so a caller such
    // as NextPage decides whether the mode ends.
    windowhost::settle(core::SettleAnnotationChanges(s(), v_.workspace()));
    s().handover.AnnotationMode = mode;
    return true;
}

void ViewerCommands::CheckForAnnotations() {
    // Any failure of the question is shown as number and description, and busy is cleared.
    try {
        askToSave();
    } catch (...) {
        const MirlError e = viewerCommandsFailure();
        ui::MsgBox(QStringLiteral("%1 %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
        ui::setBusy(false);
    }
}

// The model moves first, the document then reads that page, and finally the workspace's image
// variables are refreshed to match.
void ViewerCommands::goToPage(int page) {
    v_.model().movePage(page);
    pageDocument().open();
    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
}

void ViewerCommands::PrevPage() {
    // Reachable from the toolbar while no page shows: then there is no page
    // to step from.
    if (!displayed()) return;
    // Unlike FirstPage, an unsaved change does not stop the step: after the question the page
    // moves anyway.
    askToSave();
    const int page = v_.model().page();
    // On page 1 nothing moves, but the question has already been asked.
    if (page == 1) return;
    goToPage(page - 1);
}

void ViewerCommands::FirstPage() {
    if (!displayed()) return;
    CheckForAnnotations();
    if (pageDocument().isModified()) return; // not saved: the change stays shown
    goToPage(1);
}

void ViewerCommands::NextPage() {
    if (!displayed()) return;
    // Asking ends annotation mode here; with no changes to ask about, the mode stays as it was.
    if (askToSave()) s().handover.AnnotationMode = false;
    const int page = v_.model().page();
    // On the last page nothing moves.
    if (page == pageDocument().pageCount()) return;
    goToPage(page + 1);
}

void ViewerCommands::LastPage() {
    if (!displayed()) return;
    CheckForAnnotations();
    if (pageDocument().isModified()) return; // not saved: the change stays shown
    goToPage(pageDocument().pageCount());
}

// Each step runs even when the one before it failed; only an unsaved change still showing stops
// the move. Failures are logged, not shown.
void ViewerCommands::cmdLastPageClick() {
    pastFailure("question", [this] {
        if (displayed()) CheckForAnnotations();
    });
    if (displayed() && pageDocument().isModified()) return; // not saved: the change stays shown
    // As in goToPage, the model moves before the document opens, but each step is guarded on its
    // own.
    pastFailure("page", [this] { v_.model().movePage(pageDocument().pageCount()); });
    pastFailure("display", [this] { pageDocument().open(); });
    pastFailure("state", [this] { windowhost::settle(core::GetImageVariables(s(), v_.workspace())); });
}

// ---------------------------------------------------------------------------
// Thumbnails

void ViewerCommands::ThumbnailView() {
    // Toggles between the viewer and the strip; thumbnailView_, kept by switchPageRows, tells
    // which way. A document whose image name is empty does nothing in either direction.
    ui::setBusy(true);
    try {
        imaging::PageDocument& doc = pageDocument();
        imageview::ThumbnailStrip& strip = v_.thumbnailStrip();
        if (!doc.image().isEmpty()) {
            if (!thumbnailView_) {
                // The pages as the viewer read them, from the file it read.
                strip.setImage(doc.snapshot());
                strip.setViewVisible(true);
                // The document is closed while the strip shows, so displayed() is false and the
                // page commands return at once.
                doc.close();
                DisablePage();
                SelectedThumbPage = 0;
            } else {
                // The count is read before the strip is emptied, to check SelectedThumbPage below.
                const int count = strip.pageCount();
                strip.setImage(QString());
                strip.setViewVisible(false);
                // Read again through its folder: something put in its place
                // that may not be read leaves the viewer empty, as a file
                // that is gone does, and the box says why.
                std::optional<MirlError> refused;
                // A file no longer present is not opened. The document stays closed, and the else
                // branch restores the rows around an empty viewer.
                if (doc.imageAt().present()) {
                    // A thumbnail clicked in an earlier document may be past
                    // the end of this one.
                    const bool chosen = SelectedThumbPage >= 1 && SelectedThumbPage <= count;
                    // For example, thumbnail 5 chosen in a 3-page file falls back to page 1. 0,
                    // meaning none chosen, also gives page 1.
                    v_.model().movePage(chosen ? SelectedThumbPage : 1);
                    try {
                        doc.open();
                    } catch (const MirlError& e) {
                        // The failure is kept, not rethrown, so the rows are switched back on
                        // before it is reported.
                        refused = e;
                    }
                }
                if (doc.isOpen() && !refused) {
                    strip.setViewVisible(false);
                    EnablePage();
                    // The page rows follow the page shown again (one page,
                    // viewer edition).
                    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
                } else {
                    // The viewer is left empty when the file could not be read.
                    doc.close();
                    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
                    EnablePage();
                    // The failure is rethrown only after EnablePage, to the catch below, which
                    // shows it.
                    if (refused) throw *refused;
                }
            }
        }
    } catch (...) {
        // Any failure, including the rethrown refusal, ends in a source - number - description
        // box; busy is cleared after it either way.
        const MirlError e = viewerCommandsFailure();
        ui::MsgBox(QStringLiteral("%1 - %2 - %3").arg(e.source()).arg(e.number()).arg(e.description()),
                   ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void ViewerCommands::switchPageRows(bool on) {
    ui::setBusy(true);
    try {
        for (const char* name : kPageRows)
            v_.commands().setEnabled(QLatin1String(name), on);
        // The flag follows the rows: it is true exactly while they are switched off.
        thumbnailView_ = !on;
        // While the rows are off, the row offers "Normal View" to come back; while on, it offers
        // "Thumbnail View".
        v_.commands().setCaption(QStringLiteral("mnuThumb"), on ? kThumbnailView : kNormalView);
        // Nothing the viewer edition switches off comes back.
        if (on) v_.workspace().DisableViewer2();
    } catch (...) {
        const MirlError e = viewerCommandsFailure();
        ui::MsgBox(QStringLiteral("%1 - %2 - %3").arg(e.source()).arg(e.number()).arg(e.description()),
                   ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void ViewerCommands::DisablePage() {
    // Also run when another document comes into the strip: a thumbnail
    // clicked in the one before is no choice in this one.
    SelectedThumbPage = 0;
    switchPageRows(false);
}

void ViewerCommands::EnablePage() {
    switchPageRows(true);
}

void ViewerCommands::ImgThumbnail1Click(int thumbNumber) {
    // Thumbnail numbers start at 1, and anything lower is ignored. For example, a click on 2 of 6
    // captions Frame1 "Page: 2 of 6".
    if (thumbNumber < 1) return;
    // Remembered for ThumbnailView, which opens this page when the viewer comes back.
    SelectedThumbPage = thumbNumber;
    v_.commands().setCaption(
        QStringLiteral("Frame1"),
        QStringLiteral("Page: %1 of %2").arg(thumbNumber).arg(v_.thumbnailStrip().pageCount()));
}

void ViewerCommands::ImgThumbnail1DblClick(int thumbNumber) {
    if (thumbNumber < 1) return;
    ImgThumbnail1Click(thumbNumber);
    // The strip's own snapshot is shown. A null snapshot, with no file in the strip, opens no
    // window.
    const imaging::TiffSnapshot shown = v_.thumbnailStrip().snapshot();
    if (!shown.isNull()) v_.showPageWindow(shown, thumbNumber);
}

void ViewerCommands::ImgThumbnail1RightButton(const QPoint& globalPos) {
    v_.popupZoomMenu(globalPos);
}

// ---------------------------------------------------------------------------
// Annotation

void ViewerCommands::leaveAnnotationMode() {
    // Clears the mode, hides the palette and resets the toolbox caption. Nothing about the marks
    // is saved or asked here.
    s().handover.AnnotationMode = false;
    view().hidePalette();
    setToolboxShown(false);
}

QString ViewerCommands::storedFileShown() {
    const core::Handover& h = s().handover;
    // While a working copy is active the viewer shows the copy, so the stored file behind it is
    // OrigImagePath. An empty OrigImagePath falls back to the viewer's own file.
    return h.WorkingCopyActive && !h.OrigImagePath.isEmpty() ? h.OrigImagePath : pageDocument().image();
}

bool ViewerCommands::refusedAsArchived() {
    // True, after a box, when the shown stored file is an archived copy; callers then return at
    // once.
    if (!core::pagefiles::isArchivedCopy(s().link, storedFileShown())) return false;
    ui::MsgBox(core::pagefiles::archivedPagesText(), ui::vbOKOnly | ui::vbExclamation);
    return true;
}

void ViewerCommands::setToolboxShown(bool on) {
    // Only the flag and the caption change; callers show or hide the palette themselves.
    toolboxShown_ = on;
    v_.commands().setCaption(QStringLiteral("mnuViewToolbox"), on ? kHideToolbox : kViewToolbox);
}

void ViewerCommands::ViewToolbox() {
    if (!displayed()) return;
    // Opening checks rights, archive, the shown page and the working copy in that order; any
    // refusal leaves the toolbox closed.
    if (!toolboxShown_) {
        // Marks the user keeps are saved into the document's file.
        if (!viewer::mayRewritePages(s().rights)) {
            AccessDenied(QStringLiteral("Annotation"));
            return;
        }
        if (refusedAsArchived()) return;
        // The copy to mark up shows the page the user saw.
        if (!view().confirmShownPage()) return;
        // Marks go onto a working copy; the check below confirms the viewer now shows that copy.
        windowhost::settle(core::CreateWorkingCopy(s(), v_.workspace()));
        // Without a copy (its failure has been shown) there is nothing to
        // annotate safely.
        if (!s().handover.WorkingCopyActive ||
            !core::pagefiles::samePath(pageDocument().image(), s().handover.WorkingCopyPath))
            return;
        s().handover.AnnotationMode = true;
        view().showPalette();
        setToolboxShown(true);
        v_.commands().setDefaultButton(QStringLiteral("cmdAdd"), false);
    } else {
        leaveAnnotationMode();
    }
}

void ViewerCommands::ViewAnnot() {
    if (!displayed()) return;
    // The state is read from the menu caption. Any caption other than the two expected ones leaves
    // everything as it is.
    const QString caption = v_.commands().caption(QStringLiteral("mnuHideAnnot"));
    if (caption == QLatin1String("&View Annotations..."))
        annotationsShown_ = true;
    else if (caption == QLatin1String("&Hide Annotations..."))
        annotationsShown_ = false;
    else
        return;
    // The caption now names the opposite action; for example, after "View" it reads "Hide".
    v_.commands().setCaption(QStringLiteral("mnuHideAnnot"), annotationsShown_
                                                                 ? QStringLiteral("&Hide Annotations...")
                                                                 : QStringLiteral("&View Annotations..."));
    view().setGroupVisible(s().handover.AnnotGroupName, annotationsShown_);
}

void ViewerCommands::BurnIn() {
    if (!displayed()) return;
    if (!viewer::mayRewritePages(s().rights)) {
        AccessDenied(QStringLiteral("Burn-In Annotations"));
        return;
    }
    if (refusedAsArchived()) return;
    // Marks are burned into the page the user saw only.
    if (!view().confirmShownPage()) return;
    // Pending marks are saved, a fresh working copy is made, the annotation group is burned into
    // it, and the save prompt follows.
    ui::setBusy(true);
    try {
        imaging::PageDocument& doc = pageDocument();
        // Marks drawn on the working copy and not saved yet go with it into
        // the copy that is burned.
        if (s().handover.WorkingCopyActive && doc.isModified() &&
            core::pagefiles::samePath(doc.image(), s().handover.WorkingCopyPath))
            doc.save();
        const QString before = s().handover.WorkingCopyPath;
        windowhost::settle(core::CreateWorkingCopy(s(), v_.workspace()));
        // A WorkingCopyPath equal to the one before means no new copy was made, so the old one
        // would be burned; that stops the burn too.
        if (!s().handover.WorkingCopyActive || s().handover.WorkingCopyPath == before ||
            !core::pagefiles::samePath(doc.image(), s().handover.WorkingCopyPath)) {
            ui::setBusy(false);
            return; // no copy: CreateWorkingCopy has said why
        }
        doc.burnIn(s().handover.AnnotGroupName);
        windowhost::settle(core::PromptSaveChanges(s(), v_.workspace()));
    } catch (...) {
        // failed clears busy itself, so the return skips the later clear.
        failed(QStringLiteral("BurnIn"), viewerCommandsFailure());
        return;
    }
    ui::setBusy(false);
}

void ViewerCommands::StampImage(const QString& imagePath) {
    try {
        // The model is put on page 1 before the stamp is shown. Only MirlError is caught, and busy
        // is cleared either way.
        v_.model().movePage(1);
        windowhost::settle(core::StampAndShow(s().link, v_.workspace(), imagePath));
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("StpImg: %1 - %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void ViewerCommands::mnuDeleteSelectedClick() {
    if (!displayed()) return;
    if (!viewer::mayRewritePages(s().rights)) {
        AccessDenied(QStringLiteral("Annotation"));
        return;
    }
    if (refusedAsArchived()) return;
    if (ui::MsgBox(QStringLiteral("Delete selected annotation(s)?"), ui::vbYesNo,
                   QStringLiteral("Annotation Delete Confirmation")) != ui::vbYes)
        return;
    // The user's yes comes before any mark is removed.
    view().deleteSelectedMarks();
    // The image variables are refreshed after the deletion.
    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
}

void ViewerCommands::RemoveSelectedAnnotations() {
    // Silent: a failure of the viewer is passed over.
    try {
        // This is the Delete key's counterpart of mnuDeleteSelectedClick. Each check that would
        // show a box there returns quietly here, and nothing is asked.
        if (!displayed() || !view().hasSelectedMarks()) return;
        if (!viewer::mayRewritePages(s().rights)) return;
        if (core::pagefiles::isArchivedCopy(s().link, storedFileShown())) return;
        view().deleteSelectedMarks();
        windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
    } catch (...) {
        qCInfo(lcWorkspace) << "RemoveSelectedAnnotations:" << viewerCommandsFailure().description();
        ui::setBusy(false);
    }
}

void ViewerCommands::mnuHideAnnotClick() {
    if (!displayed()) return;
    // The flag is toggled directly, and the session's annotation group is shown or hidden to
    // match.
    annotationsShown_ = !annotationsShown_;
    v_.commands().setCaption(QStringLiteral("mnuHideAnnot"), annotationsShown_
                                                                 ? QStringLiteral("Hide Annotations")
                                                                 : QStringLiteral("View Annotations"));
    view().setGroupVisible(s().handover.AnnotGroupName, annotationsShown_);
}

void ViewerCommands::ImgEdit1MarkEnd(int markKind) {
    // After a filled rectangle is finished, the fill colour is set to black again.
    if (markKind == int(imaging::MarkKind::FilledRect)) view().setFillColor(Qt::black);
    // The page now has a group: the annotation rows and the group they act
    // on follow.
    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
}

void ViewerCommands::ImgEdit1ToolSelected(int tool) {
    if (tool == imageview::PageView::FilledRectTool) view().setFillColor(Qt::black);
    // Without an annotation tool the mouse selects marks and draws the
    // rectangle to zoom to.
    if (tool == imageview::PageView::NoTool) view().setTool(imageview::PageView::SelectTool);
}

void ViewerCommands::annotateShownDocument() {
    // Annotation mode is kept only if a working copy of the document now shown can be made and is
    // what the viewer shows. Otherwise the mode, palette and toolbox go.
    if (!s().handover.AnnotationMode) return;
    if (!displayed() || refusedAsArchived()) {
        leaveAnnotationMode();
        return;
    }
    windowhost::settle(core::CreateWorkingCopy(s(), v_.workspace()));
    if (!s().handover.WorkingCopyActive ||
        !core::pagefiles::samePath(pageDocument().image(), s().handover.WorkingCopyPath))
        leaveAnnotationMode();
}

void ViewerCommands::ImgEdit1ToolPaletteHidden() {
    // The palette was closed, so the mode and caption follow. The annotations are then put to the
    // save prompt.
    setToolboxShown(false);
    s().handover.AnnotationMode = false;
    windowhost::settle(core::PromptSaveAnnotations(s(), v_.workspace()));
}

// ---------------------------------------------------------------------------
// View and zoom

void ViewerCommands::mnuScaleToGrayClick() {
    QAction* row = v_.scaleToGrayRow();
    // The click has turned the row's check mark over already.
    if (!displayed()) {
        // With no page, the check mark is turned back so it keeps matching the viewer's setting.
        row->setChecked(!row->isChecked());
        return;
    }
    view().setScaleToGray(row->isChecked());
    view().refresh();
}

void ViewerCommands::mnuZoomInClick() {
    if (!displayed()) return;
    v_.CheckAnnotationBox();
    // The zoom changes only when the workspace rule allows it for the current zoom; the view is
    // refreshed either way.
    if (viewer::workspaceZoomsIn(view().zoom())) view().setZoom(view().zoom() + viewer::kZoomStep);
    view().refresh();
}

void ViewerCommands::mnuZoomOutClick() {
    if (!displayed()) return;
    v_.CheckAnnotationBox();
    if (viewer::workspaceZoomsOut(view().zoom())) view().setZoom(view().zoom() - viewer::kZoomStep);
    view().refresh();
}

void ViewerCommands::fitClick(int fit) {
    // fit is one of imaging's fit modes and is passed through unchanged.
    if (!displayed()) return;
    v_.CheckAnnotationBox();
    view().fitTo(fit);
}

void ViewerCommands::zoomClick(int percent) {
    if (!displayed()) return;
    v_.CheckAnnotationBox();
    // percent becomes the zoom value directly; for example, 200 for the 200% row.
    view().setZoom(float(percent));
    view().refresh();
}

void ViewerCommands::mnuCustomClick() {
    if (!displayed()) return;
    CheckForAnnotations();
    // The dialog mode is set before the dialog is built.
    s().handover.DialogMode = QStringLiteral("ZOOM");
    {
        // The dialog lives in this block, so it is destroyed before the viewer refreshes.
        CustomZoom dialog(s(), view(), pageDocument(), v_.formWidget().windowIcon(), &v_.formWidget());
        ui::execModal(dialog);
    }
    view().refresh();
}

void ViewerCommands::ImgEdit1SelectionRectDrawn(const QRect& rect) {
    // Rectangles that the workspace's rule refuses by size are ignored.
    if (viewer::rubberBandZooms(rect.width(), rect.height())) view().zoomToRect(rect);
}

void ViewerCommands::ImgEdit1RightButton(const QPoint& globalPos) {
    v_.popupZoomMenu(globalPos);
}

void ViewerCommands::ImgEdit1DblClick() {
    imaging::PageDocument& doc = pageDocument();
    // No page window opens in annotation mode.
    if (!doc.isOpen() || s().handover.AnnotationMode) return;
    // The file as the viewer read it, while it is still there.
    const imaging::TiffSnapshot shown = doc.snapshot();
    // Only a file still present and of a page file kind opens a page window, at the page shown.
    if (shown.isNull() || !shown.at().present() || !core::IsPageFileKind(shown.path())) return;
    v_.showPageWindow(shown, doc.page());
}

// ---------------------------------------------------------------------------
// Page edits

FileAt ViewerCommands::storedFileForEdit() {
    // Returns where the stored file is, ready to edit, or a null FileAt after a box or refusal.
    // The steps are: confirm the page, ask to save, leave annotation mode, read the current file
    // row, resolve it, refuse archived or unlocated files, then make the viewer hold the live
    // file.
    imageview::PageView& img = view();
    // Only the page the user saw is changed.
    if (!img.confirmShownPage()) return {};
    askToSave();
    if (s().handover.AnnotationMode || img.paletteVisible()) leaveAnnotationMode();
    db::Recordset& rows = v_.workspace().docPathRows();
    // A closed recordset, or one before its first or after its last row, has no current row and so
    // no file.
    if (!rows.isOpen() || rows.bof() || rows.eof()) {
        ui::MsgBox(QStringLiteral("The document has no stored file to change."),
                   ui::vbOKOnly | ui::vbExclamation);
        return {};
    }
    core::StoredFileRow row = core::storedFileRow(rows);
    const core::DocumentFile file = core::resolveDocumentFile(core::fileTrees(s().link), row);
    if (file.where == core::DocumentFile::Where::Archived) {
        ui::MsgBox(core::pagefiles::archivedPagesText(), ui::vbOKOnly | ui::vbExclamation);
        return {};
    }
    // Any place other than Live or Archived is reported as not located.
    if (file.where != core::DocumentFile::Where::Live) {
        // The stored file is the one changed: it is the one named.
        row.archived = false;
        ui::MsgBox(core::CouldNotLocateText(s().link.ImageStoragePath, row, file, true), ui::vbOKOnly);
        return {};
    }
    core::seam::reach("document file opened");
    // The viewer must hold the very file the row names now, read through
    // its folder: else that file is shown, from the descriptor just opened,
    // at the page the user saw wherever it holds it now.
    const imaging::PageDocument& doc = pageDocument();
    // The viewer is made to show the resolved file when a working copy is shown, when the document
    // is not read through its held folder, or when its snapshot is of another file.
    if (s().handover.WorkingCopyActive || !doc.imageAt().inHeldFolder() ||
        !doc.snapshot().isFile(*file.file)) {
        // The viewer leaves any working copy, so its state is dropped.
        core::ClearWorkingCopyState(s());
        const bool kept = img.showKeepingPage(file.file->at(), file.fd());
        windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
        // When the page could not be kept, nothing is edited.
        if (!kept) return {};
    }
    return doc.imageAt();
}

void ViewerCommands::turnPage(const QString& subject, const std::function<void()>& turn) {
    // The three turn rows share this order: page shown, rights, stored file, turn in memory, save.
    // A stored file that cannot be had stops the command before anything turns.
    if (!displayed()) return;
    if (!viewer::mayRewritePages(s().rights)) {
        AccessDenied(subject);
        return;
    }
    if (storedFileForEdit().isNull()) return;
    turn();
    // Being saved elsewhere: the turn stays shown, to save again.
    if (!windowhost::saveUnlessBusy([this] { pageDocument().save(); })) return;
    // Another window's pages saved meanwhile may have moved this one.
    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
}

// 270 degrees turns left, 90 right and 180 flips.
void ViewerCommands::mnuRotLeftClick() {
    turnPage(QStringLiteral("Rotate Left"), [this] { pageDocument().rotate(270); });
}

void ViewerCommands::mnuRotRightClick() {
    turnPage(QStringLiteral("Rotate Right"), [this] { pageDocument().rotate(90); });
}

void ViewerCommands::mnuFlipClick() {
    turnPage(QStringLiteral("Flip"), [this] { pageDocument().rotate(180); });
}

void ViewerCommands::mnuInsertFileClick() {
    if (!displayed()) return;
    if (!viewer::mayRewritePages(s().rights)) {
        AccessDenied(QStringLiteral("Insert TIF"));
        return;
    }
    if (storedFileForEdit().isNull()) return;
    // The mode string tells InsertAppendPages where the pages go; settlePageFiles settles its
    // outcome under that handler's name.
    windowhost::settlePageFiles(s(), &v_.formWidget(),
                                core::InsertAppendPages(s(), v_.workspace(), QStringLiteral("Insert")),
                                QStringLiteral("InsertAppendPages"));
}

void ViewerCommands::mnuAppendFileClick() {
    if (!displayed()) return;
    if (!viewer::mayRewritePages(s().rights)) {
        AccessDenied(QStringLiteral("Append TIF"));
        return;
    }
    if (storedFileForEdit().isNull()) return;
    windowhost::settlePageFiles(s(), &v_.formWidget(),
                                core::InsertAppendPages(s(), v_.workspace(), QStringLiteral("Append")),
                                QStringLiteral("InsertAppendPages"));
}

void ViewerCommands::mnuDelPageClick() {
    DeleteImages();
}

void ViewerCommands::DeleteImages() {
    imaging::PageDocument& doc = pageDocument();
    if (!doc.isOpen()) return;
    // Rights, then the stored file, then the deletion made from the snapshot as seen. The snapshot
    // is taken after storedFileForEdit, so it is of the live file the viewer now holds.
    if (windowhost::settle(PageDeletion::allowed(s())) != core::Outcome::Kind::Done) return;
    const FileAt document = storedFileForEdit();
    if (document.isNull()) return;
    // The pages as the user saw them: what is deleted is those pages, even
    // when another window saved the file while the question was open.
    core::Result<std::optional<PageDeletion>> opened =
        PageDeletion::open(s(), doc.snapshot(), doc.page(), doc.pageCount());
    // A refused open has shown its box through settle; opened.value is used only after Done.
    if (windowhost::settle(std::move(opened.outcome)) != core::Outcome::Kind::Done) return;
    PageDeletion& deletion = *opened.value;
    // The dialog is sized to the current page count and is destroyed inside the lambda, before
    // anything is deleted.
    const PageRange answer = [&] {
        Confirm dialog(doc.pageCount(), &v_.formWidget());
        return ui::askModal(dialog);
    }();
    // Shared by a refused whole-file cut and a failed page cut. If the file is still there, it is
    // shown again as it is now. If not, the viewer empties and one box names the file.
    const auto changedElsewhere = [&] {
        if (document.present()) {
            windowhost::settle(PageDeletion::changedElsewhere());
            doc.setImage(document);
            doc.open();
        } else {
            // Deleted meanwhile: said once, naming it; there is nothing to show again.
            doc.close();
            doc.setImage(QString());
            ui::MsgBox(imageview::PageView::lostPageText(true, document.path()),
                       ui::vbOKOnly | ui::vbExclamation);
        }
        windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
    };
    const PageCut cut = deletion.cut(answer);
    switch (cut.kind) {
    case PageCut::Nothing:
        break;
    case PageCut::ChangedElsewhere:
        return changedElsewhere();
    case PageCut::InvalidRange:
        windowhost::settle(PageDeletion::invalidRange());
        return;
    case PageCut::WholeFile:
        // What follows is told once the file has gone, or was refused.
        return deleteFileShown(deletion, answer.choice == PageRange::All,
                               answer.choice == PageRange::Current);
    case PageCut::Pages:
        // False means nothing was deleted because the file changed meanwhile.
        if (!deletion.deletePages(cut.from, cut.pages)) return changedElsewhere();
        doc.close();
        // Current lets GetImage show what comes next. A range goes back to page 1 of what is left;
        // for example, deleting pages 2 to 3 of 5 shows page 1 of 3.
        if (answer.choice == PageRange::Current) {
            windowhost::settle(core::GetImage(s(), v_.workspace()));
        } else {
            v_.model().movePage(1);
            doc.open();
        }
        break;
    }
    // Nothing, and both page-cut branches, end by refreshing the image variables.
    windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
}

void ViewerCommands::deleteFileShown(const PageDeletion& deletion, bool requery, bool current) {
    // Both ids are read now, from the row current when the user answered.
    const qint32 docID = core::pagefiles::currentDocID(v_.workspace());
    const QVariant docPathID = v_.workspace().docPathRows().value(QStringLiteral("DocPathID"));
    // Removed once another station's change of the file rows is over: the
    // workspace shows the wait, which can be left. The page stays shown
    // until its file has gone; a removal refused leaves it as it was.
    struct Removed {
        QStringList left;
        std::optional<MirlError> failed;
    };
    // A cancelled wait (DialogCancelled) shows no box; any other failure does. Current clears busy
    // either way.
    const auto refused = [current](const MirlError& e) {
        if (e.number() != err::DialogCancelled) ui::showError(QStringLiteral("mnuDelPage"), e);
        if (current) ui::setBusy(false);
    };
    db::runLocked(
        s().link.sharedConn(), PageDeletion::removalLock(&v_.formWidget()),
        [deletion = PageDeletion(deletion), docPathID]() mutable {
            try {
                return Removed{deletion.removeFile(docPathID), {}};
            } catch (const MirlError& e) {
                return Removed{{}, e};
            }
        },
        [this, requery, current, docID, docPathID, refused](const Removed& removed) {
            // The same refused handler is given to runLocked as its last argument, so a removal
            // failure and a failure of the lock itself end alike.
            if (removed.failed) return refused(*removed.failed);
            // The document id is passed only when the file rows are to be read again.
            fileRemoved(docPathID, requery ? std::optional<qint32>(docID) : std::nullopt, removed.left);
            if (current) ui::setBusy(false);
            windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
        },
        refused);
}

void ViewerCommands::fileRemoved(const QVariant& docPathID, std::optional<qint32> requeryDoc,
                                 const QStringList& left) {
    // Empties the viewer and drops the removed row from the workspace's file rows by DocPathID,
    // first match only. It then reads the rows again when asked and shows the files that stayed.
    imaging::PageDocument& doc = pageDocument();
    doc.close();
    doc.setImage(QString());
    db::Recordset& rows = v_.workspace().docPathRows();
    const int id = rows.fieldIndex(QStringLiteral("DocPathID"));
    // Without a DocPathID column, the index is -1 and the search is skipped.
    for (int row = 0; id >= 0 && row < rows.recordCount(); ++row)
        if (rows.valueAt(row, id) == docPathID) {
            rows.removeRow(row);
            break;
        }
    // Reading the rows again replaces the whole recordset.
    if (requeryDoc) rows = PageDeletion::fileRows(s(), *requeryDoc);
    // The files that stayed are told in the box of a stopped outcome.
    if (!left.isEmpty()) windowhost::settle(core::Outcome::stopped(core::keptFilesBox(left)));
}

// ---------------------------------------------------------------------------
// Scanning

void ViewerCommands::SelectScanner() {
    try {
        // Unlike ScannerPref, no busy cursor is set here; a failure still goes to failed, which
        // clears it.
        if (!viewer::mayUseScanner(s().rights)) {
            AccessDenied(QStringLiteral("Select Scanner"));
            return;
        }
        imaging::ScanControl& scan = v_.workspace().ImgScan1();
        if (scan.scannerAvailable())
            scan.selectScanner();
        else
            windowhost::settle(core::NoScanner());
    } catch (...) {
        failed(QStringLiteral("SelectScanner"), viewerCommandsFailure());
    }
}

void ViewerCommands::ScannerPref() {
    ui::setBusy(true);
    try {
        if (!viewer::mayUseScanner(s().rights)) {
            // Busy is cleared before the access box is shown.
            ui::setBusy(false);
            AccessDenied(QStringLiteral("Scan Preference"));
            return;
        }
        // The settings of the source chosen need no search for the others.
        imaging::ScanControl& scan = v_.workspace().ImgScan1();
        if (scan.scannerChosenOrAvailable())
            scan.scanPreferences();
        else
            windowhost::settle(core::NoScanner());
    } catch (...) {
        failed(QStringLiteral("ScannerPref"), viewerCommandsFailure());
        // failed has cleared busy, so the return skips the second clear.
        return;
    }
    ui::setBusy(false);
}

namespace {

// A scan into a new file of the private temporary folder; "" when the scan
// gave no pages (the file is gone then). A run that stopped early is told,
// and its pages are the scan's.
QString scanToTemporaryFile(core::Session& s, imaging::ScanControl& scan) {
    const QString folder = core::pagefiles::tempFolder(s.link);
    // The reserved name is kept in TargetFileName, and the scanner writes to the path built from
    // it.
    s.handover.TargetFileName =
        imaging::TiffFile::reserveUniqueName(folder, QStringLiteral("tmp"), QStringLiteral("tmp"));
    const QString file = folder + QLatin1Char('/') + s.handover.TargetFileName;
    scan.setDestinationFile(file);
    // -1 remains only if startScan throws, and then the file is removed and the exception
    // propagates.
    long code = -1;
    try {
        code = scan.startScan();
    } catch (...) {
        QFile::remove(file);
        throw;
    }
    // pagesWritten tells from the code whether the scan left pages in the file.
    if (!imaging::ScanControl::pagesWritten(code)) {
        QFile::remove(file);
        // A scanner that failed says so, in the words of every scan command.
        windowhost::settle(core::ScanFailed(scan, code));
        return {};
    }
    windowhost::settle(core::ScanWritten(scan, code));
    return file;
}

} // namespace

imaging::ScanControl* ViewerCommands::scanIntoStoredFile(const QString& refusedAs, FileAt& document) {
    // Returns the scanner and fills document with the stored file, or nullptr after a refusal. The
    // checks come in this order: page shown, rights, stored file, scanner.
    if (!displayed()) return nullptr;
    if (!viewer::mayRewritePages(s().rights)) {
        // Busy is cleared before the access box is shown.
        ui::setBusy(false);
        AccessDenied(refusedAs);
        return nullptr;
    }
    // A document that refuses the change does so before any scanner is
    // looked for.
    document = storedFileForEdit();
    if (document.isNull()) return nullptr;
    // The source chosen is scanned as it is: no search for the others.
    imaging::ScanControl& scan = v_.workspace().ImgScan1();
    if (!scan.scannerChosenOrAvailable()) {
        windowhost::settle(core::NoScanner());
        return nullptr;
    }
    return &scan;
}

void ViewerCommands::InsertFromScan(const QString& mode) {
    // Scans into a temporary file and stamps it. Its pages are then added to the file as it was
    // seen: Insert at the current page, Append with 0 as the position. Finally the temporary file
    // is removed and the stored file is shown from page 1.
    ui::setBusy(true);
    QString scanned;
    try {
        FileAt document;
        imaging::ScanControl* scan = scanIntoStoredFile(
            mode == QLatin1String("Append") ? QStringLiteral("Append TIF") : QStringLiteral("Insert TIF"),
            document);
        if (!scan) {
            ui::setBusy(false);
            return;
        }
        // The page is read before scanning, so the pages go beside the page shown when the scan
        // started.
        const int page = pageDocument().page();
        // The scan takes a while: the pages go beside the page shown, as
        // the file is when they are in.
        const imaging::TiffSnapshot seen = pageDocument().snapshot();
        scanned = scanToTemporaryFile(s(), *scan);
        if (scanned.isEmpty()) {
            ui::setBusy(false);
            return;
        }
        // StampImage clears busy at its end, so busy is set again before the write.
        StampImage(scanned);
        ui::setBusy(true);
        // The result is not checked: the scanned file is removed next either way. A mode other
        // than Insert or Append adds nothing.
        windowhost::saveUnlessBusy([&] {
            if (mode == QLatin1String("Insert"))
                core::addTiffPages(seen, scanned, page);
            else if (mode == QLatin1String("Append"))
                core::addTiffPages(seen, scanned, 0);
        });
        QFile::remove(scanned);
        scanned.clear();
        imaging::PageDocument& doc = pageDocument();
        // The viewer is pointed back at the stored file from storedFileForEdit and opened at page
        // 1.
        doc.setImage(document);
        v_.model().movePage(1);
        doc.open();
        windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
    } catch (...) {
        failed(QStringLiteral("InsertFromScan"), viewerCommandsFailure());
        return;
    }
    ui::setBusy(false);
}

void ViewerCommands::AppendFromScan() {
    // Unlike InsertFromScan, the pages go into a working copy, which SaveShownImage then saves as
    // the stored file. Its callback shows the stored file and deletes the copy.
    ui::setBusy(true);
    try {
        FileAt document;
        imaging::ScanControl* scan = scanIntoStoredFile(QStringLiteral("Append TIF"), document);
        if (!scan) {
            ui::setBusy(false);
            return;
        }
        imaging::PageDocument& doc = pageDocument();
        windowhost::settle(core::CreateWorkingCopy(s(), v_.workspace()));
        if (!s().handover.WorkingCopyActive ||
            !core::pagefiles::samePath(doc.image(), s().handover.WorkingCopyPath)) {
            ui::setBusy(false);
            return;
        }
        // The scanned pages go after the copy's last page; the copy then
        // replaces the stored file.
        const QString scanned = scanToTemporaryFile(s(), *scan);
        // A scan with no pages still reopens the copy and goes through the save step.
        if (!scanned.isEmpty()) {
            core::addTiffPages(s().handover.WorkingCopyPath, scanned, 0);
            QFile::remove(scanned);
        }
        // The copy is reopened so the viewer reads its new pages before the save.
        doc.open();
        windowhost::settle(core::SaveShownImage(s(), v_.workspace(), [this](const FileAt& stored) {
            imaging::PageDocument& doc = pageDocument();
            doc.setImage(stored);
            doc.open();
            core::DeleteWorkingCopyFile(s());
            return core::GetImageVariables(s(), v_.workspace());
        }));
    } catch (...) {
        failed(QStringLiteral("AppendFromScan"), viewerCommandsFailure());
        return;
    }
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Wiring

void ViewerCommands::connectViewerEvents() {
    // Each viewer and strip signal runs through react under its handler's name. The form is the
    // connection context, so the connections end when the form is destroyed.
    imageview::PageView& v = view();
    QObject::connect(&v, &imageview::PageView::pageDoubleClicked, &v_.formWidget(),
                     [this] { react(QStringLiteral("ImgEdit1DblClick"), [this] { ImgEdit1DblClick(); }); });
    QObject::connect(&v, &imageview::PageView::rightButtonPressed, &v_.formWidget(),
                     [this](const QPoint& at) {
                         react(QStringLiteral("ImgEdit1MouseDown"), [this, at] { ImgEdit1RightButton(at); });
                     });
    QObject::connect(&v, &imageview::PageView::markFinished, &v_.formWidget(),
                     [this](const QRect&, imaging::MarkKind kind, const QString&) {
                         react(QStringLiteral("ImgEdit1MarkEnd"),
                               [this, kind] { ImgEdit1MarkEnd(int(kind)); });
                     });
    QObject::connect(&v, &imageview::PageView::toolChosen, &v_.formWidget(), [this](int tool) {
        react(QStringLiteral("ImgEdit1ToolSelected"), [this, tool] { ImgEdit1ToolSelected(tool); });
    });
    QObject::connect(&v, &imageview::PageView::selectionRectDrawn, &v_.formWidget(), [this](const QRect& r) {
        react(QStringLiteral("ImgEdit1SelectionRectDrawn"), [this, r] { ImgEdit1SelectionRectDrawn(r); });
    });
    QObject::connect(&v, &imageview::PageView::paletteClosed, &v_.formWidget(), [this] {
        react(QStringLiteral("ImgEdit1ToolPaletteHidden"), [this] { ImgEdit1ToolPaletteHidden(); });
    });
    // Marks that could not be saved are gone: so is annotation mode.
    imaging::PageDocument& doc = pageDocument();
    // A refused save goes straight to leaveAnnotationMode, not through react.
    QObject::connect(&doc, &imaging::PageDocument::saveRefused, &v_.formWidget(),
                     [this] { leaveAnnotationMode(); });
    QObject::connect(&doc, &imaging::PageDocument::reloadedFromDisk, &v_.formWidget(), [this] {
        react(QStringLiteral("ImgEdit1Reloaded"),
              [this] { windowhost::settle(core::GetImageVariables(s(), v_.workspace())); });
    });
    // This shares the reload's handler name; the variables are refreshed before the box is shown.
    QObject::connect(&v, &imageview::PageView::pageLost, &v_.formWidget(), [this](bool fileGone) {
        react(QStringLiteral("ImgEdit1Reloaded"), [this, fileGone] {
            windowhost::settle(core::GetImageVariables(s(), v_.workspace()));
            ui::MsgBox(imageview::PageView::lostPageText(fileGone, pageDocument().image()),
                       ui::vbOKOnly | ui::vbExclamation);
        });
    });
    // The filter is owned by the viewer, and it sends Delete to RemoveSelectedAnnotations instead
    // of to the viewer.
    v.installEventFilter(new DeleteKey(&v, [this] { RemoveSelectedAnnotations(); }));
    // The select tool is set from the start, so drags draw zoom rectangles.
    v.setTool(imageview::PageView::SelectTool);

    imageview::ThumbnailStrip& strip = v_.thumbnailStrip();
    QObject::connect(&strip, &imageview::ThumbnailStrip::pageClicked, &v_.formWidget(), [this](int n) {
        react(QStringLiteral("ImgThumbnail1Click"), [this, n] { ImgThumbnail1Click(n); });
    });
    QObject::connect(&strip, &imageview::ThumbnailStrip::pageDoubleClicked, &v_.formWidget(), [this](int n) {
        react(QStringLiteral("ImgThumbnail1DblClick"), [this, n] { ImgThumbnail1DblClick(n); });
    });
    QObject::connect(&strip, &imageview::ThumbnailStrip::rightButtonPressed, &v_.formWidget(),
                     [this](int, const QPoint& at) {
                         react(QStringLiteral("ImgThumbnail1MouseDown"),
                               [this, at] { ImgThumbnail1RightButton(at); });
                     });
}

} // namespace mirl::workspace
