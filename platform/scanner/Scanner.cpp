#include "platform/scanner/Scanner.h"

#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/TiffFile.h"

#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/ScanOptions.h"
#include "platform/scanner/SourceSearch.h"

#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcScanner, "mirl.scanner")

namespace mirl::scanner {
namespace {

using devicewire::RawPage;
namespace tag = devicewire::tag;

const QString kScannerSource = QStringLiteral("Scanner");

// Codes a scanned page the way the suite stores pages, line art as CCITT
// G4, grey and colour as Deflate, into `out` as it is coded. Runs on the
// page coder's thread while the next page is being scanned, in the rows as
// they came (which it changes: the page is not used after); false when
// `keepGoing` said no before the page was written.
bool storeScan(imaging::TiffWriter& out, RawPage& p, const std::function<bool()>& keepGoing) {
    auto* rows = reinterpret_cast<uchar*>(p.rows.data());
    imaging::EncodeOptions opt;
    opt.xDpi = p.xres > 0 && p.yres > 0 ? p.xres : 0;
    opt.yDpi = p.xres > 0 && p.yres > 0 ? p.yres : 0;
    QImage image;
    switch (p.kind) {
    case RawPage::Kind::Bilevel:
        // SANE's 1-bit data has 1 for black, which is min-is-white.
        image = QImage(rows, p.width, p.height, p.rowBytes(), QImage::Format_Mono);
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        opt.colour = imaging::EncodeOptions::Colour::Bilevel;
        opt.compression = imaging::compression::CcittG4;
        opt.photometric = imaging::photometric::MinIsWhite;
        break;
    case RawPage::Kind::Gray:
        image = QImage(rows, p.width, p.height, p.rowBytes(), QImage::Format_Grayscale8);
        opt.colour = imaging::EncodeOptions::Colour::Gray;
        opt.compression = imaging::compression::AdobeDeflate;
        opt.photometric = imaging::photometric::MinIsBlack;
        break;
    case RawPage::Kind::Rgb:
        image = QImage(rows, p.width, p.height, p.rowBytes(), QImage::Format_RGB888);
        opt.colour = imaging::EncodeOptions::Colour::Rgb;
        opt.compression = imaging::compression::AdobeDeflate;
        break;
    }
    return out.addImage(std::move(image), opt, keepGoing);
}

// How a call of the helper ended.
enum class CallEnd {
    Answered,  // `take` had what it waited for
    Cancelled, // `keepGoing` said no: the helper was killed
    Silent,    // nothing came within the program's bound: killed
    Died,      // it ended, could not start, or wrote what cannot be read, without an answer
};

struct Call {
    CallEnd end = CallEnd::Died;
    bool opened = false; // the device answered its opening
    QString why;         // for Died
};

// What `take` made of a frame of its road.
enum class Took {
    More,      // go on
    Answered,  // the call has its answer
    Cancelled, // `keepGoing` said no while the frame was handled
};

// What a frame is, in the words of a refusal.
QString frameName(char t) {
    switch (t) {
    case tag::Opened:
        return QStringLiteral("the device's opening");
    case tag::LeftOut:
        return QStringLiteral("a setting left out");
    case tag::Options:
        return QStringLiteral("the scanner's settings");
    case tag::Progress:
        return QStringLiteral("a progress report");
    case tag::Page:
        return QStringLiteral("a page");
    case tag::End:
        return QStringLiteral("the end of a scan");
    default:
        return QStringLiteral("a failure");
    }
}

// The frames every road shares: the opening, once and first (or a failure
// before it), then the settings left out, each one asked for, before the
// road's own frames. `roadTags` are the frames the road takes besides;
// anything else cannot be read.
class RoadCheck {
public:
    RoadCheck(const char* roadTags, QString doing, const OptionValues& asked)
        : tags_(roadTags), doing_(std::move(doing)) {
        for (const auto& entry : asked)
            asked_ << entry.first;
    }
    // Throws WireError for a frame the road does not take here; true for
    // the shared frames, handled here.
    bool shared(helperwire::Frame& f, Call& call, QList<LeftOutSetting>& leftOut) {
        const char t = f.tag();
        if (t == tag::Opened) {
            if (call.opened) f.refuse(QStringLiteral("it sent a second opening"));
            devicewire::readOpened(f);
            call.opened = true;
            return true;
        }
        if (!std::strchr(tags_, t)) f.refuse(QStringLiteral("it sent %1 while %2").arg(frameName(t), doing_));
        if (!call.opened && t != tag::Failure)
            f.refuse(QStringLiteral("it sent %1 before the device was open").arg(frameName(t)));
        if (t == tag::LeftOut) {
            if (begun_) f.refuse(QStringLiteral("it left out a setting after %1 had begun").arg(doing_));
            const devicewire::LeftOut l = devicewire::readLeftOut(f);
            if (!asked_.contains(l.option))
                f.refuse(QStringLiteral("it left out \"%1\", which was not asked for").arg(l.option));
            for (const LeftOutSetting& before : leftOut)
                if (before.option == l.option)
                    f.refuse(QStringLiteral("it left out \"%1\" twice").arg(l.option));
            QString why = l.why.trimmed();
            if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');
            leftOut << LeftOutSetting{l.option, why};
            return true;
        }
        begun_ = true;
        return false;
    }

private:
    const char* tags_;
    QString doing_;
    QStringList asked_;
    bool begun_ = false;
};

// Runs MirlScanDevice on this thread (no event loop needed) and hands each
// frame of its road to `take` until it has its answer. `keepGoing` is asked
// at least ten times a second while the helper is awaited, and so before
// each frame is read; the bounds count from the start, or from what the
// device last told (`heard`, on the scanner clock) once it is open, and
// in real time the helper keeps them too. A frame the road does not take
// ends the call as an answer that cannot be read.
Call runDevice(const QString& command, const QString& source, const OptionValues& values, RoadCheck& road,
               QList<LeftOutSetting>& leftOut, const std::function<Took(helperwire::Frame&)>& take,
               const std::function<bool()>& keepGoing, qint64& heard,
               std::shared_ptr<helperwire::FrameStash> stash = {}) {
    using End = HelperProcess::End;
    Call call;
    HelperProcess::Setup setup;
    setup.stash = std::move(stash);
    setup.program = QStringLiteral("MirlScanDevice");
    setup.arguments = QStringList{command, source, QString::fromUtf8(scanOptionsJson(values))};
    setup.wire = &devicewire::kWire;
    // SANE's settings (SANE_CONFIG_DIR, the net backend's hosts, debug levels); a
    // backend may keep its calibration below the home folder.
    setup.passed = {"SANE_*", "HOME"};
    setup.memoryBytes = devicewire::kHelperMemory;
    // Its own bound, which it keeps too.
    setup.timeMs = devicewire::kHelperTimeMs;
    HelperProcess p(setup);
    heard = scanClockMs();
    bool boundPassed = false;
    const HelperProcess::Watch watch = [&] {
        if (keepGoing && !keepGoing()) return End::Cancelled;
        const qint64 bound = call.opened ? devicewire::kSilenceBoundMs : devicewire::kOpenBoundMs;
        boundPassed = scanClockMs() - heard >= bound;
        return boundPassed ? End::OutOfTime : End::Running;
    };
    while (std::optional<helperwire::Frame> f = p.next(QDeadlineTimer(QDeadlineTimer::Forever), watch)) {
        heard = scanClockMs();
        try {
            if (road.shared(*f, call, leftOut)) continue;
            const Took took = take(*f);
            if (took == Took::Answered) {
                call.end = CallEnd::Answered;
                return call;
            }
            if (took == Took::Cancelled) {
                p.stop(End::Cancelled);
                break;
            }
        } catch (const helperwire::WireError& e) {
            p.stop(End::Unreadable, e.why());
            break;
        }
    }
    switch (p.end()) {
    case End::Cancelled:
        call.end = CallEnd::Cancelled;
        break;
    case End::OutOfTime:
        // The program's own bound; the helper's (its own time, its processor
        // time) is told as what it was.
        if (boundPassed) {
            call.end = CallEnd::Silent;
            break;
        }
        call.why = QStringLiteral("it %1").arg(p.reason());
        break;
    case End::CannotStart:
        call.why = QStringLiteral("%1 %2").arg(HelperProcess::programPath(p.program()), p.reason());
        break;
    default:
        call.why = QStringLiteral("it %1").arg(p.reason());
        break;
    }
    return call;
}

// The one wording of a call that brought no answer: the device's name and
// what it did not do. `doing` is what the call was for ("Scanning page 2").
MirlError callFailure(const Call& call, const QString& device, const QString& doing) {
    const QString what = doing.left(1).toLower() + doing.mid(1);
    switch (call.end) {
    case CallEnd::Cancelled:
        return MirlError(code::Cancelled, kScannerSource,
                         call.opened
                             ? QStringLiteral("%1 was cancelled before the scanner \"%2\" had finished.")
                                   .arg(doing, device)
                             : QStringLiteral("%1 was cancelled: the scanner \"%2\" had not answered its "
                                              "opening.")
                                   .arg(doing, device));
    case CallEnd::Silent:
        return MirlError(code::NoAnswer, kScannerSource,
                         call.opened
                             ? QStringLiteral("The scanner \"%1\" stopped answering while %2: nothing came "
                                              "for %3 seconds.")
                                   .arg(device, what)
                                   .arg(devicewire::kSilenceBoundMs / 1000)
                             : QStringLiteral("The scanner \"%1\" did not answer its opening within %2 "
                                              "seconds.")
                                   .arg(device)
                                   .arg(devicewire::kOpenBoundMs / 1000));
    case CallEnd::Died:
    case CallEnd::Answered:
        break;
    }
    return MirlError(code::IoError, kScannerSource,
                     QStringLiteral("The program that drives the scanner \"%1\" failed while %2: %3.")
                         .arg(device, what, call.why));
}

// What the user is told of the settings left out.
QStringList leftOutNotices(const QList<LeftOutSetting>& leftOut) {
    QStringList out;
    for (const LeftOutSetting& l : leftOut)
        out << l.why + QStringLiteral(" The setting was left out.");
    return out;
}

// How long the scan waits for the page coder before Cancel is asked again,
// and, cancelled, for the pages that came whole (on the scanner clock, as
// the device's bounds are).
constexpr std::chrono::milliseconds kCoderLook{100};
constexpr qint64 kCancelGraceMs = 400;

// What is kept of a run past its file and coder: why it ended early, and
// the pages that came in cut short (page, what is told of it).
struct RunEnd {
    long stop = code::Ok;
    QList<QPair<int, QString>> cutShort;
};

// A run of pages from the device. A page is coded on another core while
// the next one is scanned, and written as it is coded to a temporary file
// that becomes the destination at the end, so a failed or cancelled run
// never leaves a half-written file under the destination's name. `stored`,
// `heard` and `lastError` are the scanner's own, kept as the run goes.
//
// One page at a time is coded, whatever the cores, and it goes to the file
// a strip at a time: the run holds the page being read and the one being
// coded, and no more (the next page is read into the memory of the one
// coded before), whatever the pages hold, so a scanner faster than the
// coder waits for it instead of piling pages up. The file is the coder's
// while a page is coded, the run's between pages.
class ScanRun {
public:
    ScanRun(const QString& source, const FileAt& destination, const Scanner::Progress& progress, int& stored,
            qint64& heard, QString& lastError, RunEnd& end, std::shared_ptr<helperwire::FrameStash> stash)
        : source_(source), destination_(destination), progress_(progress), stored_(stored), heard_(heard),
          lastError_(lastError), end_(end),
          stash_(stash ? std::move(stash) : std::make_shared<helperwire::FrameStash>()),
          coder_([this](int, bool& whole) { stored_ += whole ? 1 : 0; }, {}, 1, 1) {}
    // A page under way stops at its next strip, not held up for.
    ~ScanRun() { stop_ = true; }

