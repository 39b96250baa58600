/*
 * Runs the tree's folder and document deletions, document moves and folder record lookup against
 * the session, and turns each failure into a box instead of an exception. Deletions go in two
 * steps: askDelete sets CurrentMainID (and, once allowed, CurrentDocID), and then DeleteFolder or
 * DeleteDoc act on those session values. Moves run one document at a time after confirmMove and
 * makeTargetFolder, and collect the files left behind in a list that moveEnded reports once.
 */
#include "records/SelectActions.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/records/DeletionRights.h"
#include "core/records/DocumentDeletion.h"
#include "core/records/DocumentWriter.h"
#include "core/records/FolderCascade.h"
#include "core/records/FolderRecords.h"
#include "core/records/VersionChains.h"
#include "core/store/ImageStore.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Recordset.h"
#include "platform/ui/BoxStyle.h"
#include "records/FolderTree.h"

namespace mirl::records {

namespace {

const QString kSelectActionsSource = QStringLiteral("frmSelect");

// A MirlError keeps its number and source; any other exception becomes number 0 under frmSelect
// with its what() text.
MirlError asMirlError(const std::exception& e) {
    if (auto* m = dynamic_cast<const MirlError*>(&e)) return *m;
    return MirlError(0, kSelectActionsSource, QString::fromLocal8Bit(e.what()));
}

core::Outcome failedAs(const MirlError& e, const QString& text) {
    return core::Outcome::failed(e, core::Box(text, ui::vbOKOnly));
}

core::Outcome failedWithSource(const std::exception& e) {
    const MirlError m = asMirlError(e);
    return failedAs(m, sourceNumberDescription(m));
}

} // namespace

core::Outcome SelectActions::askDelete(core::Deletion kind, qint32 mainID, const QString& caption, int style,
                                       const std::function<void()>& allowed) {
    try {
        // This is set before the rights check, so CurrentMainID names this folder whatever the
        // check or the answer turns out to be.
        s_.handover.CurrentMainID = mainID;
        // The question is built only in the continuation, so the `allowed` step and the question
        // both follow a passing check.
        return core::mayDelete(s_, kind, mainID).then([caption, style, allowed] {
            if (allowed) allowed();
            return core::Outcome::ask(
                {QStringLiteral("Delete ") + caption + QStringLiteral("? Are you sure?"),
                 ui::vbYesNo | style},
                [](int answer) {
                    // Yes ends done; any other answer ends cancelled.
                    return answer == ui::vbYes ? core::Outcome() : core::Outcome::cancelled();
                });
        });
    } catch (const std::exception& e) {
        const MirlError m = asMirlError(e);
        // A failure thrown by the check ends under "Del: " with its number and description.
        return failedAs(m, QStringLiteral("Del: ") + numberDescription(m));
    }
}

core::Outcome SelectActions::askDeleteFolder(qint32 mainID, const QString& caption) {
    // Critical icon, with the second button (No) as the default.
    return askDelete(core::Deletion::Folder, mainID, caption, ui::vbCritical | ui::vbDefaultButton2, {});
}

core::Outcome SelectActions::DeleteFolder() {
    try {
        // It works on the session's CurrentMainID as askDeleteFolder left it, not on a parameter.
        return core::deleteFolder(s_, s_.handover.CurrentMainID);
    } catch (const std::exception& e) {
        return deleteFolderFailed(asMirlError(e));
    }
}

core::Outcome SelectActions::deleteFolderFailed(const MirlError& e) {
    return failedAs(e, QStringLiteral("DeleteFolder:  - ") + numberDescription(e));
}

core::Outcome SelectActions::deleteDocFailed(const MirlError& e) {
    return failedWithSource(e);
}

db::CommandLock SelectActions::folderDeletionLock(QObject* owner) {
    return core::folderRemovalLock(owner);
}

db::CommandLock SelectActions::documentDeletionLock(QObject* owner) {
    return core::documentsLock(owner);
}

core::Outcome SelectActions::askDeleteDocument(qint32 mainID, qint32 docID, const QString& caption) {
    return askDelete(core::Deletion::Document, mainID, caption, ui::vbCritical,
                     [this, docID] { s_.handover.CurrentDocID = docID; });
}

core::Outcome SelectActions::DeleteDoc() {
    try {
        // The chain keeps its next version as the latest one.
        return core::deleteListedDocumentAndLog(s_, s_.handover.CurrentDocID, s_.handover.CurrentMainID);
    } catch (const std::exception& e) {
        return failedWithSource(e);
    }
}

core::Outcome SelectActions::confirmMove(bool viewer) {
    // The right is checked before asking, so a user without it never sees the question.
    if (!mayMove(rightsOf(s_.rights, viewer))) return core::AccessDenied(QStringLiteral("Move"));
    return core::Outcome::ask(
        {QStringLiteral("Do you want to move document(s) to a different folder?"),
         ui::vbYesNo | ui::vbQuestion},
        [](int answer) { return answer == ui::vbYes ? core::Outcome() : core::Outcome::cancelled(); });
}

core::Outcome SelectActions::makeTargetFolder(qint32 target) {
    const QString dir = s_.link.ImageStoragePath + core::storeFolderName(target);
    const filemodes::HeldPath made = filemodes::heldFolder(dir, true);
    if (made.ok()) return {};
    // Why, where the walk knows it (a link in the folder's place, a file).
    const QString why = !made.refusal.isEmpty() ? made.refusal
                        : made.error != 0       ? systemErrorText(made.error)
                                                : QString();
    // A refusal text wins over a system error code; with neither, the box reads just "Unable to
    // create <dir>".
    return core::Outcome::stopped(
        {QStringLiteral("Unable to create ") + dir + (why.isEmpty() ? QString() : QStringLiteral(". ") + why),
         ui::vbExclamation | ui::vbOKOnly});
}

core::Outcome SelectActions::moveDocument(qint32 docID, qint32 target, QStringList& left) {
    try {
        // Every version of the document goes along (one transaction).
        core::moveChain(s_.link.sharedConn(), s_.link.ImageStoragePath, docID, target, &left);
        return {};
    } catch (const std::exception& e) {
        // Thrown failures are returned as the "RNodes: " box built by moveFailed.
        return moveFailed(asMirlError(e));
    }
}

core::Outcome SelectActions::moveEnded(const QStringList& left, core::Outcome last) {
    core::Outcome told;
    // The kept-files box is added before `last`.
    if (!left.isEmpty())
        told.add(core::Outcome::stopped(
            core::keptFilesBox(left, QStringLiteral("Moved, but these files were left where they are:"))));
    return std::move(told).endWith(std::move(last));
}

core::Outcome SelectActions::moveFailed(const MirlError& e) {
    return failedAs(e, QStringLiteral("RNodes: ") + numberDescription(e));
}

db::CommandLock SelectActions::moveLock(QObject* owner) {
    // This is the same lock a document deletion takes.
    return core::documentsLock(owner);
}

core::Result<bool> SelectActions::openFolderRecord(qint32 mainID) {
    try {
        // A missing folder gives false with no box, and CurrentMainID is left unchanged.
        if (core::readFolderRow(s_.link, mainID).recordCount() == 0) return {false, {}};
        // The form shows folder CurrentMainID: this one, also when the form
        // is open on another.
        s_.handover.CurrentMainID = mainID;
        return {true, {}};
    } catch (const std::exception& e) {
        // Errors give false with the box of their source, number and description.
        return {false, failedWithSource(e)};
    }
}

} // namespace mirl::records
