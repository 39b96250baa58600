#pragma once
// What the transfer window (frmSP) lists, without the window: the portal
// folder the log-in opened, the portal folders the user opens later (on
// the window's listing task, on a worker thread), the documents a folder's
// list shows, the local folders and the documents of one of them, and what
// closing the window keeps and releases. Everything here reads and writes
// the module state (SPModule.h); the boxes come as outcomes.

#include "core/Outcome.h"
#include "platform/base/MirlError.h"
#include "sharepoint/LocalTree.h"
#include "sharepoint/Portal.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace mirl::ui {
class PeerTask;
}

namespace mirl::sharepoint {

// What a step that needs something not there (no log-in, no node) fails
// with: 91, "Object variable or With block variable not set".
MirlError notOpen();
// Whether a log-in made the portal object.
bool loggedIn();

// The folder the log-in opened, released: the window's first filling takes
// it. None without a log-in: the box "<tag>: 91 - ...".
core::Result<std::optional<PortalFolder>> takeLoginFolder(const QString& tag);

// The documents of `folder` the list shows: those with a title or a file name.
QList<PortalItem> listedItems(const PortalFolder& folder);

// Opens portal folder `address` ("" for the document root, which then
// becomes the log-in's folder again) on `task` with the log-in's user and
// password; `done` gets the folder, or none with the box "<tag>: <number> -
// <description>". Without a portal it ends at once, with that box.
void openPortalFolder(ui::PeerTask& task, const QString& address, const QString& tag,
                      std::function<void(core::Result<std::optional<PortalFolder>>)> done);

// GetSelNode for the selected node's key: the portal's document root for
// the root node, the folder's address otherwise.
QString selectedFolder(const QString& key);

// The local folders (RetrieveFolders), with the boxes of a field list or a
// query that failed; the window goes on with what it got.
core::Result<QList<LocalRow>> folderRows();
// The documents of local folder `mainID`: none with the box that says so,
// or a failure's box ("DisplayChild: ...").
core::Result<QList<LocalRow>> documentRows(qint32 mainID);

// The window closes: the address and user are saved and the log-in's folder
// is released.
void transfersClosed();

} // namespace mirl::sharepoint