    bool keepGoing() const { return !progress_ || progress_(page_, percent_); }

    // The scan's own frames, after the ones every road shares.
    Took take(helperwire::Frame& in) {
        switch (in.tag()) {
        case tag::Progress:
            return takeProgress(in);
        case tag::Page:
            return takePage(in);
        case tag::Failure:
            if (begun_) in.refuse(QStringLiteral("it sent a failure after the scan had begun"));
            [[fallthrough]];
        default:
            return takeEnd(in);
        }
    }

    // Once the device's call is over: a call that brought no answer is
    // told, and the coder is let finish.
    void settle(const Call& call) {
        if (call.end != CallEnd::Answered) {
            const MirlError e = callFailure(call, source_, QStringLiteral("Scanning page %1").arg(page_));
            end_.stop = e.number();
            lastError_ = e.description();
        }
        if (call.end == CallEnd::Cancelled)
            giveUp();
        else
            coder_.finish();
    }

    // The pages stored become the destination.
    void commit() { writer_->commit(); }

    const std::shared_ptr<helperwire::FrameStash>& stash() const { return stash_; }

private:
    Took takeProgress(helperwire::Frame& in) {
        const devicewire::Progress told = devicewire::readProgress(in);
        if (told.page != received_ + 1)
            in.refuse(QStringLiteral("it told of page %1 while page %2 was coming")
                          .arg(told.page)
                          .arg(received_ + 1));
        begun_ = true;
        page_ = told.page;
        percent_ = told.percent;
        return Took::More;
    }

