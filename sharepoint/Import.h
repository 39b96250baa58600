#pragma once
// Import from the transfer window: portal documents selected in the portal
// list and dropped on a local folder (or on one of its documents) become new
// documents of that folder. Each one's content is downloaded into the image
// store and its rows (document, file, version rows) are written in one
// transaction through core::writeDocument; the first user text field gets
// the portal file name and the second its title.
//
// Everything here uses the module state (SPConn, SPImageRoot, SPPortal).
// Each document is fetched on the window's task (DropView::dropTask), on a
// worker thread, and written on the window's thread once it is here whole
// and another station's change of the documents is over (importLock; the
// window shows the wait, and Cancel stops the drop as a failure does);
// the boxes are the window's to show (DropView). What the drop did comes to
// `finished` on the window's thread, after its box. When the task is
// cancelled (the window closed) the drop stops, the document in hand is
// dropped, and `finished` is not called. The window keeps the hourglass
// from the drop until one or the other.

#include "core/Outcome.h"
#include "platform/db/CommandLock.h"
#include "sharepoint/DropView.h"
#include "sharepoint/Portal.h"

#include <QList>
#include <QString>

#include <functional>

namespace mirl::sharepoint {

// One entry of the portal list, with the portal document it shows.
struct ImportEntry {
    PortalItem item;
    bool selected = false;
};

// What the transfer window knows when a drag ends on its local tree.
struct ImportDrop {
    // Key of the local node at the drop point: "F<MainID>", "D<DocID>",
    // "Root"; "" when the drop hit no node.
    QString targetKey;
    // For a document node: its parent's key ("F<MainID>").
    QString targetParentKey;
    // Every entry of the portal list, in list order.
    QList<ImportEntry> entries;
    // Called after every entry, selected or not: the window sets its
    // progress bar to `value` of `total` and its status text to
    // progressText(value, total).
    std::function<void(int value, int total)> progress;
};

struct ImportOutcome {
    int imported = 0;
    // The window rebuilds its local tree (RetrieveFolders).
    bool rebuildLocalTree = false;
};

// The drop on the local tree: the boxes of its start; never throws. A
// failure stops the drop: documents imported before it stay.
core::Outcome SPTV_OLEDragDrop(DropView& view, const ImportDrop& drop,
                               std::function<void(const ImportOutcome&)> finished);

// The lock each document's registration takes before its first statement
// (db::runLocked), the window under `owner` showing the wait.
db::CommandLock importLock(QObject* owner);

// "<n>%" for `value` of `total`, rounded ("" for no entries).
QString progressText(int value, int total);

// Reserves a new file for a portal document named `FileName` in folder
// `MainID`'s store directory (made when missing): "i<unique>.<ext>" for TIF
// and TIFF files, "f<unique>.<ext>" otherwise. Returns its full path and sets
// `NewImagePath` to "<8 hex>/<name>"; on failure "" and the box
// "GetTempFile: <source> - <number> - <description>". Kept by name: an
// import places its file through core::writeDocument, and nothing calls it.
core::Result<QString> GetTempFile(const QString& FileName, qint32 MainID, QString& NewImagePath);

} // namespace mirl::sharepoint
