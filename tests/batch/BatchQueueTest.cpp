// The batch manager's queue changes without its window, on both database
// kinds: state and priority changes as the list showed the batch, a change
// made meanwhile, the question asked before a batch another station holds
// is touched, and deletion.

#include "BatchFixture.h"

#include "batch/BatchQueue.h"
#include "batch/ClaimHolds.h"

using namespace mirl;
using batch::BatchQueue;
using batch::QueueChange;

namespace {

// Gives the text of the box of the outcome's last report, or an empty string when the outcome
// reported nothing, so that a case expecting no message compares equal to QString().
QString lastBox(const core::Outcome& o) {
    return o.reports().empty() ? QString() : o.reports().back().box.text;
}

} // namespace

class BatchQueueTest : public test::BatchTest {
protected:
    // When the base set-up skipped the test or failed, no job is added and the test body sees job
    // as 0.
    void SetUp() override {
        BatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        job = addJob(QStringLiteral("Queue"), jobs + QStringLiteral("/job"));
    }
    // Builds a batch as the list would show it: named "B" and its id (id 12 gives "B12"), at
    // station "st1", with its claiming program not gone and priority 3 unless given.
    BatchQueue::Shown shown(qint32 id, int status, int priority = 3) {
        return {id, QStringLiteral("B%1").arg(id), status, priority, QStringLiteral("st1"), false};
    }
    qint32 job = 0;
};

TEST_P(BatchQueueTest, AStateChangeStaysInTheBatchsQueueAsTheListShowedIt) {
    const QString meanwhile = QStringLiteral(" was changed at another station since the list was loaded. The list is "
                                             "reloaded.");
    // stored is the code written into the row and shown is the code the list showed; when they
    // differ, the change must come back as Meanwhile and leave the row as stored.
    struct Case {
        const char* name;
        int stored, shown;
        const char* choice;
        QueueChange change;
        int after; // the stored code afterwards
    };
    using namespace batch::status;
    const Case cases[] = {
        {"index to on hold", IndexReady, IndexReady, "On Hold", QueueChange::Done, IndexOnHold},
        {"scan to ready", ScanOnHold, ScanOnHold, "Ready", QueueChange::Done, ScanReady},
        {"in progress to ready", IndexInProgress, IndexInProgress, "Ready", QueueChange::Done, IndexReady},
        {"a code outside the queues", 7, 7, "Ready", QueueChange::Unchanged, 7},
        {"no such state", IndexReady, IndexReady, "Done", QueueChange::Unchanged, IndexReady},
        {"changed meanwhile", IndexReady, IndexOnHold, "Ready", QueueChange::Meanwhile, IndexReady},
    };
    BatchQueue queue(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint32 id = addBatch(job, QString::fromLatin1(c.name), c.stored);
        BatchQueue::Shown b = shown(id, c.shown);
        // Set by changeStatus to the new stored code, and checked only for changes that were done.
        int code = 0;
        const core::Result<QueueChange> r = queue.changeStatus(b, QString::fromLatin1(c.choice), code);
        EXPECT_EQ(r.value, c.change);
        EXPECT_EQ(statusOf(id), c.after);
        if (c.change == QueueChange::Done) {
            EXPECT_EQ(code, c.after);
        }
        // Only a Meanwhile case expects a message, built from the shown name, such as "The batch
        // B12 was changed at another station…"; every other case must report nothing.
        EXPECT_EQ(lastBox(r.outcome), c.change == QueueChange::Meanwhile ? QStringLiteral("The batch ") + b.name + meanwhile
                                                                         : QString());
    }

    // A failure is told with its own tag, and nothing changes.
    const qint32 id = addBatch(job, QStringLiteral("Fails"), IndexReady);
    // With the table renamed the update cannot find tblBatch, and the name is restored before the
    // checks so that statusOf can read the row again.
    conn().exec(QStringLiteral("ALTER TABLE tblBatch RENAME TO tblBatchGone"));
    int code = 0;
    const core::Result<QueueChange> failed = queue.changeStatus(shown(id, IndexReady), QStringLiteral("On Hold"), code);
    conn().exec(QStringLiteral("ALTER TABLE tblBatchGone RENAME TO tblBatch"));
    EXPECT_EQ(failed.value, QueueChange::Failed);
    // The failure's message carries the "ChgSts:" tag; the stream prints the actual text when the
    // check fails.
    EXPECT_TRUE(lastBox(failed.outcome).startsWith(QStringLiteral("ChgSts:"))) << lastBox(failed.outcome).toStdString();
    EXPECT_EQ(statusOf(id), IndexReady);
}

