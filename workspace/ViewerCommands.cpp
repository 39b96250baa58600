#include "workspace/ViewerCommands.h"
#include "workspace/Log.h"

namespace mirl::workspace {

void ViewerCommands::DeleteImages() {
    notBuilt("DeleteImages");
}

void ViewerCommands::CheckForAnnotations() {
    notBuilt("CheckForAnnotations");
}

void ViewerCommands::PrevPage() {
    notBuilt("PrevPage");
}

void ViewerCommands::FirstPage() {
    notBuilt("FirstPage");
}

void ViewerCommands::NextPage() {
    notBuilt("NextPage");
}

void ViewerCommands::LastPage() {
    notBuilt("LastPage");
}

void ViewerCommands::InsertFromScan(const QString&) {
    notBuilt("InsertFromScan");
}

void ViewerCommands::AppendFromScan() {
    notBuilt("AppendFromScan");
}

void ViewerCommands::ViewToolbox() {
    notBuilt("ViewToolbox");
}

void ViewerCommands::ViewAnnot() {
    notBuilt("ViewAnnot");
}

void ViewerCommands::BurnIn() {
    notBuilt("BurnIn");
}

void ViewerCommands::ThumbnailView() {
    notBuilt("ThumbnailView");
}

void ViewerCommands::DisablePage() {
    notBuilt("DisablePage");
}

void ViewerCommands::EnablePage() {
    notBuilt("EnablePage");
}

void ViewerCommands::StampImage(const QString&) {
    notBuilt("StampImage");
}

void ViewerCommands::SelectScanner() {
    notBuilt("SelectScanner");
}

void ViewerCommands::ScannerPref() {
    notBuilt("ScannerPref");
}

void ViewerCommands::cmdLastPageClick() {
    notBuilt("cmdLastPageClick");
}

void ViewerCommands::mnuScaleToGrayClick() {
    notBuilt("mnuScaleToGrayClick");
}

void ViewerCommands::mnuDelPageClick() {
    notBuilt("mnuDelPageClick");
}

void ViewerCommands::mnuRotLeftClick() {
    notBuilt("mnuRotLeftClick");
}

void ViewerCommands::mnuRotRightClick() {
    notBuilt("mnuRotRightClick");
}

void ViewerCommands::mnuFlipClick() {
    notBuilt("mnuFlipClick");
}

void ViewerCommands::mnuInsertFileClick() {
    notBuilt("mnuInsertFileClick");
}

void ViewerCommands::mnuAppendFileClick() {
    notBuilt("mnuAppendFileClick");
}

void ViewerCommands::mnuZoomInClick() {
    notBuilt("mnuZoomInClick");
}

void ViewerCommands::mnuZoomOutClick() {
    notBuilt("mnuZoomOutClick");
}

void ViewerCommands::fitClick(int) {
    notBuilt("fitClick");
}

void ViewerCommands::zoomClick(int) {
    notBuilt("zoomClick");
}

void ViewerCommands::mnuCustomClick() {
    notBuilt("mnuCustomClick");
}

void ViewerCommands::mnuDeleteSelectedClick() {
    notBuilt("mnuDeleteSelectedClick");
}

void ViewerCommands::mnuHideAnnotClick() {
    notBuilt("mnuHideAnnotClick");
}

void ViewerCommands::connectViewerEvents() {
    notBuilt("connectViewerEvents");
}

} // namespace mirl::workspace
