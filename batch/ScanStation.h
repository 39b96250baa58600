#pragma once
// The scanning station's work without its window: scanning from the
// scanner's feeder or importing TIFF files into one temporary file in the
// batch folder, cutting that file into page files named by the site-wide
// page counter, and sorting the pages into the documents of the batch's
// tree. The window (frmBatchScan) owns one ScanStation, shows its tree and
// the page it names, and switches its buttons off around each call.
//
// Each operation ends in an outcome with the boxes of its failures (and the
// question of Close), which the window settles; a value the window shows
// comes with it (core::Result).

#include "batch/BatchTree.h"
#include "batch/PageSplit.h"
#include "core/Outcome.h"
#include "core/store/SiteTrees.h"
#include "platform/base/MirlError.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirl::core {
class Session;
}
namespace mirl::imaging {
class ScanControl;
}

namespace mirl::batch {

struct BatchRow;

// How closing the station ended.
enum class CloseOutcome {
    Stay,    // the user said No, or a failure was undone and told: the window stays
    Deleted, // the tree held no document (or was discarded): the batch and its folder were deleted
    Emptied, // asked and answered Yes, but no document had pages: the batch was deleted, its folder kept
    Queued,  // one document file per document with pages, the batch is ready for indexing
    Gone,    // another station deleted the batch or took it from the Scan queue: told, nothing written
};

// The batch a station works on, taken from the session's hand-over values
// when the station opens. A batch started later changes the session, never
// the station: its pages go only into its own batch.
struct StationBatch {
    qint32 id = 0;
    QString name;
    QString folder;
    qint32 threshold = 0;
    bool docSep = false;
};

// What a split did, for the window to show.
struct SplitOutcome {
    bool ran = false;       // false: the batch folder could not be made, nothing changed
    bool complete = false;  // every page went in and the input file was removed
    QStringList addedPages; // names of the content pages put into the tree, in order
    QStringList blankPages; // names of the separator pages (files without a node)
    QString shownPage;      // file of the last content page: the page to show and select ("" for none)
};

class ScanStation {
public:
    // Takes the batch hand-over values of `s` (CurrentBatchID,
    // CurrentBatchName, BatchFolderPath, BatchThreshold, BatchDocSep).
    explicit ScanStation(core::Session& s);

    const StationBatch& batch() const { return batch_; }

    BatchTree& tree() { return tree_; }
    const BatchTree& tree() const { return tree_; }

    // The number the next new document gets; 1 for a fresh station.
    qint64 NextDocNum = 1;
    // The page counter as this station last knew it: the number after the
    // last page of its last split, or what GetNextNum read.
    qint64 PageCounter = 0;

    // Cuts the multi-page TIFF `file` into page files in the batch folder and
    // sorts its pages into the tree. The input file is deleted once every
    // page is in; after a failure it stays and the pages written before it
    // are in the tree, and the outcome tells why.
    core::Result<SplitOutcome> SplitImage(const QString& file);

    // Scans through `ImgScan1` (every page the feeder holds) into a new
    // temporary file of the held batch folder, written through its
    // descriptor, and splits it. A scan that brings no pages splits nothing
    // and leaves no file behind; one that failed (not the user's Cancel) is
    // told. A batch folder moved aside or replaced since the station held it
    // takes no more pages (scan, import or split): that is told, and the
    // input goes.
    core::Result<SplitOutcome> Scan(imaging::ScanControl& ImgScan1);

    // Joins the pages of the chosen files, in the order given, into a new
    // temporary file "Temp*.tmp" of the held batch folder, reserved and
    // written through its descriptor, and returns its path;
    // "" when nothing was joined (a failure is told). One file is taken
    // whatever its name; of several, names ending in tif or tiff only.
    core::Result<QString> CombineFiles(const QStringList& files);

    // Loads PageCounter from tblSeq; an empty table leaves it as it is.
    core::Outcome GetNextNum();

    // The folder a shell folder number stands for ("" when there is none).
    static QString fGetSpecialFolder(int csidl);

    // Empties the batch folder when the station opens, but only when it is
    // the folder the current batch's row derives: a folder of another batch
    // or outside the job's area is never touched. The folder is held from
    // then on (SiteTrees.h): every page the station writes, reads or
    // removes is in the folder it judged, whatever its path leads to later.
    // A folder the trees refuse is told and left alone.
    core::Outcome EmptyBatchFolder();

    // A file of the batch folder as the station uses it: named in the held
    // folder when `path` lies directly in it, else the path as given.
    FileAt fileAt(const QString& path) const;

    // Create Document and Split on a page; each new document takes
    // NextDocNum, which then rises. False for a name that is no page.
    bool CreateDocument(const QString& pageName);
    bool SplitDoc(const QString& pageName);

    // Delete on the root: the tree goes and the batch is deleted when the
    // window closes.
    void Discard();
    bool discarded() const { return discarded_; }

    // Asks "Close <batch>?" unless the batch is discarded or holds no
    // document (then it is deleted with its folder, without a question; a
    // delete that fails keeps the window). On Yes, all or nothing: one
    // document file ("i*.tif" in the batch folder) per document with pages,
    // in tree order, then in one transaction the document rows and Index
    // Ready with the document count. A failure removes the new files and
    // leaves the page files, rows and tree as they were. Page files go only
    // after the commit. Documents that are all empty delete the batch's rows
    // and keep its folder with the files in it. The question and what
    // follows the answer are in the outcome; once it is settled, closed()
    // says how the close ended.
    core::Outcome CloseBatch();
    CloseOutcome closed() const { return closed_; }

    // The batch's rows, then its folder with every file in it; false with a
    // failure told ("DeleteBatch: ...").
    core::Result<bool> DeleteBatch(qint32 batchID);

private:
    // The batch folder of `row` walked (made through the folders walked
    // where missing, with `make`) and held; refused when it is not the
    // folder this batch's start made.
    core::BatchArea walk(const BatchRow& row, bool make) const;
    // The batch folder walked and held, made where it is missing; false
    // when it cannot be. Throws MirlError when it is not the batch's or the
    // trees refuse it.
    bool batchFolderReady();
    // Throws MirlError when the held folder no longer has its place (moved
    // aside, or another folder or a link put under its name).
    void requireFolderInPlace() const;
    MirlError folderMoved() const;
    core::Result<SplitOutcome> splitFile(const FileAt& file);
    void applyPlan(const SplitPlan& plan, SplitOutcome& outcome);
    // What Close does once the user said Yes.
    core::Outcome closeAnswered();

    core::Session& s_;
    const StationBatch batch_;
    // The folder the start of this batch made, when this station opened
    // on the batch just started.
    const HeldFolderPtr made_;
    core::BatchArea area_;
    BatchTree tree_;
    bool discarded_ = false;
    CloseOutcome closed_ = CloseOutcome::Stay;
};

} // namespace mirl::batch
