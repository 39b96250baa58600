#pragma once
// The transfers between the two sides of the DocuShare window: server
// documents dropped on a local folder are downloaded into it, local folders
// and documents dropped on the server list are uploaded to the selected
// collection. The window calls these from its drop handlers; they read the
// window's own state (DragItem, LocalHitNode, the selected server node,
// mnuPDF) rather than the dragged data.

class QTreeWidgetItem;

namespace mirl::core {
class Session;
}

namespace mirl::docushare {

class frmDocuShare;

class Transfers {
public:
    Transfers(frmDocuShare& w, core::Session& s) : w_(w), s_(s) {}

    // A drop on the document list: the upload.
    void ListView1_OLEDragDrop();
    // A drop on the local tree, on `target` (nullptr: none): the download.
    void MirlTV_OLEDragDrop(QTreeWidgetItem* target);

private:
    frmDocuShare& w_;
    core::Session& s_;
};

} // namespace mirl::docushare
