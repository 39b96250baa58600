/*
 * Links the transfer window to the module state. The folder read at log-in is handed over once,
 * and folders are opened on the window's task with the module's portal and log-in. The local
 * tree's rows come back with their boxes rather than as thrown errors. transfersClosed saves the
 * settings and drops the cached root folder.
 */
#include "sharepoint/PortalBrowser.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/PeerTask.h"
#include "sharepoint/SPModule.h"

namespace mirl::sharepoint {

MirlError notOpen() {
    return MirlError(err::ObjectNotSet, QString::fromLatin1(kLibraryTitle),
                     QStringLiteral("Object variable or With block variable not set"));
}

bool loggedIn() {
    return bool(module().SPPortal);
}

core::Result<std::optional<PortalFolder>> takeLoginFolder(const QString& tag) {
    SPModule& m = module();
    // The cached log-in folder can be taken once; a second call before another root open fails
    // with notOpen's box.
    if (!m.SPFolder) return {std::nullopt, core::Outcome::failed(tag, notOpen())};
    std::optional<PortalFolder> folder = std::move(m.SPFolder);
    // Needed because moving from an optional leaves it engaged, holding a moved-from folder.
    m.SPFolder.reset();
    return {std::move(folder), {}};
}

QList<PortalItem> listedItems(const PortalFolder& folder) {
    QList<PortalItem> items;
    for (const PortalItem& item : folder.items)
        // A row without a title or a file name is no document the list can show.
        if (!item.title.isEmpty() || !item.fileName.isEmpty()) items << item;
    return items;
}

void openPortalFolder(ui::PeerTask& task, const QString& address, const QString& tag,
                      std::function<void(core::Result<std::optional<PortalFolder>>)> done) {
    const SPModule& m = module();
    if (!m.SPPortal) {
        done({std::nullopt, core::Outcome::failed(tag, notOpen())});
        return;
    }
    // An empty address opens the portal root, documentsRoot of SPLocation.
    const bool root = address.isEmpty();
    task.fetch(
        [portal = m.SPPortal, address = root ? documentsRoot(m.SPLocation) : address, user = m.LoginUserSP,
         password = m.LoginPasswordSP] { return portal->openFolder(address, user, password); },
        [root, tag, done = std::move(done)](const ui::PeerTask::Outcome& failed, const PortalFolder& folder) {
            if (failed) {
                done({std::nullopt, core::Outcome::failed(tag, *failed)});
                return;
            }
            // Only a root open refreshes SPFolder, the folder takeLoginFolder hands out.
            if (root) module().SPFolder = folder;
            done({folder, {}});
        });
}

QString selectedFolder(const QString& key) {
    // The root is known by its key: a portal folder may be named
    // "SharePoint" too.
    if (key == QLatin1String(kServerKey)) return documentsRoot(module().SPLocation);
    return key;
}

core::Result<QList<LocalRow>> folderRows() {
    core::Result<QString> list = GetFolderFieldList();
    // A field-list failure keeps its box and leaves the list "", so the folders are still read,
    // with every column.
    core::Result<QList<LocalRow>> rows{{}, std::move(list.outcome)};
    try {
        rows.value = localFolders(list.value);
    } catch (const MirlError& e) {
        rows.outcome.add(core::Outcome::failed(QStringLiteral("RetrieveFolders"), e,
                                               core::Outcome::Form::SourceNumberDescription));
    }
    return rows;
}

core::Result<QList<LocalRow>> documentRows(qint32 mainID) {
    core::Result<QString> list = GetDocFieldList();
    core::Result<QList<LocalRow>> rows{{}, std::move(list.outcome)};
    try {
        rows.value = localDocuments(mainID, list.value);
        // An empty folder is no error: it gets an information box and an empty list.
        if (rows.value.isEmpty())
            rows.outcome.add(core::Outcome::stopped(
                {QStringLiteral("No documents available for this folder."), ui::vbInformation}));
    } catch (const MirlError& e) {
        rows.outcome.add(core::Outcome::failed(QStringLiteral("DisplayChild"), e,
                                               core::Outcome::Form::SourceNumberDescription));
    }
    return rows;
}

void transfersClosed() {
    SaveSPSettings();
    // Without the cached root folder a later takeLoginFolder fails until the next root open.
    module().SPFolder.reset();
}

} // namespace mirl::sharepoint
