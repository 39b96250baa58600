#pragma once
// The workspace's page viewer commands: paging, zoom and fit, thumbnails,
// annotation and burn-in, rotation, page deletion, insertion and scanning.

#include <QString>

namespace mirl::workspace {

class frmMainQV;

class ViewerCommands {
public:
    explicit ViewerCommands(frmMainQV& w) : w_(w) {}

    void DeleteImages();
    void CheckForAnnotations();
    void PrevPage();
    void FirstPage();
    void NextPage();
    void LastPage();
    void InsertFromScan(const QString& mode);
    void AppendFromScan();
    void ViewToolbox();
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
    // Connects the events of the page viewer and the thumbnail strip.
    void connectViewerEvents();

private:
    frmMainQV& w_;
};

} // namespace mirl::workspace