TEST_P(BatchQueueTest, OnlyABatchAnotherRunningStationHoldsAsksFirst) {
    struct Case {
        const char* name;
        int status;
        const char* station;
        bool claimerGone;
        bool asks;
    };
    using namespace batch::status;
    const Case cases[] = {
        {"held elsewhere", IndexInProgress, "st9", false, true},
        {"held here", IndexInProgress, "10.0.0.7", false, false},
        {"its program gone", IndexInProgress, "st9", true, false},
        {"waiting", IndexReady, "st9", false, false},
    };
    BatchQueue queue(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No batch is added for id 1: each case rests on the shown fields alone.
        BatchQueue::Shown b = shown(1, c.status);
        b.station = QString::fromLatin1(c.station);
        b.claimerGone = c.claimerGone;
        const core::Box q = queue.lockedElsewhere(b);
        // An empty text means no question is put to the user.
        EXPECT_EQ(q.text.isEmpty(), !c.asks);
        if (c.asks) {
            EXPECT_EQ(q.text, QStringLiteral("This batch has been locked by station st9. Changing the Queue might "
                                             "cause it be unstable. Are you sure?"));
            // The question offers Yes and No with the critical icon, both flags joined in one
            // style.
            EXPECT_EQ(q.style, ui::vbYesNo | ui::vbCritical);
        }
    }
}

TEST_P(BatchQueueTest, APriorityIsOneToFiveAsShownAndDeletionTakesTheBatchsFiles) {
    // The last argument gives the batch two documents, which the deletion below must remove with
    // it.
    const qint32 id = addBatch(job, QStringLiteral("P"), batch::status::IndexReady, 2);
    BatchQueue queue(s);
    // From a shown 3 the change to 5 is done, so the stored priority matched what was shown.
    EXPECT_EQ(queue.changePriority(shown(id, batch::status::IndexReady), QStringLiteral("5")).value,
              QueueChange::Done);
    // Shown as 5, which matches the row, so only the value is refused: 0 and 6 lie outside one to
    // five and "x" is no number.
    for (const char* refused : {"0", "6", "x"})
        EXPECT_EQ(queue.changePriority(shown(id, batch::status::IndexReady, 5), QString::fromLatin1(refused)).value,
                  QueueChange::Unchanged)
            << refused;
    // Shown as 3, stored as 5.
    const core::Result<QueueChange> meanwhile = queue.changePriority(shown(id, batch::status::IndexReady), QStringLiteral("1"));
    EXPECT_EQ(meanwhile.value, QueueChange::Meanwhile);
    EXPECT_FALSE(meanwhile.outcome.reports().empty());
    // The Meanwhile change writes nothing: the row keeps the 5 set above.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT Priority FROM tblBatch WHERE BatchID = ?"), {id}).toInt(), 5);

    // The folder is read before deleting, since afterwards the row it comes from is gone.
    const QString folder = batch::readBatch(conn(), id)->folder();
    const qint32 other = addBatch(job, QStringLiteral("Other"), batch::status::IndexReady, 1);
    const core::Result<bool> removed = queue.remove(shown(id, batch::status::IndexReady));
    EXPECT_TRUE(removed.value);
    EXPECT_TRUE(removed.outcome.isDone());
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_TRUE(filesIn(folder).isEmpty());
    // The other batch's single document row survives, so deletion is limited to the removed
    // batch's id.
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {other}), 1);
}

// Runs every test of the suite on each database kind.
MIRL_DB_TEST_SUITE(BatchQueueTest);
