// The batch record: state codes and names, the batch row, every move between
// states as a conditional statement, and deleting a batch with its files,
// on both database kinds.

#include "batch/BatchRecords.h"
#include "core/Outcome.h"
#include "core/records/DocumentWriter.h"
#include "core/schema/SchemaUpgrade.h"
#include "platform/base/MirlError.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Schema.h"
#include "tests/batch/BatchFixture.h"
#include "tests/support/QtPrinters.h"

#include <latch>
#include <thread>

using namespace mirl;
using namespace mirl::batch;

namespace {

// The nine codes in a queue come in three groups: Ready is the queue's digit (1 Scan, 2 Index, 3
// Commit), In Progress repeats it (22) and On Hold adds 40 (42); any other code, such as 0, 7 or
// 44, has its number as queue name and an empty state.
TEST(BatchStates, CodesHaveTheirQueueAndStateNames) {
    const struct {
        int code;
        const char* queue;
        const char* state;
    } cases[] = {
        {1, "Scan", "Ready"},   {11, "Scan", "In Progress"},   {41, "Scan", "On Hold"},
        {2, "Index", "Ready"},  {22, "Index", "In Progress"},  {42, "Index", "On Hold"},
        {3, "Commit", "Ready"}, {33, "Commit", "In Progress"}, {43, "Commit", "On Hold"},
        {7, "7", ""},           {0, "0", ""},                  {44, "44", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(queueName(c.code), QString::fromLatin1(c.queue)) << c.code;
        EXPECT_EQ(stateName(c.code), QString::fromLatin1(c.state)) << c.code;
        // Only codes with a queue go back and forth unchanged, e.g. 42 gives Index and On Hold and
        // statusCode of those gives 42; Queue::None yields 0 whatever the state.
        if (queueOf(c.code) != Queue::None) {
            EXPECT_EQ(statusCode(queueOf(c.code), stateOf(c.code)), c.code);
        }
    }
    EXPECT_EQ(statusCode(Queue::None, State::Ready), 0);
}

class BatchRecordsTest : public test::BatchTest {
protected:
    // The texts hold apostrophes and the station an IPv6 address with colons, so that quoting in
    // the statements is exercised and the texts must come back unchanged.
    NewBatch batch(const QString& name) {
        NewBatch b;
        b.jobID = job;
        b.mainID = 26;
        b.name = name;
        b.priority = 2;
        b.description = QStringLiteral("Smith's files");
        b.userID = QStringLiteral("O'Brien");
        b.stationID = QStringLiteral("fe80::1:2:3:4");
        return b;
    }
    void SetUp() override {
        BatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        job = addJob(QStringLiteral("Mail"), jobs + QStringLiteral("/mail"));
    }
    qint32 job = 0;
};

// A new batch starts In Progress in the Scan queue with no document count, and every text and the
// creation time round-trip through the row.
TEST_P(BatchRecordsTest, NewBatchIsScanInProgressWithoutCountAndKeepsItsTexts) {
    const QDateTime created(QDate(2004, 3, 1), QTime(9, 30, 5));
    NewBatch b = batch(QStringLiteral("O'Hara's mail"));
    b.created = created;
    const qint32 id = insertBatch(conn(), b);
    ASSERT_GT(id, 0);
    const std::optional<BatchRow> row = readBatch(conn(), id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "O'Hara's mail");
    EXPECT_EQ(row->status, status::ScanInProgress);
    EXPECT_FALSE(row->docCount.has_value());
    EXPECT_EQ(row->mainID, 26);
    EXPECT_EQ(row->priority, 2);
    EXPECT_EQ(row->createDate, created);
    EXPECT_EQ(row->description, "Smith's files");
    EXPECT_EQ(row->stationID, "fe80::1:2:3:4");
    // The folder is the job's path, then "/Images/", then the batch id as eight upper-case hex
    // digits: id 255 gives "000000FF".
    EXPECT_EQ(row->folder(), jobs + QStringLiteral("/mail/Images/") + QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper());
    // The folder number is text in the row: a folder's batches are found by it.
    EXPECT_EQ(count("tblBatch", "MainID = ?", {QStringLiteral("26")}), 1);
}

// A name differing only in letter case counts as taken: insertBatch returns 0 instead of an id.
TEST_P(BatchRecordsTest, ANameIsTakenInAnyLetterCaseAlsoWhenStationsRace) {
    ASSERT_GT(insertBatch(conn(), batch(QStringLiteral("Invoices"))), 0);
    EXPECT_TRUE(batchNameTaken(conn(), QStringLiteral("INVOICES")));
    EXPECT_EQ(insertBatch(conn(), batch(QStringLiteral("invoices"))), 0);
    // The database itself refuses the second name, whoever writes it.
    EXPECT_EQ(test::errorOf([&] {
                  conn().exec(QStringLiteral("INSERT INTO tblBatch (BatchName) VALUES ('INVOICES')"));
              }),
              db::err::IntegrityViolation);

    // Two stations start batches of the same names, differing in case, at once.
    if (!isPostgres()) conn().exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // Each station inserts 25 names, station 1 in upper case, so for each name exactly one of the
    // two inserts should win.
    constexpr int kNames = 25;
    int won[2] = {0, 0};
    std::string failure[2];
    // The latch holds both threads until each has opened its own connection, so that their inserts
    // overlap rather than run one after the other.
    std::latch start(2);
    auto station = [&](int id) {
        try {
            db::Connection c;
            c.open(connectionString());
            start.arrive_and_wait();
            for (int i = 0; i < kNames; ++i) {
                const QString name = QStringLiteral("Race %1").arg(i);
                // A lost race must come back as 0 from insertBatch, not as an exception, since any
                // exception text lands in failure and fails the assertion below.
                if (insertBatch(c, batch(id ? name.toUpper() : name)) > 0) ++won[id];
            }
            c.close();
        } catch (const std::exception& e) {
            // The exception cannot leave the thread, so its text is kept and checked after both
            // joins.
            failure[id] = e.what();
        }
    };
    std::thread a(station, 0), b(station, 1);
    a.join();
    b.join();
    ASSERT_EQ(failure[0] + failure[1], "");
    // Together the stations won exactly once per name, and the table holds one row for each, never
    // both spellings.
    EXPECT_EQ(won[0] + won[1], kNames);
    EXPECT_EQ(count("tblBatch", "BatchName LIKE 'race %'"), kNames);
}

TEST_P(BatchRecordsTest, EveryMoveHappensOnlyFromItsStartingState) {
    const QString ann = QStringLiteral("ann"), st1 = QStringLiteral("st1");
    const QString bob = QStringLiteral("bob"), st2 = QStringLiteral("st2");

    // Closing a scan: only from the Scan queue, with its documents in one go.
    const qint32 scan = addBatch(job, QStringLiteral("scan"), status::ScanInProgress);
    // Each entry gives the document number, its page count and its path.
    const QList<NewBatchDoc> docs{{1, 3, QStringLiteral("/b/d1.tif")}, {2, 1, QStringLiteral("/b/d2.tif")}};
    const qint32 indexing = addBatch(job, QStringLiteral("indexing"), status::IndexInProgress, 1);
    // A batch in the Index queue cannot be closed as a scan, and its one document row is left as
    // it was.
    EXPECT_FALSE(closeScan(conn(), indexing, docs));
    EXPECT_EQ(count("tblBatchDoc", "BatchID = ?", {indexing}), 1);
    ASSERT_TRUE(closeScan(conn(), scan, docs));
    // Closing moves the batch to Index Ready (2) and sets DocCount to the two documents, whose
    // rows also get status 2.
    EXPECT_EQ(rows("SELECT Status, DocCount FROM tblBatch WHERE BatchID = ?", {scan}), QStringList{"2|2"});
    EXPECT_EQ(rows("SELECT DocNum, PageCount, DocPath, Status FROM tblBatchDoc WHERE BatchID = ? ORDER BY DocNum",
                   {scan}),
              (QStringList{"1|3|/b/d1.tif|2", "2|1|/b/d2.tif|2"}));
    EXPECT_FALSE(closeScan(conn(), scan, docs)) << "closed twice";
    // An empty document list is an error thrown with InvalidProcedureCall, not a refusal returned
    // as false.
    EXPECT_EQ(test::errorOf([&] { closeScan(conn(), scan, {}); }), mirl::err::InvalidProcedureCall);

    // Claiming: one station wins. The list offers Index Ready batches, and to
    // the user and station of a claim no running program holds, that one
    // ("indexing", ann's at st1).
    const auto offered = [&](const QString& user, const QString& station) {
        QStringList names;
        for (const BatchRow& b : indexReadyBatches(conn(), user, station))
            names << b.name;
        return names;
    };
    // Bob at st2 is offered only the Index Ready batch; ann at st1 is also offered "indexing", her
    // own claim.
    EXPECT_EQ(offered(bob, st2), QStringList{"scan"});
    EXPECT_EQ(offered(ann, st1), (QStringList{"indexing", "scan"}));
    EXPECT_TRUE(claimForIndexing(conn(), scan, bob, st2));
    // The batch is already bob's, so ann's claim fails and the row keeps status 22 with bob and
    // st2.
    EXPECT_FALSE(claimForIndexing(conn(), scan, ann, st1));
    EXPECT_EQ(rows("SELECT Status, UserID, StationID FROM tblBatch WHERE BatchID = ?", {scan}),
              QStringList{"22|bob|st2"});
    EXPECT_EQ(offered(ann, st1), QStringList{"indexing"});
    EXPECT_TRUE(offered(bob, st2).isEmpty()) << "bob's claim is held by a running program";

    // Releasing: only by the holder, and only while documents are left.
    EXPECT_FALSE(releaseFromIndexing(conn(), scan, ann, st1));
    // The holder's release puts the batch back to Index Ready; it is claimed again so that
    // documents can be taken off.
    EXPECT_TRUE(releaseFromIndexing(conn(), scan, bob, st2));
    EXPECT_EQ(statusOf(scan), status::IndexReady);
    ASSERT_TRUE(claimForIndexing(conn(), scan, bob, st2));

    // Taking documents off: only under the claim.
    const QList<BatchDocRow> left = batchDocs(conn(), scan);
    ASSERT_EQ(left.size(), 2);
    // The batch folder as a claim holds it.
    const core::BatchArea area = readBatch(conn(), scan)->area(core::SiteTrees::of(s.link));
    // The fields set are the batch, the document, the user, the station and the batch area; the
    // others stay empty.
    core::BatchSource taken{scan, left[0].batchDocID, ann, st1, {}, {}, area, {}};
    // Ann does not hold the claim, so her discard is refused and both rows remain.
    EXPECT_FALSE(discardBatchDoc(conn(), taken));
    EXPECT_EQ(count("tblBatchDoc", "BatchID = ?", {scan}), 2);
    EXPECT_FALSE(endIndexedBatch(conn(), scan, bob, st2, area)) << "documents are left";
    for (const BatchDocRow& d : left) {
        taken = {scan, d.batchDocID, bob, st2, {}, {}, area, {}};
        EXPECT_TRUE(discardBatchDoc(conn(), taken));
    }
    // Each discard lowers DocCount, here from 2 to 0.
    EXPECT_EQ(rows("SELECT DocCount FROM tblBatch WHERE BatchID = ?", {scan}), QStringList{"0"});
    EXPECT_FALSE(releaseFromIndexing(conn(), scan, bob, st2)) << "nothing left to hand back";
    EXPECT_FALSE(endIndexedBatch(conn(), scan, ann, st1, area));
    // Ending by the holder with no documents left deletes the batch row itself.
    EXPECT_TRUE(endIndexedBatch(conn(), scan, bob, st2, area));
    EXPECT_FALSE(readBatch(conn(), scan));
}

TEST_P(BatchRecordsTest, TheManagerChangesStateWithinTheQueueAndOnlyWhatItShowed) {
    const QString mgr = QStringLiteral("admin"), here = QStringLiteral("st9");
    const qint32 b = addBatch(job, QStringLiteral("b"), status::ScanInProgress);
    // Each case is applied to the same row in turn, so a case sees the state the case before it
    // left.
    const struct {
        int shown;
        State to;
        int expected; // 0: nothing written
    } cases[] = {
        {status::ScanInProgress, State::Ready, status::ScanReady}, // never into the Index queue
        {status::ScanReady, State::OnHold, status::ScanOnHold},
        {status::ScanReady, State::Ready, 0},                       // the row shows 41 now
        {status::ScanOnHold, State::InProgress, 0},                 // the manager never claims
        {status::ScanOnHold, State::Ready, status::ScanReady},
    };
    for (const auto& c : cases) {
        // Kept so that a refused change can be checked to leave the stored code as it was.
        const int before = statusOf(b);
        EXPECT_EQ(setQueueState(conn(), b, c.shown, c.to, mgr, here), c.expected) << c.shown;
        EXPECT_EQ(statusOf(b), c.expected ? c.expected : before) << c.shown;
    }
    // Written changes record the manager's user and station on the row.
    EXPECT_EQ(rows("SELECT UserID, StationID FROM tblBatch WHERE BatchID = ?", {b}), QStringList{"admin|st9"});

    // Code 7 belongs to no queue, so no state within a queue can be set and nothing is written.
    const qint32 odd = addBatch(job, QStringLiteral("odd"), 7);
    EXPECT_EQ(setQueueState(conn(), odd, 7, State::Ready, mgr, here), 0);
    EXPECT_EQ(statusOf(odd), 7);
    const qint32 index = addBatch(job, QStringLiteral("index"), status::IndexInProgress, 1);
    // A batch held In Progress in the Index queue can still be put on hold by the manager, and
    // goes to 42.
    EXPECT_EQ(setQueueState(conn(), index, status::IndexInProgress, State::OnHold, mgr, here), status::IndexOnHold);

    // The first change goes through from the shown 3; the second, still shown as 3 though the row
    // now holds 1, is refused.
    EXPECT_TRUE(setPriority(conn(), b, 3, 1, mgr, here));
    EXPECT_FALSE(setPriority(conn(), b, 3, 5, mgr, here)) << "changed meanwhile";
    // With 0 shown, the write goes through though the row holds 1, so 0 skips the comparison; 6 is
    // still refused as out of range.
    EXPECT_FALSE(setPriority(conn(), b, 0, 6, mgr, here));
    EXPECT_TRUE(setPriority(conn(), b, 0, 5, mgr, here));
    EXPECT_EQ(readBatch(conn(), b)->priority, 5);
    // A batch id with no row makes no change.
    EXPECT_FALSE(setPriority(conn(), 9999, 0, 1, mgr, here));
}

TEST_P(BatchRecordsTest, DeletingABatchTakesItsRowsThenTheFilesOfItsOwnFolderOnly) {
    const qint32 removed = addBatch(job, QStringLiteral("removed"), status::IndexReady, 2);
    const qint32 emptied = addBatch(job, QStringLiteral("emptied"), status::IndexReady, 2);
    const qint32 other = addBatch(job, QStringLiteral("other"), status::IndexReady, 1);
    const QString removedFolder = readBatch(conn(), removed)->folder();
    const QString emptiedFolder = readBatch(conn(), emptied)->folder();
    const QString otherFolder = readBatch(conn(), other)->folder();
    // A stray temporary file in the folder that the Empty mode must remove.
    touch(emptiedFolder + QStringLiteral("/Temp1.tmp"));
    // A link in the folder is not followed: it stays, and so does what it leads to.
    const QString outside = test::freshDir(QStringLiteral("outside")) + QStringLiteral("/keep.tif");
    touch(outside);
    ASSERT_TRUE(QFile::link(outside, emptiedFolder + QStringLiteral("/link.tif")));

    // Remove takes the folder itself away; Empty leaves the folder with only the link in it.
    EXPECT_TRUE(deleteBatch(conn(), core::SiteTrees::of(s.link), removed, batch::BatchFolder::Remove));
    EXPECT_FALSE(QFileInfo::exists(removedFolder));
    EXPECT_TRUE(deleteBatch(conn(), core::SiteTrees::of(s.link), emptied, batch::BatchFolder::Empty));
    EXPECT_TRUE(QFileInfo(emptiedFolder).isDir());
    EXPECT_EQ(filesIn(emptiedFolder), QStringList{"link.tif"});
    EXPECT_TRUE(QFileInfo::exists(outside));
    // Only the other batch and its single document row remain.
    EXPECT_EQ(count("tblBatch"), 1);
    EXPECT_EQ(count("tblBatchDoc"), 1);
    EXPECT_EQ(filesIn(otherFolder), QStringList{"doc1.tif"});
    // The batch is already gone, so a second deletion returns false.
    EXPECT_FALSE(deleteBatch(conn(), core::SiteTrees::of(s.link), removed, batch::BatchFolder::Remove));

    // A batch whose job is gone is found by the folder its documents lie
    // in; one without documents keeps its files, and says why.
    const qint32 bare = addBatch(job, QStringLiteral("bare"), status::ScanInProgress);
    const QString bareFolder = readBatch(conn(), bare)->folder();
    touch(bareFolder + QStringLiteral("/00000001.tif"));
    // With the jobs gone the folder can no longer come from the job's path.
    conn().exec(QStringLiteral("DELETE FROM tblJobs"));
    EXPECT_TRUE(deleteBatch(conn(), core::SiteTrees::of(s.link), other, batch::BatchFolder::Remove));
    EXPECT_EQ(count("tblBatchDoc"), 0);
    EXPECT_FALSE(QFileInfo::exists(otherFolder));
    QString why;
    // The deletion still succeeds and removes the row, but keeps the folder's file and gives the
    // reason in why.
    EXPECT_TRUE(deleteBatch(conn(), core::SiteTrees::of(s.link), bare, batch::BatchFolder::Remove, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("none of its documents names the folder"))) << why.toStdString();
    EXPECT_EQ(filesIn(bareFolder), QStringList{"00000001.tif"});
    EXPECT_EQ(count("tblBatch"), 0);
}

// With the index dropped, two names differing only in case can be stored, which keeps the check
// from adding the index.
TEST_P(BatchRecordsTest, TheLogInAddsTheUniqueNameIndexWhenTheNamesAllowIt) {
    conn().exec(QStringLiteral("DROP INDEX ux_tblbatch_batchname"));
    conn().exec(QStringLiteral("INSERT INTO tblBatch (BatchName) VALUES ('Dup')"));
    conn().exec(QStringLiteral("INSERT INTO tblBatch (BatchName) VALUES ('DUP')"));
    EXPECT_TRUE(core::CheckTables(s).isDone()); // a duplicate: the check goes on without the index
    // Deletes the newer of the two names, leaving only "Dup", so the next check can add the index.
    conn().exec(QStringLiteral("DELETE FROM tblBatch WHERE BatchID = (SELECT max(BatchID) FROM tblBatch)"));
    EXPECT_TRUE(core::CheckTables(s).isDone());
    // The index is back: another spelling of "Dup" is refused by the database.
    EXPECT_EQ(test::errorOf([&] { conn().exec(QStringLiteral("INSERT INTO tblBatch (BatchName) VALUES ('dup')")); }),
              db::err::IntegrityViolation);
}

// Runs every test of the suite on each database kind.
MIRL_DB_TEST_SUITE(BatchRecordsTest);

} // namespace
