#pragma once
// The capture batch as the database holds it: one tblBatch row per batch,
// whose status code is at the same time its place in the work queues, and
// one tblBatchDoc row per document of a closed scan.
//
// Every window of batch capture reads and changes batches through this file
// only. Each move of a batch from one state to another is a conditional
// statement that must change exactly one row: a move whose starting state is
// gone (another station or the manager got there first, or the batch was
// deleted) changes nothing and says so, so two stations never both think
// they hold one batch. Batches are addressed by BatchID; their folder is
// always derived from the job folder and the BatchID, never stored.
//
// Status codes: the queue digit d is 1 Scan, 2 Index, 3 Commit; within a
// queue Ready is d, In Progress d x 11, On Hold 40 + d.
//
//   insertBatch            new row, Scan / In Progress (11)
//   closeScan              Scan (1, 11, 41) -> Index Ready (2), documents added
//   claimForIndexing       Index Ready (2), or a dead program's claim of the same user and
//                          station (22) -> In Progress (22) for a user and station
//   releaseFromIndexing    22 held by this user and station -> 2, while documents are left
//   takeFromBatch          (core/records/DocumentWriter.h) one document off a batch held by
//                          this user and station; discardBatchDoc does it on its own
//   endIndexedBatch        22 held by this user and station, no document left -> deleted
//   setQueueState          Ready <-> On Hold within the batch's own queue
//   setPriority            1 .. 5
//   deleteBatch            any batch, with its documents and files
//
// All functions throw MirlError for database failures; none shows a box.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::core {
struct BatchArea;
struct BatchSource;
class SiteTrees;
}

