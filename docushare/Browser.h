#pragma once
// What the DocuShare window lists, without the window (frmDocuShare): the
// server's collections and documents with the keys of their nodes (the
// window's counter, "DSKEY" and the handle), the local folders, and the
// documents of one local folder. The window builds its trees and list from
// these and settles their boxes.
//
// The server is asked on the window's listing task, on a worker thread;
// the answer comes to a function of the window on its own thread. A newer
// listing cancels one still on its way (the window's task does).

#include "core/Outcome.h"
#include "docushare/LocalTree.h"
#include "platform/docushare/DsServer.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace mirl::core {
class Session;
}
namespace mirl::ui {
class PeerTask;
}

namespace mirl::docushare {

// A collection node: its key and its text.
struct CollectionNode {
    QString key;
    QString title;
};

// What a listing of one collection gives.
struct Listing {
    bool loaded = false; // false: nothing is shown anew (a failure, or nothing to load)
    QList<CollectionNode> collections;
    QList<Item> documents;
};

class Browser {
public:
    explicit Browser(core::Session& s);

    // Goes into every new node's key; a listing of a collection raises it
    // once for each child it lists. 1 when the window loads.
    qint64 KeyCounter = 1;

    // The root's children, each as a collection whatever its type, keyed
    // with the counter as it stands, to `shown`: loaded, or the box of a
    // failure ("DisplayRoot: ..." or the server's code).
    void listRoot(ui::PeerTask& task, std::function<void(core::Result<Listing>)> shown);
    // The children of the collection `handle`: its collections and its
    // documents, to `shown`. The server's "nothing to load" shows nothing;
    // another code or a failure ("DSPDC: ...") its box.
    void listCollection(ui::PeerTask& task, const QString& handle, std::function<void(core::Result<Listing>)> shown);

    // Every local folder; a failure's box ("RetrieveFolders: ...").
    core::Result<QList<TreeRow>> localFolders();
    // The documents of local folder `mainID`; none with the box that says
    // so, or a failure's box ("DisplayChild: ...").
    core::Result<QList<TreeRow>> folderDocuments(qint32 mainID);

private:
    core::Session& s_;
};

} // namespace mirl::docushare
