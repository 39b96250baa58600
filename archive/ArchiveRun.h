#pragma once
// What the Archive window does without a window: the list of folders whose
// expiry date has come, and the run that moves their documents' files from
// the image store into the archive tree.
//
// A folder's documents move together (in batches of up to 1,000, fewer
// where the process may open few files: each store file stays locked from
// its copy until it is deleted), in three steps, each safe to stop after:
//   1. their files are copied into <root>/Images/<ImagePath>, flushed with
//      one wait for the disc, checked, and linked in (never over a file; a
//      whole copy or none, see core::DurableCopies);
//   2. their tblDocPath rows get ArchPath, ArchDate and MainID in one
//      transaction (a failure removes the copies again);
//   3. the store files are deleted, each only while no row of a document
//      the run has not archived names it (core::namedByRows): a file another
//      document still reads stays, and the run's box says so.
// A run stopped between steps leaves each file in the store with its old
// row, or in the archive with its new row (the store copy, if still there,
// is deleted by the next run of the folder, by the same rule). A document that stops the run
// leaves the ones before it archived. A folder's tblArch rows are marked
// archived only after every document went through. A document deleted at
// any step (its folder deleted or purged at another station: its rows gone
// when they are read again) is not archived: its copy, if made, goes again,
// the run counts it apart and goes on. A folder whose documents all went,
// into the archive or with a deletion, loses its store folder when nothing
// but the lock file is left in it.
//
// The boxes of a folder's run (what stopped it, a failure to log it) are
// its outcome, for the window to settle.

#include "core/Outcome.h"
#include "core/store/DocumentFiles.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QSet>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::archive {

// The list's filters, as the window's OptSel holds them.
enum Filter : int { AllExpired = 1, OneDate = 2, DateRange = 3 };

// One listed folder: its number and the text of its node.
struct ExpiredFolder {
    qint32 mainID = 0;
    QString text;
};

// The folders with pending expiry rows (Arch 0) that the filter selects:
// due today or earlier (AllExpired), due on `day` (OneDate), due from `from`
// to `to` (DateRange), each day taken whole. One entry per folder, in the
// order of its earliest row; the rows are those core::pendingExpiryCondition
// admits (folders without documents are left out), as at the log-in. The
// text lists the folder's fields ("CLIENT:=Acme ^ MATTER:=17") and, when the
// folder's own row (DocID 0) is pending, " ^ Expiration Date:=(<date>)".
// `progress(done, total)` follows every expiry row walked.
QList<ExpiredFolder> listExpiredFolders(core::Link& link, Filter filter, const QDate& day = {},
                                        const QDate& from = {}, const QDate& to = {},
                                        const std::function<void(int, int)>& progress = {});

// A date as the calendar's labels and the lists show it ("MM/dd/yyyy").
QString dateText(const QDate& day);

// Node keys: "F" + MainID, and back (0 for a key that names no folder).
QString folderKey(qint32 mainID);
qint32 folderOfKey(const QString& key);

// The archive root as the path box keeps it: trimmed, with one trailing "/"
// (the letter case as typed); "" stays "".
QString archiveRootText(const QString& typed);

// Which other tree the archive tree <root>/Images would share folders with:
// "the image store", "the batch area of job <name>", or "" when none.
QString archiveRootClash(core::Link& link, const QString& root);

// How many documents the folders hold together (one query).
int documentCount(core::Link& link, const QList<qint32>& folders);

// Gives every expiry row of the folders (their documents' rows included)
// the expiry date `day`, in one transaction: a failure leaves every date as
// it was. Whether a row is archived stays as it is.
void setFolderExpiry(core::Link& link, const QList<qint32>& folders, const QDate& day);

// How one folder's run ended.
enum class FolderEnd {
    Archived,    // every document went into the archive (or with a deletion) and the folder is marked
    NoDocuments, // nothing to archive: the folder is left as it is
    Stopped,     // a document stopped the run: the documents before it stay archived, the folder pending
    Gone,        // every document was deleted during the run (the folder deleted meanwhile)
};

// A node of the window's list as the run walks it.
struct ListedFolder {
    qint32 mainID = 0;
    bool ticked = false;
};

class ArchiveRun {
public:
    // `root` is the archive root as the path box holds it; it is stored so
    // in every archived row.
    ArchiveRun(core::Session& s, const QString& root);

    // Whether the run may use `root` (as the path box holds it, not empty):
    // a full path that shares no folder with the store or a job's batch
    // area and lies where the installation allows archives; each refusal is
    // its box. A root not there yet is asked for and made on Yes (No ends it
    // cancelled); one that cannot be made is refused, one below a file
    // fails with PathNotFound. Done when the root is there.
    static core::Outcome prepareRoot(core::Link& link, const QString& root);

    // The documents of a folder, in the database's order.
    QList<qint32> documentsOf(qint32 mainID);

