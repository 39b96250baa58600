#pragma once
// The workspace's page viewer commands: paging, zoom and fit, thumbnails,
// annotation and burn-in, rotation, page deletion, insertion and scanning,
// and the reactions to the page viewer's and the thumbnail strip's events.
//
// Commands that rewrite the document's file (rotate, flip, burn-in, marks
// kept or deleted, pages inserted, appended or deleted) check the user's
// right when they run, settle a pending working copy first and work on the
// stored file the document's row names, never on a working copy or on an
// archived copy.

#include "platform/base/HeldFolder.h"
#include "workspace/ViewerCommandsView.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::imageview {
class PageView;
}

namespace mirl::imaging {
class PageDocument;
class ScanControl;
} // namespace mirl::imaging

namespace mirl::workspace {

class PageDeletion;

class ViewerCommands {
public:
    explicit ViewerCommands(ViewerCommandsView& v);
    ~ViewerCommands();

    void DeleteImages();
    void CheckForAnnotations();
    void PrevPage();
    void FirstPage();
    void NextPage();
    void LastPage();
    void InsertFromScan(const QString& mode);
    void AppendFromScan();
    void ViewToolbox();
    // Shows or hides the annotation group by the row's caption when it reads
    // "&View Annotations..." or "&Hide Annotations..."; nothing calls it, and
    // the row's own captions leave it idle.
    void ViewAnnot();
    void BurnIn();
    void ThumbnailView();
    void DisablePage();
    void EnablePage();
    void StampImage(const QString& imagePath);
    void SelectScanner();
    void ScannerPref();

    // Events of the page buttons, the View, Page, Zoom and Annotation rows.
    void cmdLastPageClick();
    void mnuScaleToGrayClick();
    void mnuDelPageClick();
    void mnuRotLeftClick();
    void mnuRotRightClick();
    void mnuFlipClick();
    void mnuInsertFileClick();
    void mnuAppendFileClick();
    void mnuZoomInClick();
    void mnuZoomOutClick();
    // 0 best fit, 1 width, 2 height, 3 actual size.
    void fitClick(int fit);
    void zoomClick(int percent);
    void mnuCustomClick();
    void mnuDeleteSelectedClick();
    void mnuHideAnnotClick();

    // Events of the page viewer.
    void ImgEdit1DblClick();
    // The Delete key: the selected marks go without a question.
    void RemoveSelectedAnnotations();
    void ImgEdit1RightButton(const QPoint& globalPos);
    void ImgEdit1MarkEnd(int markKind);
    void ImgEdit1ToolSelected(int tool);
    void ImgEdit1SelectionRectDrawn(const QRect& rect);
    void ImgEdit1ToolPaletteHidden();
    // Another document came into the viewer while annotating: its pages get
    // a working copy of their own, or annotation mode ends where they cannot
    // be marked (no page shown, an archived copy, no copy made).
    void annotateShownDocument();
    // Events of the thumbnail strip.
    void ImgThumbnail1Click(int thumbNumber);
    void ImgThumbnail1DblClick(int thumbNumber);
    void ImgThumbnail1RightButton(const QPoint& globalPos);
    // Connects the events of the page viewer and the thumbnail strip.
    void connectViewerEvents();

    // The last thumbnail clicked or double-clicked; 0 (none) when the
    // thumbnail view opens.
    int SelectedThumbPage = 0;

    // The toolbox row offers to hide the palette ("&Hide Toolbox..."). It
    // can outlast annotation mode, which other steps end without the
    // palette; the row's next click then closes it.
    bool toolboxShown() const { return toolboxShown_; }
    // The page rows are off and the Thumb row offers "Normal View": set by
    // DisablePage (the thumbnail view, or no page to show), cleared by
    // EnablePage.
    bool thumbnailView() const { return thumbnailView_; }

private:
    core::Session& s();
    // The page document and the viewer that shows it.
    imaging::PageDocument& pageDocument();
    imageview::PageView& view();
    bool displayed();
    // The save question of CheckForAnnotations, without its handler; true
    // when it was asked.
    bool askToSave();
    // Ends annotation mode: palette closed, caption "&View Toolbox...".
    void leaveAnnotationMode();
    // The toolbox state with its row's caption.
    void setToolboxShown(bool on);
    // The page rows on or off, the thumbnail state with the Thumb row's
    // caption.
    void switchPageRows(bool on);
    // The document shown is an archived copy, whose pages and marks stay as
    // they were archived: says so and returns true.
    bool refusedAsArchived();
    // The stored file the viewer's changes would go into: the working
    // copy's original, else the file shown.
    QString storedFileShown();
    // Settles a pending working copy and shows the document's stored file
    // at the page shown, read from the file the row names now; returns it
    // as the viewer holds it (through its held folder), or null after
    // saying why the document's pages cannot be changed.
    FileAt storedFileForEdit();
    // Before a scan into the document's stored file: an image shown, the
    // user's right (refused with `refusedAs`), the stored file that may
    // change (into `document`), then the scanner; nullptr after saying why
    // the scan cannot go ahead (or, without an image, saying nothing).
    imaging::ScanControl* scanIntoStoredFile(const QString& refusedAs, FileAt& document);
    void turnPage(const QString& subject, const std::function<void()>& turn);
    // Delete Page's whole file: the viewer emptied, then the file with the
    // document's file row it shows; `requery` reads the rows again.
    // The whole file goes under its lock, the page shown until it has gone;
    // `requery` reads the file rows again, `current` ends the hourglass.
    void deleteFileShown(const PageDeletion& deletion, bool requery, bool current);
    // The viewer emptied and file row `docPathID` gone from the rows read
    // (all read again for document `requeryDoc`), the files left told.
    void fileRemoved(const QVariant& docPathID, std::optional<qint32> requeryDoc, const QStringList& left);
    // Shows page `page` of the file shown: the model moves, the viewer
    // draws, the commands follow.
    void goToPage(int page);
    // Runs an event reaction through the window's command runner.
    void react(const QString& name, const std::function<void()>& body);

    ViewerCommandsView& v_;
    bool toolboxShown_ = false;
    bool thumbnailView_ = false;
    // The annotation group is shown; the row offers "Hide Annotations".
    bool annotationsShown_ = true;
};

} // namespace mirl::workspace