namespace mirl::batch {

// ---- Status codes and their names ---------------------------------------
namespace status {
constexpr int ScanReady = 1;
constexpr int ScanInProgress = 11;
constexpr int ScanOnHold = 41;
constexpr int IndexReady = 2;
constexpr int IndexInProgress = 22;
constexpr int IndexOnHold = 42;
constexpr int CommitReady = 3;
constexpr int CommitInProgress = 33;
constexpr int CommitOnHold = 43;
} // namespace status

enum class Queue { None = 0, Scan = 1, Index = 2, Commit = 3 };
enum class State { None, Ready, InProgress, OnHold };

// The queue and state of a code; None for a code outside the nine.
Queue queueOf(int code);
State stateOf(int code);
// The code of a state within a queue; 0 for Queue::None or State::None.
int statusCode(Queue queue, State state);

// What the lists show: "Scan", "Index", "Commit" and "Ready", "In Progress",
// "On Hold". A code outside the nine shows as its bare number and an empty
// state.
QString queueName(int code);
QString stateName(int code);

// ---- Rows -------------------------------------------------------------------
struct BatchRow {
    qint32 batchID = 0;
    qint32 jobID = 0;
    qint32 mainID = 0; // the target folder (stored as text)
    QString name;
    int status = 0;
    int priority = 0;
    QDateTime createDate;
    QString userID;    // who last claimed or changed it
    QString stationID; // and where
    std::optional<int> docCount; // none while the batch is in the Scan queue
    QString description;
    QString jobFolder; // "" when the job no longer exists
    // In Progress for indexing, but the program that took it no longer
    // runs (see ClaimHolds.h).
    bool claimerGone = false;
    // The batch folder: <job folder>/Images/<8 hex digits of BatchID>; ""
    // when the job no longer exists. As the row says: area() judges it.
    QString folder() const;
    // The batch folder when the site's trees let it hold a batch, walked and
    // held (SiteTrees.h), else why not.
    core::BatchArea area(const core::SiteTrees& trees) const;
};

// One batch; none when the row is gone.
std::optional<BatchRow> readBatch(db::Connection& conn, qint32 batchID);
// Whether the batch's target folder (a tblMain row) still exists.
bool targetFolderExists(db::Connection& conn, qint32 mainID);
// Every batch, ordered by name (the manager's list).
QList<BatchRow> listBatches(db::Connection& conn);
// The batches a station may take for indexing, by priority, then name: those
// waiting (Index Ready), and those this user and station took whose program
// no longer runs (a station killed while it held them, started again).
QList<BatchRow> indexReadyBatches(db::Connection& conn, const QString& userID, const QString& stationID);

struct BatchDocRow {
    qint32 batchDocID = 0;
    qint32 batchID = 0;
    int docNum = 0;
    int pageCount = 0;
    QString docPath; // the document file, in the batch folder
};
// The documents left in a batch, in document order.
QList<BatchDocRow> batchDocs(db::Connection& conn, qint32 batchID);

// ---- Starting a batch -------------------------------------------------------
// Whether a batch of this name exists, in any letter case.
bool batchNameTaken(db::Connection& conn, const QString& name);

struct NewBatch {
    qint32 jobID = 0;
    qint32 mainID = 0;
    QString name;
    int priority = 3;
    QString description;
    QString userID;
    QString stationID;
    QDateTime created = QDateTime::currentDateTime();
};
// Inserts the batch in the Scan queue, In Progress, without a document count,
// and returns its BatchID; 0 when a batch of that name exists in any letter
// case (the database's unique index decides, so of two stations racing with
// one name only one gets it).
qint32 insertBatch(db::Connection& conn, const NewBatch& batch);

// ---- Moves between states ----------------------------------------------------
struct NewBatchDoc {
    int docNum = 0;
    int pageCount = 0;
    QString docPath;
};
// Closes the scan of a batch still in the Scan queue: in one transaction the
// document rows and Index Ready with the document count. False, writing
// nothing, when the batch is gone or no longer in the Scan queue. A scan
// without documents is deleted instead (deleteBatch).
bool closeScan(db::Connection& conn, qint32 batchID, const QList<NewBatchDoc>& docs);

// Claims a batch for this user and station: an Index Ready one, or one they
// claimed in a program that no longer runs. The claim is held by this
// program while it runs (ClaimHolds.h). False when it cannot be taken
// (claimed elsewhere or held by a running program, held back, deleted).
bool claimForIndexing(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID);

// Hands a batch this user and station hold back to Index Ready while it still
// has documents. False when they no longer hold it or it has none left.
// This program's hold of the claim goes with the claim.
bool releaseFromIndexing(db::Connection& conn, qint32 batchID, const QString& userID,
                         const QString& stationID);

// Whether this user and station still hold the batch and its document.
bool holdsBatchDoc(db::Connection& conn, const core::BatchSource& source);

// Removes one document from a batch without committing it: the row and the
// document count under the claim (core::takeFromBatch) in a transaction of
// its own, then the document's file inside the batch folder the claim walked
// (source.area, which must be given). False, changing nothing, when the
// claim or the document is gone.
bool discardBatchDoc(db::Connection& conn, const core::BatchSource& source);

// Ends a batch whose last document is gone: deletes the row while this user
// and station hold it and no document is left, then removes `claimed`, the
// folder the claim walked (which must be given), with whatever is left in
// it. False, changing nothing, otherwise.
bool endIndexedBatch(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID,
                     const core::BatchArea& claimed);

// The manager's status change: Ready or On Hold within the queue of
// `shownStatus`, the code the manager's list shows, together with the
// manager's user and station. Returns the new code, or 0 when nothing was
// written: the batch changed since it was shown or is gone, `shownStatus` has
// no queue, or `state` is neither Ready nor On Hold.
int setQueueState(db::Connection& conn, qint32 batchID, int shownStatus, State state, const QString& userID,
                  const QString& stationID);

// The manager's priority change (1 .. 5), with the manager's user and
// station. False when the priority is outside 1 .. 5, or the batch's priority
// is no longer `shownPriority` (0: whatever it is) or the batch is gone.
bool setPriority(db::Connection& conn, qint32 batchID, int shownPriority, int priority, const QString& userID,
                 const QString& stationID);

// ---- Deleting -----------------------------------------------------------------
// What becomes of a deleted batch's folder.
enum class BatchFolder {
    Remove, // the folder and every file in it
    Empty,  // its files; the folder stays
    Keep,   // folder and files stay
};
// Deletes a batch: its row and its documents' rows in one transaction, then,
// after the commit, its folder as `folder` says, through the site's trees:
// files outside the derived batch folder are never touched, nor is a folder
// the trees refuse (logged); a job that no longer exists leaves the files
// where they are. False when there was no such batch. `filesLeft`, when
// given, gets why the folder was left alone ("" when it was not).
bool deleteBatch(db::Connection& conn, const core::SiteTrees& trees, qint32 batchID, BatchFolder folder,
                 QString* filesLeft = nullptr);

} // namespace mirl::batch
