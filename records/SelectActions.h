#pragma once
// What the folder tree ("Select") does to folders and documents, without its
// window: deleting a folder or a document after the owner check and the
// question, moving documents into another folder, and finding a folder's
// record or a document's file to show. The window (frmSelect) keeps the
// tree, the drag and its nodes; it calls these with the numbers its nodes
// carry and settles what they end with, then changes its nodes when they
// end done. The deletions work on the folder and document the session holds
// current (CurrentMainID, CurrentDocID), as the questions before them leave
// them.
//
// The questions are asked through the outcome: a No ends it cancelled.

#include "core/Outcome.h"
#include "platform/db/CommandLock.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace mirl::core {
class Session;
enum class Deletion;
}

namespace mirl::records {

class SelectActions {
public:
    explicit SelectActions(core::Session& s) : s_(s) {}

    // Delete Folder on folder `mainID` (CurrentMainID from then on), shown
    // as `caption`: whoever may delete it (core::mayDelete) is asked "Delete
    // <caption>? Are you sure?" (No the default); anyone else is refused in
    // its words. Done on Yes.
    core::Outcome askDeleteFolder(qint32 mainID, const QString& caption);
    // Folder CurrentMainID goes with everything in it (core::deleteFolder,
    // which refuses without the right). Done once it is deleted, with the
    // boxes of that; a failure ends under "DeleteFolder:  - ...".
    core::Outcome DeleteFolder();

    // Delete Document on document `docID` of folder `mainID`, shown as
    // `caption`: as for a folder (the question without a default), and on
    // Yes the document is CurrentDocID.
    core::Outcome askDeleteDocument(qint32 mainID, qint32 docID, const QString& caption);
    // That version of document CurrentDocID goes, its chain keeping the next
    // one as its latest, and the history row is written
    // (core::deleteListedDocumentAndLog, which refuses without the right).
    // Done once it is deleted; a failure ends under its source, number and
    // text.
    core::Outcome DeleteDoc();
    // The locks the two deletions take before their first statement
    // (db::runLocked), the window under `owner` showing the wait, and the
    // boxes of a lock not had.
    static db::CommandLock folderDeletionLock(QObject* owner);
    static db::CommandLock documentDeletionLock(QObject* owner);
    static core::Outcome deleteFolderFailed(const MirlError& e);
    static core::Outcome deleteDocFailed(const MirlError& e);

    // A drop that moves documents: refused without the right to change
    // folders (never in the viewer edition), else asked "Do you want to move
    // document(s) to a different folder?". Done on Yes.
    core::Outcome confirmMove(bool viewer);

    // The store folder of folder `target`, made when it is missing; refused
    // with "Unable to create <folder>" when it cannot be.
    core::Outcome makeTargetFolder(qint32 target);

    // Moves document `docID` into folder `target` with every version of its
    // chain in one transaction (core::moveChain): Done once it moved; a
    // failure ends the move under "RNodes: ...", the document staying where
    // it was. A document whose file the store refuses (a link, a second
    // name) moves without it; that, and each old file that could not be
    // removed, is added to `left`, told in one box when the move ends.
    core::Outcome moveDocument(qint32 docID, qint32 target, QStringList& left);
    // The box of the files a move of documents left (nothing when none),
    // then `last`.
    static core::Outcome moveEnded(const QStringList& left, core::Outcome last = {});
    static core::Outcome moveFailed(const MirlError& e);
    // The lock each document's move takes before its first statement
    // (db::runLockedSteps), the window under `owner` showing the wait.
    static db::CommandLock moveLock(QObject* owner);

    // Whether folder `mainID` exists; it is then CurrentMainID. A failure
    // is told and gives false.
    core::Result<bool> openFolderRecord(qint32 mainID);

private:
    // The rights check and the question of a deletion; `allowed` runs before
    // the question when the user may delete.
    core::Outcome askDelete(core::Deletion kind, qint32 mainID, const QString& caption, int style,
                            const std::function<void()>& allowed);

    core::Session& s_;
};

} // namespace mirl::records
