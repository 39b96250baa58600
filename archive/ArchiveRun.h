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
//   3. the store files are deleted.
// A run stopped between steps leaves each file in the store with its old
// row, or in the archive with its new row (the store copy, if still there,
// is deleted by the next run of the folder). A document that stops the run
// leaves the ones before it archived. A folder's tblArch rows are marked
// archived only after every document went through. A document whose row was
// deleted while it was copied (its folder deleted at another station) is
// not archived: its copy goes again and the run counts it apart.
//
// The boxes of a folder's run (what stopped it, a failure to log it) are
// its outcome, for the window to settle.

#include "core/Outcome.h"
#include "core/store/StoreFiles.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>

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
// the expiry date `day`; whether a row is archived stays as it is.
void setFolderExpiry(core::Link& link, const QList<qint32>& folders, const QDate& day);

class ArchiveRun {
public:
    // `root` is the archive root as the path box holds it; it is stored so
    // in every archived row.
    ArchiveRun(core::Session& s, const QString& root);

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
    enum class Outcome { Archived, NoDocuments, Stopped, Gone };
    core::Result<Outcome> archiveFolder(qint32 mainID, const std::function<void()>& afterDocument = {});

    // Documents whose rows the run wrote, and documents it copied whose
    // rows were deleted meanwhile (their copies removed again).
    int archived() const { return archived_; }
    int notArchived() const { return notArchived_; }

private:
    struct Batch;
    // archiveFolder, its boxes left in told_.
    Outcome runFolder(qint32 mainID, const std::function<void()>& afterDocument);
    // The run ends with `why`'s box after those before; a failure ends it
    // with "SetArch: ...".
    void stop(core::Outcome why);
    void stopFailed(const std::exception& e);
    // Each document's first tblDocPath row.
    QHash<qint32, core::StoredFileRow> pathRowsOf(qint32 mainID);
    // Puts one document into the batch; false (after its box) when the run
    // must end. A document without a path row moves nothing; one that an
    // earlier, stopped run archived already is passed over.
    bool SetArch(qint32 docID, const QHash<qint32, core::StoredFileRow>& rows, Batch& batch);
    // Places the batch's copies, writes its rows, deletes its store files.
    bool commit(Batch& batch, qint32 mainID);

    core::Session& s_;
    QString root_;
    int archived_ = 0;
    int notArchived_ = 0;
    core::Outcome told_;
};

} // namespace mirl::archive
