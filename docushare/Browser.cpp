/*
 * Builds what the DocuShare window lists from server and local data. Both server listings go
 * through loadChildren, which takes the session's server object on the calling thread, asks for a
 * handle's children on the window's task, and passes the code and items to a handler for that
 * listing. The handlers turn the items into a Listing, keying each collection node from KeyCounter
 * and the item's handle. Local folders and documents are read at once on the session's link.
 */
#include "docushare/Browser.h"

#include "core/Session.h"
#include "docushare/Collections.h"
#include "docushare/ServerKeys.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"

#include <utility>

namespace mirl::docushare {

namespace {

using Children = std::pair<int, QList<Item>>;
using Form = core::Outcome::Form;

// The children of `handle` on `task`, then `done` with the server's code.
void loadChildren(core::Session& s, ui::PeerTask& task, const QString& handle, const QString& tag, Form form,
                  std::function<void(const Children&)> done, std::function<void(core::Result<Listing>)> shown) {
    // Without a server object the task is never used: the NotLoggedOn box goes to `shown` before
    // this function returns.
    std::shared_ptr<Server> server;
    try {
        server = sharedServerOf(s);
    } catch (const MirlError& e) {
        shown({{}, core::Outcome::failed(tag, e, form)});
        return;
    }
    task.fetch(
        [server, handle] {
            Children got;
            got.first = server->LoadChildren(handle, got.second);
            return got;
        },
        [tag, form, done = std::move(done), shown = std::move(shown)](const ui::PeerTask::Outcome& failed,
                                                                        const Children& got) {
            // A failure reported by the task becomes the tagged box in the listing's form. Only a
            // finished call reaches `done`, whatever code the server gave.
            if (failed) {
                shown({{}, core::Outcome::failed(tag, *failed, form)});
                return;
            }
            done(got);
        });
}

} // namespace

Browser::Browser(core::Session& s) : s_(s) {}

void Browser::listRoot(ui::PeerTask& task, std::function<void(core::Result<Listing>)> shown) {
    loadChildren(
        s_, task, QString::fromLatin1(kServerHandle), QStringLiteral("DisplayRoot"), Form::SourceNumberDescription,
        [this, shown](const Children& got) {
            // Any code but Ok stops with the number in the text. KeyCounter is not raised here, so
            // every root child is keyed with the counter's current value.
            if (got.first != result::Ok) {
                shown({{},
                       core::Outcome::stopped(
                           {QStringLiteral("objServer.DSLoadChildren Failed ") + QString::number(got.first)})});
                return;
            }
            Listing l;
            l.loaded = true;
            for (const Item& item : got.second)
                l.collections << CollectionNode{nodeKey(KeyCounter, item.handle), item.title};
            shown({l, {}});
        },
        shown);
}

void Browser::listCollection(ui::PeerTask& task, const QString& handle,
                             std::function<void(core::Result<Listing>)> shown) {
    loadChildren(
        s_, task, handle, QStringLiteral("DSPDC"), Form::NumberDescription,
        [this, shown](const Children& got) {
            // NothingToLoad yields an empty Result, a Listing with loaded false and no box, so the
            // window shows nothing new.
            if (got.first == result::NothingToLoad) {
                shown({});
                return;
            }
            if (got.first != result::Ok) {
                shown({{},
                       core::Outcome::stopped(
                           {QStringLiteral("Load Children failed with code: ") + QString::number(got.first)})});
                return;
            }
            Listing l;
            l.loaded = true;
            // The counter is read, then raised, for every child, even one that is neither a
            // collection nor a document. With KeyCounter 5 and children collection, other,
            // collection, the nodes take 5 and 7 and the counter ends at 8.
            for (const Item& item : got.second) {
                if (item.type == TypeCollection)
                    l.collections << CollectionNode{nodeKey(KeyCounter, item.handle), item.title};
                else if (item.type == TypeDocument)
                    l.documents << item;
                ++KeyCounter;
            }
            shown({l, {}});
        },
        shown);
}

core::Result<QList<TreeRow>> Browser::localFolders() {
    try {
        return {folderRows(s_.link), {}};
    } catch (const MirlError& e) {
        return {{}, core::Outcome::failed(QStringLiteral("RetrieveFolders"), e, Form::SourceNumberDescription)};
    }
}

core::Result<QList<TreeRow>> Browser::folderDocuments(qint32 mainID) {
    try {
        const QList<TreeRow> rows = documentRows(s_.link, mainID);
        // An empty folder is not an error: it gives an OK-only information box and no rows.
        if (rows.isEmpty())
            return {{},
                    core::Outcome::stopped({QStringLiteral("No documents available for this folder."),
                                            ui::vbInformation | ui::vbOKOnly})};
        return {rows, {}};
    } catch (const MirlError& e) {
        return {{}, core::Outcome::failed(QStringLiteral("DisplayChild"), e, Form::SourceNumberDescription)};
    }
}

} // namespace mirl::docushare