    Took takePage(helperwire::Frame& in) {
        auto raw = std::make_shared<RawPage>(devicewire::readPage(in));
        begun_ = true;
        page_ = ++received_;
        if (raw->declaredHeight > 0)
            end_.cutShort << qMakePair(
                page_, QStringLiteral("From the scanner \"%1\", page %2 came in cut short: %3 of "
                                      "%4 rows.")
                           .arg(source_)
                           .arg(page_)
                           .arg(raw->height)
                           .arg(raw->declaredHeight));
        if (!writer_) writer_.emplace(destination_);
        // Whole, it waits for the coder, which may be busy with the page
        // before; Cancel is heard meanwhile.
        percent_ = 100;
        std::function<bool()> job = [this, raw] {
            const bool whole = storeScan(*writer_, *raw, [this] { return !stop_; });
            // Its memory takes the next page's rows.
            stash_->giveBack(std::move(raw->rows));
            return whole;
        };
        while (!coder_.trySubmit(job, kCoderLook))
            if (!keepGoing()) return Took::Cancelled;
        // The time spent on our own coder is no silence of the device.
        heard_ = scanClockMs();
        page_ = received_ + 1;
        percent_ = 0;
        return Took::More;
    }

    Took takeEnd(helperwire::Frame& in) {
        const MirlError e = devicewire::readEnd(in, source_);
        end_.stop = e.number();
        lastError_ = e.description();
        return Took::Answered;
    }

