#include "platform/scanner/Scanner.h"

#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/TiffFile.h"

#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/ScanOptions.h"
#include "platform/scanner/SourceSearch.h"

#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcScanner, "mirl.scanner")

namespace mirl::scanner {
namespace {

using devicewire::RawPage;
namespace tag = devicewire::tag;

const QString kSource = QStringLiteral("Scanner");

// Codes a scanned page the way the suite stores pages: line art as CCITT G4,
// grey and colour as Deflate. Runs on the page coder's worker threads while
// the next page is being scanned.
imaging::EncodedPage encodeScan(const RawPage& p) {
    const auto* rows = reinterpret_cast<const uchar*>(p.rows.constData());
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
    return imaging::encodePage(image, opt);
}

// How a call of the helper ended.
enum class CallEnd {
    Answered,  // `take` had what it waited for
    Cancelled, // `keepGoing` said no: the helper was killed
    Silent,    // nothing came within the bound: killed
    Died,      // it ended, could not start, or wrote what cannot be read, without an answer
};

struct Call {
    CallEnd end = CallEnd::Died;
    bool opened = false; // the device answered its opening
    QString why;         // for Died
};

// Runs MirlScanDevice on this thread (no event loop needed) and hands each
// frame to `take` until it returns true. `keepGoing` is asked at least ten
// times a second; the bounds count from the start, or from the last frame
// once the device is open, on the scanner clock (and, in real time, in the
// helper itself). A frame `take` cannot read ends the call.
Call runDevice(const QString& command, const QString& source, const OptionValues& values,
               const std::function<bool(helperwire::Frame&)>& take, const std::function<bool()>& keepGoing) {
    using End = HelperProcess::End;
    Call call;
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("MirlScanDevice");
    setup.arguments = QStringList{command, source, QString::fromUtf8(scanOptionsJson(values))};
    setup.wire = &devicewire::kWire;
    // SANE's settings (SANE_CONFIG_DIR, the net backend's hosts, debug levels); a
    // backend may keep its calibration below the home folder.
    setup.passed = {"SANE_*", "HOME"};
    setup.memoryBytes = devicewire::kHelperMemory;
    // Its own bound, which it keeps too: silence past the longer bound.
    setup.timeMs = Scanner::kSilenceBoundMs + devicewire::kOwnMarginMs;
    HelperProcess p(setup);
    qint64 last = scanClockMs();
    const HelperProcess::Watch watch = [&] {
        if (keepGoing && !keepGoing()) return End::Cancelled;
        const qint64 bound = call.opened ? Scanner::kSilenceBoundMs : Scanner::kOpenBoundMs;
        return scanClockMs() - last >= bound ? End::OutOfTime : End::Running;
    };
    while (std::optional<helperwire::Frame> f = p.next(QDeadlineTimer(QDeadlineTimer::Forever), watch)) {
        last = scanClockMs();
        try {
            if (f->tag() == tag::Opened) {
                f->end();
                call.opened = true;
                continue;
            }
            if (take(*f)) {
                call.end = CallEnd::Answered;
                return call;
            }
        } catch (const helperwire::WireError& e) {
            p.stop(End::Unreadable, e.why());
            break;
        }
        // Asked after each frame too, so a run stopped mid-page takes
        // no page that came after the stop.
        if (keepGoing && !keepGoing()) {
            p.stop(End::Cancelled);
            break;
        }
    }
    switch (p.end()) {
    case End::Cancelled:
        call.end = CallEnd::Cancelled;
        break;
    case End::OutOfTime:
        call.end = CallEnd::Silent;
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
        return MirlError(code::Cancelled, kSource,
                         call.opened
                             ? QStringLiteral("%1 was cancelled before the scanner \"%2\" had finished.")
                                   .arg(doing, device)
                             : QStringLiteral("%1 was cancelled: the scanner \"%2\" had not answered its "
                                              "opening.")
                                   .arg(doing, device));
    case CallEnd::Silent:
        return MirlError(code::NoAnswer, kSource,
                         call.opened
                             ? QStringLiteral("The scanner \"%1\" stopped answering while %2: nothing came "
                                              "for %3 seconds.")
                                   .arg(device, what)
                                   .arg(Scanner::kSilenceBoundMs / 1000)
                             : QStringLiteral("The scanner \"%1\" did not answer its opening within %2 "
                                              "seconds.")
                                   .arg(device)
                                   .arg(Scanner::kOpenBoundMs / 1000));
    case CallEnd::Died:
    case CallEnd::Answered:
        break;
    }
    return MirlError(code::IoError, kSource,
                     QStringLiteral("The program that drives the scanner \"%1\" failed while %2: %3.")
                         .arg(device, what, call.why));
}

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
    if (source_.isEmpty())
        throw MirlError(code::NoScanner, kSource, QStringLiteral("No scanner was chosen."));
    std::optional<QList<ScanOption>> options;
    std::optional<MirlError> refused;
    const Call call = runDevice(
        QStringLiteral("describe"), source_, values_,
        [&](helperwire::Frame& in) {
            if (in.tag() == tag::Options)
                options = devicewire::readOptions(in);
            else if (in.tag() == tag::Failure)
                refused = devicewire::readEnd(in, source_);
            return options || refused;
        },
        [this] { return !progress_ || progress_(0, 0); });
    if (refused) throw *refused;
    if (call.end != CallEnd::Answered || !options)
        throw callFailure(call, source_, QStringLiteral("Reading the scanner's settings"));
    return *options;
}

long Scanner::startScan() {
    pages_ = 0;
    lastError_.clear();
    if (destination_.isNull()) {
        lastError_ = QStringLiteral("No destination file was given.");
        return code::WriteFailed;
    }
    if (source_.isEmpty()) {
        lastError_ = QStringLiteral("No scanner was chosen.");
        return code::NoScanner;
    }
    // Pages are coded on other cores while the next one is scanned, and
    // written in order to a temporary file that becomes the destination at
    // the end, so a failed or cancelled run never leaves a half-written file
    // under the destination's name.
    long stop = code::Ok; // why the run ended early
    try {
        std::optional<imaging::TiffWriter> writer;
        imaging::PagePipeline<imaging::EncodedPage> coder(
            [&](int, imaging::EncodedPage& coded) { writer->addPage(coded); });
        qint32 page = 1, percent = 0;
        bool ended = false;
        const Call call = runDevice(
            QStringLiteral("scan"), source_, values_,
            [&](helperwire::Frame& in) {
                if (in.tag() == tag::Progress) {
                    const devicewire::Progress told = devicewire::readProgress(in);
                    page = told.page;
                    percent = told.percent;
                } else if (in.tag() == tag::Page) {
                    auto raw = std::make_shared<RawPage>(devicewire::readPage(in));
                    if (!writer) writer.emplace(destination_);
                    coder.submit([raw] { return encodeScan(*raw); });
                    page = ++pages_ + 1;
                    percent = 0;
                } else if (in.tag() == tag::End || in.tag() == tag::Failure) {
                    const MirlError e = devicewire::readEnd(in, source_);
                    stop = e.number();
                    lastError_ = e.description();
                    ended = true;
                }
                return ended;
            },
            [&] { return !progress_ || progress_(page, percent); });
        if (call.end != CallEnd::Answered) {
            const MirlError e = callFailure(call, source_, QStringLiteral("Scanning page %1").arg(page));
            stop = e.number();
            lastError_ = e.description();
        }
        coder.finish();
        if (pages_ == 0) return stop == code::Ok ? code::NoDocuments : stop;
        // Pages already complete are kept even when the run stopped early (a
        // jam, a cancel, a device that stopped); the caller says so.
        writer->commit();
    } catch (const MirlError& e) {
        qCWarning(lcScanner) << "cannot write" << destination_.path() << ":" << e.description();
        pages_ = 0;
        lastError_ = QStringLiteral("Cannot write %1.").arg(destination_.path());
        return code::WriteFailed;
    }
    if (stop == code::Ok) return code::Ok;
    if (lastError_.isEmpty())
        lastError_ = QStringLiteral("The scanner \"%1\" stopped at page %2 (error %3).")
                         .arg(source_)
                         .arg(pages_ + 1)
                         .arg(stop);
    qCInfo(lcScanner) << "scan ended after" << pages_ << "pages:" << stop << lastError_;
    return code::PartlyScanned;
}

} // namespace mirl::scanner
