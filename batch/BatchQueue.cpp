#include "batch/BatchQueue.h"

#include "core/Session.h"
#include "core/store/SiteTrees.h"

namespace mirl::batch {

BatchQueue::BatchQueue(core::Session& s) : s_(s) {}

core::Result<QList<BatchRow>> BatchQueue::batches() {
    try {
        return {listBatches(s_.link.sharedConn()), {}};
    } catch (const MirlError& e) {
        return {{}, core::Outcome::failed(QStringLiteral("LoadDocs"), e, core::Outcome::Form::SourceNumberDescription)};
    }
}

core::Box BatchQueue::lockedElsewhere(const Shown& b) const {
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
    const State state = choice == QStringLiteral("Ready")     ? State::Ready
                        : choice == QStringLiteral("On Hold") ? State::OnHold
                                                              : State::None;
    // A code without a queue has no Ready or On Hold to go to.
    if (queueOf(b.status) == Queue::None || state == State::None) return {QueueChange::Unchanged, {}};
    try {
        code = setQueueState(s_.link.sharedConn(), b.id, b.status, state, s_.settings.LoginUserName,
                             s_.rights.StationID);
    } catch (const MirlError& e) {
        return {QueueChange::Failed,
                core::Outcome::failed(e, {QStringLiteral("ChgSts:") + numberDescription(e), ui::vbOKOnly})};
    }
    if (code == 0) return meanwhile(b);
    return {QueueChange::Done, {}};
}

core::Result<QueueChange> BatchQueue::changePriority(const Shown& b, const QString& choice) {
    bool ok = false;
    const int priority = choice.toInt(&ok);
    if (!ok || priority < 1 || priority > 5) return {QueueChange::Unchanged, {}};
    try {
        if (!setPriority(s_.link.sharedConn(), b.id, b.priority, priority, s_.settings.LoginUserName,
                         s_.rights.StationID))
            return meanwhile(b);
    } catch (const MirlError& e) {
        return {QueueChange::Failed, core::Outcome::failed(QStringLiteral("ChgPri"), e)};
    }
    return {QueueChange::Done, {}};
}

core::Result<bool> BatchQueue::remove(const Shown& b) {
    QString filesLeft;
    try {
        // Rows first, then the files of the batch's own folder.
        deleteBatch(s_.link.sharedConn(), core::SiteTrees::of(s_.link), b.id, BatchFolder::Empty, &filesLeft);
    } catch (const MirlError& e) {
        return {false, core::Outcome::failed(QStringLiteral("Delete"), e,
                                             core::Outcome::Form::SourceNumberDescription)};
    }
    core::Outcome told;
    if (!filesLeft.isEmpty())
        told.add(core::Outcome::stopped({QStringLiteral("Batch ") + b.name +
                                             QStringLiteral(" was deleted; its files were left where they are. ") +
                                             filesLeft,
                                         ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Delete Batch")}));
    return {true, std::move(told)};
}

} // namespace mirl::batch
