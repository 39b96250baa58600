#pragma once
// Uploads from the transfer window: a local document, or every document of
// a local folder into a portal folder named by the user, goes to the portal
// folder selected in the portal tree. Documents travel as their image-store
// files; name and title are the file's name, the author the log-in user's
// name without its domain. Nothing is written to the database.
//
// Everything here uses the module state (SPConn, SPImageRoot, SPLocation,
// LoginUserSP, SPPortal). The portal is asked on the window's task
// (DropView::dropTask), on a worker thread, one step at a time; the
// database, the boxes and the folder-title dialog stay on the window's
// thread between the steps. The boxes are the window's to show (DropView).
// What the drop did comes to `finished` on the window's thread, after its
// last box; when the task is cancelled (the window closed) the drop stops
// and `finished` is not called. The window keeps the hourglass from the
// drop until one or the other, and takes it away for the folder-title
// dialog.

#include "core/Outcome.h"
#include "sharepoint/DropView.h"

#include <QString>

#include <functional>
#include <optional>

namespace mirl::sharepoint {

// What the transfer window knows when a drag ends on its portal list.
struct UploadDrop {
    // Key of the local node last pressed: "D<DocID>" or "F<MainID>"; "" when none.
    QString pressedKey;
    // Key of the portal tree's selected node: "" when none, kServerKey for
    // the root, otherwise the folder's address.
    QString selectedKey;
    // frmSPCreate: the title of the new portal folder to make below
    // `parentAddress`, or nullopt when the user closed it without Create.
    std::function<std::optional<QString>(const QString& parentAddress)> askFolderTitle;
};

struct UploadOutcome {
    // No portal node was selected: the window selects the root node.
    bool selectRoot = false;
    // The window shows the selected portal folder again.
    bool showFolderAgain = false;
    int uploaded = 0;
};

using UploadFinished = std::function<void(const UploadOutcome&)>;

// The drop on the portal list: the boxes of its start; never throws.
core::Outcome ListView1_OLEDragDrop(DropView& view, const UploadDrop& drop, UploadFinished finished);

// frmSPCreateDoc's OK: the last document again, into the last drop's folder
// when a folder title was given, else into the folder selected then. The
// boxes of its start; never throws.
core::Outcome uploadLastDocument(DropView& view, UploadFinished finished);

// The portal folder a selected node stands for: the root for "" and
// kServerKey, the key itself otherwise.
QString folderOfKey(const QString& selectedKey);

// Whether folder `parent` holds a sub-folder (FolExists) or a document
// (FileExists) named `name`, letter case ignored. Throws MirlError when the
// folder cannot be read: callers stop instead of taking it for "no". They
// wait for the portal: a worker thread's calls. Kept by name: a drop asks
// the same on its worker with the log-in it took, and nothing calls these.
bool FolExists(const QString& parent, const QString& name);
bool FileExists(const QString& parent, const QString& name);

} // namespace mirl::sharepoint
