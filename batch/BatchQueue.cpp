/*
 * Wraps the batch record calls for the batch manager, turning each database result or MirlError
 * into a core::Result that carries a QueueChange or bool and any message box to show. Each change
 * runs on the session's shared connection and is stamped with the session's user and station. The
 * lock descriptors come from changeLock and removalLock, and the caller takes them before calling
 * the matching change.
 */
#include "batch/BatchQueue.h"

#include "core/Session.h"
#include "core/store/SiteTrees.h"

namespace mirl::batch {

BatchQueue::BatchQueue(core::Session& s) : s_(s) {}

core::Result<QList<BatchRow>> BatchQueue::batches() {
    try {
        // A MirlError while listing becomes a failed outcome with an empty list; other exceptions
        // pass through.
        return {listBatches(s_.link.sharedConn()), {}};
    } catch (const MirlError& e) {
        return {{}, core::Outcome::failed(QStringLiteral("LoadDocs"), e, core::Outcome::Form::SourceNumberDescription)};
    }
}

db::CommandLock BatchQueue::changeLock(QObject* owner) {
    // Status and priority changes write only tblBatch; removal also deletes tblBatchDoc rows, so
    // it locks both tables.
    return {{QStringLiteral("tblBatch")}, db::LockKind::Writes, owner};
}

db::CommandLock BatchQueue::removalLock(QObject* owner) {
    return {{QStringLiteral("tblBatch"), QStringLiteral("tblBatchDoc")}, db::LockKind::Writes, owner};
}

namespace {

State chosenState(const QString& choice) {
    // Only the exact texts "Ready" and "On Hold" map to a state; anything else, "In Progress"
    // included, gives None.
    return choice == QStringLiteral("Ready")     ? State::Ready
           : choice == QStringLiteral("On Hold") ? State::OnHold
                                                 : State::None;
}

int chosenPriority(const QString& choice) {
    bool ok = false;
    const int priority = choice.toInt(&ok);
    // A non-numeric choice or a number outside 1..5 becomes 0, the value that writes nothing; "7"
    // and "x" both give 0.
    return ok && priority >= 1 && priority <= 5 ? priority : 0;
}

} // namespace

bool BatchQueue::statusWrites(const Shown& b, const QString& choice) {
    // A code without a queue has no Ready or On Hold to go to.
    return queueOf(b.status) != Queue::None && chosenState(choice) != State::None;
}

bool BatchQueue::priorityWrites(const QString& choice) {
    return chosenPriority(choice) != 0;
}

core::Box BatchQueue::lockedElsewhere(const Shown& b) const {
    // A batch counts as held only while it is In Progress and its claimer still runs; one held by
    // this very station needs no question, so an empty box comes back.
    const bool locked = stateOf(b.status) == State::InProgress && !b.claimerGone;
    if (!locked || b.station == s_.rights.StationID) return {};
    return {QStringLiteral("This batch has been locked by station ") + b.station +
                QStringLiteral(". Changing the Queue might cause it be unstable. Are you sure?"),
            ui::vbYesNo | ui::vbCritical};
}

core::Result<QueueChange> BatchQueue::meanwhile(const Shown& b) {
    return {QueueChange::Meanwhile,
            core::Outcome::stopped({QStringLiteral("The batch ") + b.name +
                                        QStringLiteral(" was changed at another station since the list was "
                                                       "loaded. The list is reloaded."),
                                    ui::vbExclamation})};
}

core::Result<QueueChange> BatchQueue::changeStatus(const Shown& b, const QString& choice, int& code) {
    if (!statusWrites(b, choice)) return {QueueChange::Unchanged, {}};
    try {
        code = setQueueState(s_.link.sharedConn(), b.id, b.status, chosenState(choice),
                             s_.settings.LoginUserName, s_.rights.StationID);
    } catch (const MirlError& e) {
        return statusFailed(e);
    }
    // A result of 0 means the row's status no longer matched the shown one, which is treated as a
    // change made at another station.
    if (code == 0) return meanwhile(b);
    return {QueueChange::Done, {}};
}

core::Result<QueueChange> BatchQueue::changePriority(const Shown& b, const QString& choice) {
    const int priority = chosenPriority(choice);
    if (priority == 0) return {QueueChange::Unchanged, {}};
    try {
        // false means the shown priority no longer matched the row, handled as a change made
        // elsewhere.
        if (!setPriority(s_.link.sharedConn(), b.id, b.priority, priority, s_.settings.LoginUserName,
                         s_.rights.StationID))
            return meanwhile(b);
    } catch (const MirlError& e) {
        return priorityFailed(e);
    }
    return {QueueChange::Done, {}};
}

core::Result<QueueChange> BatchQueue::statusFailed(const MirlError& e) {
    // Status failures show a "ChgSts:" prefix with number and description in an OK box, unlike the
    // forms used for priority and removal.
    return {QueueChange::Failed,
            core::Outcome::failed(e, {QStringLiteral("ChgSts:") + numberDescription(e), ui::vbOKOnly})};
}

core::Result<QueueChange> BatchQueue::priorityFailed(const MirlError& e) {
    return {QueueChange::Failed, core::Outcome::failed(QStringLiteral("ChgPri"), e)};
}

core::Result<bool> BatchQueue::removalFailed(const MirlError& e) {
    return {false,
            core::Outcome::failed(QStringLiteral("Delete"), e, core::Outcome::Form::SourceNumberDescription)};
}

core::Result<bool> BatchQueue::remove(const Shown& b) {
    QString filesLeft;
    try {
        // Rows first, then the files of the batch's own folder.
        deleteBatch(s_.link.sharedConn(), core::SiteTrees::of(s_.link), b.id, BatchFolder::Empty, &filesLeft);
    } catch (const MirlError& e) {
        return removalFailed(e);
    }
    core::Outcome told;
    // Files that could not be removed still count as a successful delete; the reason comes back as
    // an extra box.
    if (!filesLeft.isEmpty())
        told.add(core::Outcome::stopped({QStringLiteral("Batch ") + b.name +
                                             QStringLiteral(" was deleted; its files were left where they are. ") +
                                             filesLeft,
                                         ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Delete Batch")}));
    return {true, std::move(told)};
}

} // namespace mirl::batch
