#pragma once
// Scanning on SANE: a source's options for the preference dialog, and
// scanning a run of pages into one multi-page TIFF file. Every call that
// reaches a device runs in a helper process of its own (MirlScanDevice),
// killed on Cancel or when the device stays silent past a bound, so a
// device that stops answering holds nothing of the program; the pages come
// back raw and are coded and written here, through the file held here. (The
// list of sources comes from SourceSearch.h, the same way.)

#include "platform/base/HeldFolder.h"
#include "platform/scanner/ScanCodes.h"
#include "platform/scanner/ScanOptions.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace mirl::helperwire {
class FrameStash;
}

namespace mirl::scanner {

// A kept setting the source did not take, and why, in words naming it.
struct LeftOutSetting {
    QString option;
    QString why;
};

class Scanner {
public:
    Scanner();
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The source scanning uses, as SourceSearch lists it ("test:0"); none
    // set is NoScanner.
    QString source() const { return source_; }
    void setSource(const QString& deviceName) { source_ = deviceName; }

    // Option values applied, in the order set, whenever the source is opened
    // (the preference dialog fills these). Setting a name again replaces its
    // value and keeps its place.
    void setOption(const QString& name, const QVariant& value);
    void clearOptions() { values_.clear(); }

    // The source's options with the values above applied; values the
    // source does not take are left out and told in notices(). Throws
    // MirlError (NoScanner, NoAnswer at a bound, Cancelled when the progress
    // callback said so).
    QList<ScanOption> describeOptions();
    // The settings of the last call that were left out, as the source does
    // not take them (in the order set).
    const QList<LeftOutSetting>& leftOut() const { return leftOut_; }

    // "destination file": the multi-page TIFF the pages go to; one of a held
    // folder is made and written through the folder's descriptor.
    const FileAt& destination() const { return destination_; }
    void setDestination(const FileAt& file) { destination_ = file; }
    void setDestinationFile(const QString& path) { destination_ = FileAt(path); }

    // Called at least ten times a second while a call runs (page 0 while the
    // options are read), on the calling thread; returning false cancels the
    // call at once, killing its process. Percent 100 is a page that came
    // whole and waits to be stored. On Cancel the pages that came whole are
    // kept unless storing them would hold the Cancel up; those are left out
    // and told.
    using Progress = std::function<bool(int page, int percent)>;
    void setProgress(Progress p) { progress_ = std::move(p); }
    // On the scanner clock: when the device last told something in the
    // call under way (its opening, data of a page), which the silence bound
    // counts from. For a progress callback.
    qint64 lastHeardMs() const { return heardMs_; }

    // "start scan": scans one page, or from a feeder every page until it is
    // empty, into the destination file (replacing it). Bilevel pages are
    // written as CCITT G4 (one strip a page), grey and colour pages Deflate
    // in strips; a page the device ended early is stored as the rows that
    // came.
    // Returns 0 when pages were written, PartlyScanned when the run stopped
    // early and the pages complete before are written; otherwise a code
    // above, and the destination is left as it was.
    long startScan();

    // The memory a run's pages are read into, each page's given back once
    // it is stored: the run's own unless one is given here (tests ask what
    // it holds).
    void setFrameStash(std::shared_ptr<helperwire::FrameStash> stash) { stash_ = std::move(stash); }

    int pagesScanned() const { return pages_; }
    // What went wrong in the last call (also why a run stopped early), worded
    // for the user with the scanner's name and the page.
    QString lastError() const { return lastError_; }
    // What the user is told of the last call that went ahead: kept settings
    // left out, pages that came in cut short; a sentence each.
    QStringList notices() const { return notices_; }

private:
    QString source_;
    FileAt destination_;
    QList<QPair<QString, QVariant>> values_;
    Progress progress_;
    int pages_ = 0;
    QString lastError_;
    QList<LeftOutSetting> leftOut_;
    QStringList notices_;
    qint64 heardMs_ = 0;
    std::shared_ptr<helperwire::FrameStash> stash_;
};

} // namespace mirl::scanner