    // Cancel is now: the pages the coder finishes within a moment are
    // kept, the ones it would take longer for are given up (the page under
    // way stops at its next strip, and nothing of it stays in the file).
    void giveUp() {
        const qint64 since = scanClockMs();
        while (!coder_.finishWithin(kCoderLook)) {
            if (scanClockMs() - since >= kCancelGraceMs) {
                stop_ = true;
                coder_.finish();
                break;
            }
        }
        if (received_ > stored_)
            lastError_ +=
                received_ == stored_ + 1
                    ? QStringLiteral(" Page %1 had come in but was not yet stored, and was left out.")
                          .arg(received_)
                    : QStringLiteral(" Pages %1 to %2 had come in but were not yet stored, and "
                                     "were left out.")
                          .arg(stored_ + 1)
                          .arg(received_);
    }

    const QString& source_;
    const FileAt& destination_;
    const Scanner::Progress& progress_;
    int& stored_;
    qint64& heard_;
    QString& lastError_;
    RunEnd& end_;
    std::shared_ptr<helperwire::FrameStash> stash_;
    std::optional<imaging::TiffWriter> writer_;
    std::atomic<bool> stop_{false};
    imaging::PagePipeline<bool> coder_;
    qint32 page_ = 1, percent_ = 0;
    int received_ = 0;   // pages that came whole
    bool begun_ = false; // a page's progress or the page itself came
};

} // namespace

Scanner::Scanner() = default;
Scanner::~Scanner() = default;

void Scanner::setOption(const QString& name, const QVariant& value) {
    for (auto& entry : values_)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    values_.append({name, value});
}

QList<ScanOption> Scanner::describeOptions() {
    leftOut_.clear();
    notices_.clear();
    if (source_.isEmpty())
        throw MirlError(code::NoScanner, kScannerSource, QStringLiteral("No scanner was chosen."));
    std::optional<QList<ScanOption>> options;
    std::optional<MirlError> refused;
    const QString doing = QStringLiteral("Reading the scanner's settings");
    RoadCheck road("kdx", doing.toLower(), values_);
    const Call call = runDevice(
        QStringLiteral("describe"), source_, values_, road, leftOut_,
        [&](helperwire::Frame& in) {
            if (in.tag() == tag::Options)
                options = devicewire::readOptions(in);
            else
                refused = devicewire::readEnd(in, source_);
            return Took::Answered;
        },
        [this] { return !progress_ || progress_(0, 0); }, heardMs_);
    notices_ = leftOutNotices(leftOut_);
    if (refused) throw *refused;
    if (call.end != CallEnd::Answered || !options) throw callFailure(call, source_, doing);
    return *options;
}

long Scanner::startScan() {
    pages_ = 0;
    lastError_.clear();
    leftOut_.clear();
    notices_.clear();
    if (destination_.isNull()) {
        lastError_ = QStringLiteral("No destination file was given.");
        return code::WriteFailed;
    }
    if (source_.isEmpty()) {
        lastError_ = QStringLiteral("No scanner was chosen.");
        return code::NoScanner;
    }
    RunEnd end;
    try {
        ScanRun run(source_, destination_, progress_, pages_, heardMs_, lastError_, end, stash_);
        RoadCheck road("kgpex", QStringLiteral("scanning"), values_);
        const Call call = runDevice(
            QStringLiteral("scan"), source_, values_, road, leftOut_,
            [&run](helperwire::Frame& in) { return run.take(in); }, [&run] { return run.keepGoing(); },
            heardMs_, run.stash());
        notices_ = leftOutNotices(leftOut_);
        run.settle(call);
        if (pages_ == 0) return end.stop == code::Ok ? code::NoDocuments : end.stop;
        // Pages already stored are kept even when the run stopped early (a
        // jam, a cancel, a device that stopped); the caller says so.
        run.commit();
    } catch (const MirlError& e) {
        qCWarning(lcScanner) << "cannot write" << destination_.path() << ":" << e.description();
        pages_ = 0;
        lastError_ = QStringLiteral("Cannot write %1.").arg(destination_.path());
        return code::WriteFailed;
    }
    // Only pages that were stored are told of.
    for (const auto& [number, told] : std::as_const(end.cutShort))
        if (number <= pages_) notices_ << told;
    if (end.stop == code::Ok) return code::Ok;
    if (lastError_.isEmpty())
        lastError_ = QStringLiteral("The scanner \"%1\" stopped at page %2 (error %3).")
                         .arg(source_)
                         .arg(pages_ + 1)
                         .arg(end.stop);
    qCInfo(lcScanner) << "scan ended after" << pages_ << "pages:" << end.stop << lastError_;
    return code::PartlyScanned;
}

} // namespace mirl::scanner
