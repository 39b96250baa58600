#pragma once
// The batch manager's changes to the queue without its window: a batch set
// Ready or On Hold, its priority, its deletion, and the rule that a batch a
// running station holds is changed only once the user agrees. The window
// (frmBatchMgr) keeps the list and settles what each call ends with.

#include "batch/BatchRecords.h"
#include "core/Outcome.h"
#include "platform/db/CommandLock.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace mirl::core {
class Session;
}

namespace mirl::batch {

// What a change of the list's row became.
enum class QueueChange {
    Done,      // written: the row shows the new value
    Unchanged, // nothing to write (no such queue, state or priority)
    Meanwhile, // the batch changed at another station since it was listed: told, the list reloads
    Failed,    // told
};

class BatchQueue {
public:
    explicit BatchQueue(core::Session& s);

    // The batch as the list shows it.
    struct Shown {
        qint32 id = 0;
        QString name;
        int status = 0;
        int priority = 0;
        QString station;          // who holds it
        bool claimerGone = false; // the program that took it no longer runs
    };

    // Every batch of every queue, as the list shows them.
    core::Result<QList<BatchRow>> batches();

    // The locks the changes take before their first statement
    // (db::runLocked), the window under `owner` showing the wait: a change
    // of the batch's row; its deletion with its documents' rows.
    static db::CommandLock changeLock(QObject* owner);
    static db::CommandLock removalLock(QObject* owner);
    // Whether a choice has anything to write: a state the batch's queue
    // has, a priority of 1 to 5.
    static bool statusWrites(const Shown& b, const QString& choice);
    static bool priorityWrites(const QString& choice);

    // The question asked before a batch that another running station holds
    // changes queue state; none (an empty text) when it may change at once.
    core::Box lockedElsewhere(const Shown& b) const;

    // Sets the batch Ready or On Hold (`choice`: "Ready", "On Hold"); `code`
    // gets the new status code when done.
    core::Result<QueueChange> changeStatus(const Shown& b, const QString& choice, int& code);
    // Sets the batch's priority (`choice`: "1" .. "5").
    core::Result<QueueChange> changePriority(const Shown& b, const QString& choice);
    // Deletes the batch with its rows and the files of its own folder (the
    // folder stays for a station that may still have it open); the box of
    // files left where they are comes after.
    core::Result<bool> remove(const Shown& b);
    // The boxes of each, when it failed or its lock was not had (`e`).
    static core::Result<QueueChange> statusFailed(const MirlError& e);
    static core::Result<QueueChange> priorityFailed(const MirlError& e);
    static core::Result<bool> removalFailed(const MirlError& e);

private:
    static core::Result<QueueChange> meanwhile(const Shown& b);

    core::Session& s_;
};

} // namespace mirl::batch