    // Marks every tblArch row of the folder archived (one transaction) and
    // writes the history row when archive logging is on (the outcome of
    // that).
    core::Outcome markFolder(qint32 mainID);

    // Every document of the folder, then markFolder. A folder without
    // documents is left as it is; one whose document stopped the run stays
    // pending; one whose documents were all deleted during the run (a
    // folder deleted meanwhile) is Gone, and nothing of it was archived.
    // `afterDocument` runs after each document copied. The box of what
    // stopped the run comes with it.
    core::Result<FolderEnd> archiveFolder(qint32 mainID, const std::function<void()>& afterDocument = {});

    // The run over the window's list: walks `folders` from the last to the
    // first, so that dropping a node never moves one still to come. Each
    // one visited, ticked or not, becomes CurrentMainID; each ticked one is
    // archived (archiveFolder), its boxes are shown, then
    // `folderDone(index, end)` follows it, before the next begins. A folder
    // that stops ends the whole run, Failed, with its box last. An error
    // the steps do not tell ends it, thrown, as it reaches the window.
    // `progress(done, total)` counts the ticked folders' documents: once
    // with none done before the first, then after each one. The window
    // shows the end of a run that went through with completed().
    core::Outcome archiveFolders(const QList<ListedFolder>& folders,
                                 const std::function<void(int done, int total)>& progress,
                                 const std::function<void(int index, FolderEnd end)>& folderDone);

    // The box of a run that went through: how many documents it archived
    // when some were deleted meanwhile, else that it went well.
    core::Outcome completed() const;

    // Documents whose rows the run wrote.
    int archived() const { return archived_; }

private:
    struct Batch;
    struct Walk;
    // How one document went into a batch.
    enum class Step { Added, Passed, Stop };
    // archiveFolder, its boxes left in told_.
    FolderEnd runFolder(qint32 mainID, const std::function<void()>& afterDocument);
    // archiveFolders from the node at `index` down.
    core::Outcome walkFrom(const std::shared_ptr<const Walk>& walk, int index);
    // The run ends with `why`'s box, after those before and the passed-over
    // box of the folder (archiveFolder); a failure ends it with
    // "SetArch: ...".
    void stop(core::Outcome why);
    void stopFailed(const std::exception& e);
    // Each document's first tblDocPath row.
    QHash<qint32, core::StoredFileRow> pathRowsOf(qint32 mainID);
    // Puts one document into the batch; false (after its box) when the run
    // must end. A document without a path row moves nothing; one that an
    // earlier, stopped run archived already is passed over.
    bool SetArch(qint32 docID, const QHash<qint32, core::StoredFileRow>& rows, Batch& batch);
    // An archived row whose copy is in the archive: an earlier run stopped
    // before its folder was done, and only the store file may be left to
    // delete (it goes when it is the copy and no other document's row names
    // it). A store name that is refused (a link at it or on its way), or
    // that the copy cannot be deleted from (a link or another file put in
    // its place meanwhile), is passed over, left as it is and told.
    // False when the row's copy is not there.
    bool leftByStoppedRun(qint32 docID, const core::StoredFileRow& row, const QString& imagePath);
    // Of the store files `files` (as namedPath gives them, `shown` in the
    // box) of documents `docs`, the indices of those no row names but rows
    // of documents whose copies the run has in hand (inHand_): those may go.
    // Each of the others stays and is told; so is every one when the rows
    // cannot be read.
    QList<int> freeOfOtherRows(const QList<qint32>& docs, const QStringList& files, const QStringList& shown);
    // The box naming the store files passed over so far, if any.
    void tellPassedOver();
    // The copy of the document's file into the batch: Passed when the
    // document was deleted meanwhile (its locks dropped again), Stop after
    // the box of what stops the run.
    Step addCopy(qint32 docID, const core::StoredFileRow& row, const QString& imagePath, Batch& batch);
    // Whether document `docID` was deleted since the folder's rows were read
    // (its folder deleted or purged at another station): its file row is
    // gone, or, with `fileRow` false, its document row. Such a document is
    // counted as not archived and gets no box; its file missing while its
    // row is still there stays a failure.
    bool deletedMeanwhile(qint32 docID, bool fileRow);
    // Places the batch's copies, writes its rows, deletes its store files.
    bool commit(Batch& batch, qint32 mainID);

    core::Session& s_;
    QString root_;
    int archived_ = 0;
    // Documents copied whose rows were deleted meanwhile (copies removed again).
    int notArchived_ = 0;
    // Store files of archived rows left as they are, each with why; `file`
    // (core::namedFileKey) for one kept for another row, whose line goes
    // should the run delete the file after all.
    struct PassedOver {
        QString line;
        QString file;
    };
    QList<PassedOver> passedOver_;
    // Documents whose archived copies this run wrote or found: their rows
    // need their store files no more.
    QSet<qint32> inHand_;
    core::Outcome told_;
    // What stopped the folder's run, told after everything else.
    std::optional<core::Outcome> stopping_;
};

} // namespace mirl::archive
