/*
 * Carries out the deletions of folders, capture batches and document versions, each behind a
 * rights check from DeletionRights whose refusal becomes the outcome. The row and file work is
 * left to deleteFolder, deleteFolderBatches, deleteChain and the chain helpers. DelBatches and
 * deleteAllVersions put the files those had to keep into one keptFilesBox, then bring the optional
 * WorkspaceView up to date. DelAllVersions and withdrawNewDocument share deleteAllVersions, and
 * both set NewVerDocID to the chain before it runs. A null view skips every screen step.
 */
#include "core/records/Cascades.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/records/DeletionRights.h"
#include "core/records/FolderCascade.h"
#include "core/records/FolderRecords.h"
#include "core/records/VersionChains.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/ui/BoxStyle.h"

namespace mirl::core {

Outcome DelFldr(Session& s, WorkspaceView* view) {
    const auto deleteAndRefresh = [&s, view] {
        Outcome deleted = deleteFolder(s, s.handover.CurrentMainID);
        // Refused: nothing went, and the workspace stays as it is.
        if (deleted.kind() != Outcome::Kind::Done) return deleted;
        // The history row's failure is told before the workspace is redrawn.
        return std::move(deleted).thenShown([&s, view] {
            if (view) {
                // The field list is rebuilt before the folder rows are set, since those rows are
                // read with SharedSQL.
                s.link.SharedSQL = GetFolderFieldList(s.link);
                view->setFolderRows(noFolders(s.link.sharedConn(), s.link.SharedSQL));
                view->RefreshFolders();
            }
            return Outcome();
        });
    };
    // guarded turns a MirlError thrown while asking or deleting into the "DelFldr" failure
    // outcome.
    return guarded(
        [deleteAndRefresh] {
            return Outcome::ask({QStringLiteral("Delete the current folder? Are you sure?"),
                                 ui::vbCritical | ui::vbYesNo, QStringLiteral("Delete Confirmation")},
                                [deleteAndRefresh](int answer) {
                                    if (answer == ui::vbYes) return deleteAndRefresh();
                                    return Outcome::cancelled();
                                });
        },
        [](const MirlError& e) { return Outcome::failed(QStringLiteral("DelFldr"), e); },
        QStringLiteral("DelFldr"));
}

Outcome DelBatches(Session& s) {
    const qint32 mainID = s.handover.CurrentMainID;
    return mayDelete(s, Deletion::Folder, mainID).then([&s, mainID] {
        QStringList kept;
        try {
            // Runs only once mayDelete has let the deletion through; any exception from the batch
            // deletion becomes the "DelBatches" failure box instead of leaving this function.
            kept = deleteFolderBatches(s.link.sharedConn(), s.link.ImageStoragePath, mainID);
        } catch (const std::exception& e) {
            return Outcome::failed(QStringLiteral("DelBatches"), e);
        }
        Outcome done;
        // Files that could not be removed do not fail the call: they are named in a stopped box
        // added to an otherwise done outcome.
        if (!kept.isEmpty()) done.add(Outcome::stopped(keptFilesBox(kept)));
        return done;
    });
}

Result<qint32> GetVerDocID(Link& link, qint32 docID) {
    try {
        // On failure the value 0 is the same as for a document without a version row, so callers
        // can tell the two apart only by the outcome.
        return {chainOf(link.sharedConn(), docID), {}};
    } catch (const std::exception& e) {
        return {0, Outcome::failed(QStringLiteral("GetVerDocID"), e)};
    }
}

Result<bool> DelVer(Session& s, qint32 docID) {
    try {
        Outcome allowed = mayDeleteDocument(s, Deletion::Version, docID, s.handover.CurrentMainID);
        // The refusal goes back with false before any transaction is opened.
        if (!allowed.isDone()) return {false, std::move(allowed)};
        db::Connection& conn = s.link.sharedConn();
        db::Transaction t(conn);
        // The document's own chain; a caller that did not set NewVerDocID must
        // not leave the chain's latest row naming a deleted document.
        const qint32 own = chainOf(conn, docID);
        const qint32 chain = own == 0 ? s.handover.NewVerDocID : own;
        lockChain(conn, chain);
        // The chain was read above while the version row still existed; read after these deletes,
        // chainOf would give 0.
        conn.exec(QStringLiteral("delete from tbldocpath where docid=?"), {docID});
        conn.exec(QStringLiteral("delete from tblver where docid=?"), {docID});
        repointLatest(conn, chain);
        // Nothing is committed until repointLatest has run; an exception before this leaves the
        // transaction uncommitted and becomes the "DelVer" box.
        t.commit();
        return {true, {}};
    } catch (const std::exception& e) {
        return {false, Outcome::failed(QStringLiteral("DelVer"), e)};
    }
}

namespace {

// Everything of DelAllVersions after the chain's lookup.
Outcome deleteAllVersions(Session& s, qint32 docID, WorkspaceView* view) {
    QStringList left;
    // deleteChain fills `left` with the files it had to keep; they are reported in one box rather
    // than failing the deletion.
    deleteChain(s.link.sharedConn(), s.link.ImageStoragePath, docID, &left);
    Outcome told;
    if (!left.isEmpty()) told.add(Outcome::stopped(keptFilesBox(left)));

    if (s.handover.ShowVersions) {
        // The view is left before the folder is read again, so the grid lists
        // the folder's documents rather than the deleted chain.
        s.handover.ShowVersions = false;
        if (view) {
            view->RefreshFolders();
            view->setShowVersions(false);
        }
        return told;
    }
    if (view) {
        const int rows = view->docRowCount();
        // With one row or none, the grid is reloaded from the folder instead of moving within it.
        if (rows <= 1) {
            if (rows == 1) view->dropCurrentDocRow();
            view->RefreshFolders();
        } else {
            const int pos = view->docPosition();
            view->dropCurrentDocRow();
            // With 3 rows and position 3, the cursor moves back after the drop; at position 1 or 2
            // it moves forward.
            if (pos == rows)
                view->moveDocPrevious();
            else
                view->moveDocNext();
            view->showCurrentDocPage();
        }
        // Column captions are set again after either grid path.
        view->RenameColumns();
    }
    return told;
}

} // namespace

Outcome DelAllVersions(Session& s, qint32 docID, WorkspaceView* view) {
    return mayDeleteDocument(s, Deletion::Document, docID, s.handover.CurrentMainID).then([&s, docID, view] {
        Result<qint32> chain = GetVerDocID(s.link, docID);
        // Set before the lookup's outcome is looked at, so a failed lookup leaves NewVerDocID at 0
        // while the deletion still runs.
        s.handover.NewVerDocID = chain.value;
        // The lookup's failure is told before the deletion goes on.
        return std::move(chain.outcome).thenShown([&s, docID, view] {
            return deleteAllVersions(s, docID, view);
        });
    });
}

Outcome withdrawNewDocument(Session& s, qint32 docID, WorkspaceView* view) {
    db::Connection& conn = s.link.sharedConn();
    // Only a document that is still as its add left it: version 1 of a chain
    // of its own, with no file.
    const bool asAdded =
        conn.scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE DocID = ?"), {docID}).toInt() ==
            0 &&
        chainOf(conn, docID) == docID &&
        conn.scalar(QStringLiteral("SELECT count(*) FROM tblVer WHERE VerDocID = ?"), {docID}).toInt() == 1;
    // The three conditions short-circuit: a document with a file row is refused without reading
    // its chain. Unlike DelAllVersions, no mayDeleteDocument check is made.
    if (!asAdded)
        return Outcome::stopped({QStringLiteral("The new document has pages or versions now, so it stays."),
                                 ui::vbExclamation | ui::vbOKOnly});
    // The document is its own chain, as chainOf showed above, so deleteAllVersions is given it as
    // NewVerDocID.
    s.handover.NewVerDocID = docID;
    return deleteAllVersions(s, docID, view);
}

} // namespace mirl::core
