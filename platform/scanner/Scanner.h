#pragma once
// Scanning on SANE: a source's options for the preference dialog, and
// scanning a run of pages into one multi-page TIFF file. Every call that
// reaches a device runs in a helper process of its own (MirlScanDevice),
// killed on Cancel or when the device stays silent past a bound, so a
// device that stops answering holds nothing of the program; the pages come
// back raw and are coded and written here, through the file held here. (The
// list of sources comes from SourceSearch.h, the same way.)

#include "platform/base/HeldFolder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace mirl::scanner {

// Result codes of startScan(). 0 means pages were written, and so does
// PartlyScanned; anything else is an error number the caller shows (what
// the user is told besides comes in notices()). Device
// failures are 9200 plus the SANE status, so the number tells what the device
// said.
namespace code {
constexpr long Ok = 0;
constexpr long Unsupported = 9201;
constexpr long Cancelled = 9202; // by the user or the device, before any page was complete
constexpr long DeviceBusy = 9203;
constexpr long Invalid = 9204;
constexpr long Jammed = 9206;
constexpr long NoDocuments = 9207; // the feeder was empty
constexpr long CoverOpen = 9208;
constexpr long IoError = 9209;
constexpr long NoMemory = 9210;
constexpr long AccessDenied = 9211;
constexpr long NoScanner = 9250;   // no source can be reached, or the chosen one is gone
constexpr long WriteFailed = 9251; // no destination file, or it cannot be written
constexpr long NoAnswer = 9252;    // looking for sources took longer than its bound
// Pages were written, but the run ended before the last one: a jam, a cancel,
// a device that stopped. lastError() says at which page and why.
constexpr long PartlyScanned = 9254;
} // namespace code

// One option of a source, as a dialog needs it.
struct ScanOption {
    enum class Kind { Bool, Int, Fixed, String, Button, Group };
    QString name; // empty for groups
    QString title;
    QString description;
    Kind kind = Kind::Group;
    QString unit; // "mm", "dpi", "bit", "%", "us", "pixel" or empty
    bool active = false;
    bool settable = false;
    bool advanced = false;
    int count = 1;  // values of a vector option (only the first is read)
    QVariant value; // bool, int, double or QString; invalid for buttons and groups
    QStringList stringChoices;
    QList<double> numberChoices;
    bool hasRange = false;
    double min = 0, max = 0, step = 0;
};

// A kept setting the source did not take, and why, in words naming it.
struct LeftOutSetting {
    QString option;
    QString why;
};

class Scanner {
public:
    // How long a device may take to answer its opening, and to send the
    // next piece of a page once open, before it is given up.
    static constexpr qint64 kOpenBoundMs = 30 * 1000;
    static constexpr qint64 kSilenceBoundMs = 60 * 1000;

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
};

} // namespace mirl::scanner
