#pragma once
// The scanning station's work without its window: scanning from the
// scanner's feeder or importing TIFF files into one temporary file in the
// batch folder, cutting that file into page files named by the site-wide
// page counter, and sorting the pages into the documents of the batch's
// tree. The window (frmBatchScan) owns one ScanStation, shows its tree and
// the page it names, and switches its buttons off around each call.
//
// Each operation reports its own failures in a message box, as the
// station's commands do, and returns normally.

#include "batch/BatchTree.h"
#include "batch/PageSplit.h"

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
    // Reads the batch hand-over values of `s` (BatchFolderPath,
    // BatchThreshold, BatchDocSep) at every call.
    explicit ScanStation(core::Session& s);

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
    // are in the tree.
    SplitOutcome SplitImage(const QString& file);

    // Scans through `ImgScan1` (every page the feeder holds) into a new
    // temporary file in the batch folder and splits it. A scan that brings
    // no pages splits nothing and leaves no file behind.
    SplitOutcome Scan(imaging::ScanControl& ImgScan1);

    // Joins the pages of the chosen files, in the order given, into a new
    // temporary file "Temp*.tmp" in the batch folder and returns its path;
    // "" when nothing was joined (the failure has been shown). One file is
    // taken whatever its name; of several, names ending in tif or tiff only.
    QString CombineFiles(const QStringList& files);

    // Loads PageCounter from tblSeq; an empty table leaves it as it is.
    void GetNextNum();

    // The folder a shell folder number stands for ("" when there is none).
    static QString fGetSpecialFolder(int csidl);

private:
    bool batchFolderReady();
    void applyPlan(const SplitPlan& plan, SplitOutcome& outcome);

    core::Session& s_;
    BatchTree tree_;
};

} // namespace mirl::batch
