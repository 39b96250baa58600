#include "core/records/DocumentDeletion.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/records/Cascades.h"
#include "core/records/DeletionRights.h"
#include "core/records/FolderCascade.h"
#include "core/records/VersionChains.h"

namespace mirl::core {

namespace {

// The files a deletion had to leave, named before the history's boxes.
Outcome toldWithHistory(Session& s, const QStringList& left, const HistAction& action, qint32 mainID,
                        qint32 docID) {
    Outcome told;
    if (!left.isEmpty()) told.add(Outcome::stopped(keptFilesBox(left)));
    told.add(LogHistory(s, action, mainID, docID));
    return told;
}

} // namespace

Outcome deleteDocumentAndLog(Session& s, qint32 docID, qint32 mainID, WorkspaceView* view) {
    return mayDeleteDocument(s, Deletion::Document, docID, mainID).then([&s, docID, mainID, view] {
        s.handover.CurrentDocID = docID;
        Outcome deleted = DelAllVersions(s, docID, view);
        // Refused: nothing went and nothing is logged.
        if (!deleted.asks() && deleted.kind() != Outcome::Kind::Done) return deleted;
        return std::move(deleted).thenShown(
            [&s, docID, mainID] { return LogHistory(s, hist::DeleteDocument, mainID, docID); });
    });
}

Result<qint32> deleteVersionAndLog(Session& s, qint32 docID, qint32 mainID) {
    Outcome allowed = mayDeleteDocument(s, Deletion::Version, docID, mainID);
    if (!allowed.isDone()) return {0, std::move(allowed)};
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
    return {chain, toldWithHistory(s, left, hist::DeleteVersionDocument, mainID, docID)};
}

Outcome deleteListedDocumentAndLog(Session& s, qint32 docID, qint32 mainID) {
    return mayDeleteDocument(s, Deletion::Document, docID, mainID).then([&s, docID, mainID] {
        QStringList left;
        deleteVersion(s.link.sharedConn(), s.link.ImageStoragePath, docID, &left);
        return toldWithHistory(s, left, hist::DeleteDocument, mainID, docID);
    });
}

} // namespace mirl::core
