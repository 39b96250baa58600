#include "core/records/DocumentDeletion.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/records/Cascades.h"
#include "core/records/FolderCascade.h"
#include "core/records/VersionChains.h"

namespace mirl::core {

Outcome deleteDocumentAndLog(Session& s, qint32 docID, qint32 mainID, WorkspaceView* view) {
    s.handover.CurrentDocID = docID;
    return DelAllVersions(s, docID, view).thenShown([&s, docID, mainID] {
        return LogHistory(s, hist::DeleteDocument, mainID, docID);
    });
}

Result<qint32> deleteVersionAndLog(Session& s, qint32 docID, qint32 mainID) {
    const qint32 chain = chainOf(s.link.sharedConn(), docID);
    s.handover.NewVerDocID = chain;
    // Without its chain the version is not deleted.
    if (chain == 0) return {0, {}};
    // The version's rows and file go in one transaction with the chain's
    // latest row, which then names the highest version left.
    QStringList left;
    deleteVersion(s.link.sharedConn(), s.link.ImageStoragePath, docID, &left);
    const QVariant latest = latestOfChain(s.link.sharedConn(), chain);
    if (!latest.isNull()) s.handover.CurrentDocID = latest.toInt();
    // The files the deletion had to leave are named before the history's boxes.
    Outcome told;
    if (!left.isEmpty()) told.add(Outcome::stopped(keptFilesBox(left)));
    told.add(LogHistory(s, hist::DeleteVersionDocument, mainID, docID));
    return {chain, std::move(told)};
}

} // namespace mirl::core
