#include "platform/scanner/Scanner.h"

#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/TiffFile.h"

#include "platform/base/HelperProgram.h"
#include "platform/base/MirlError.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/ScanOptions.h"
#include "platform/scanner/SourceSearch.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QProcess>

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

bool wellFormed(const RawPage& p) {
    return p.width > 0 && p.height > 0 && p.width <= 1000000 && p.height <= 1000000 &&
           p.rows.size() == qint64(p.rowBytes()) * p.height;
}

// How a call of the helper ended.
enum class CallEnd {
    Answered,  // `take` had what it waited for
    Cancelled, // `keepGoing` said no: the helper was killed
    Silent,    // nothing came within the bound: killed
    Died,      // it ended, or could not start, without an answer
};

struct Call {
    CallEnd end = CallEnd::Died;
    bool opened = false; // the device answered its opening
    QString why;         // for Died
};

// Runs MirlScanDevice on this thread (no event loop needed) and hands each
// frame to `take` until it returns true. `keepGoing` is asked at least ten
// times a second; the bounds count from the start, or from the last frame
// once the device is open.
Call runDevice(const QString& command, const QString& source, const OptionValues& values,
               const std::function<bool(char, QDataStream&)>& take, const std::function<bool()>& keepGoing) {
    Call call;
    QProcess p;
    p.setProgram(helperProgram(QStringLiteral("MirlScanDevice")));
    p.setArguments({command, source, QString::fromUtf8(scanOptionsJson(values))});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QIODevice::ReadOnly);
    const auto stop = [&p](CallEnd end, Call& c) {
        p.kill();
        p.waitForFinished(1000);
        c.end = end;
        return c;
    };
    if (!p.waitForStarted(10000)) {
        call.why = QStringLiteral("%1 could not be started: %2").arg(p.program(), p.errorString());
        return stop(CallEnd::Died, call);
    }
    QByteArray in;
    qint64 last = scanClockMs();
    for (;;) {
        if (keepGoing && !keepGoing()) return stop(CallEnd::Cancelled, call);
        const bool more = p.waitForReadyRead(100);
        in += p.readAllStandardOutput();
        while (in.size() >= devicewire::kHeader) {
            quint32 n = 0;
            for (int i = 1; i < devicewire::kHeader; ++i)
                n = (n << 8) | quint8(in[i]);
            if (n > devicewire::kMaxFrame) {
                call.why = QStringLiteral("its answer is longer than any page");
                return stop(CallEnd::Died, call);
            }
            if (in.size() < devicewire::kHeader + qint64(n)) break;
            const char t = in[0];
            last = scanClockMs();
            if (t == tag::Opened) call.opened = true;
            bool done = false;
            {
                // Read in place: a page is in memory twice at most, as it
                // came and as taken.
                const QByteArray payload = QByteArray::fromRawData(in.constData() + devicewire::kHeader, n);
                QDataStream stream(payload);
                stream.setVersion(QDataStream::Qt_6_4);
                done = take(t, stream);
            }
            in.remove(0, devicewire::kHeader + n);
            if (done) return stop(CallEnd::Answered, call);
            // Asked after each frame too, so a run stopped mid-page takes
            // no page that came after the stop.
            if (keepGoing && !keepGoing()) return stop(CallEnd::Cancelled, call);
        }
        if (!more && p.state() == QProcess::NotRunning) {
            call.why = p.exitStatus() == QProcess::CrashExit
                           ? QStringLiteral("it stopped")
                           : QStringLiteral("it ended (status %1)").arg(p.exitCode());
            return stop(CallEnd::Died, call);
        }
        const qint64 bound = call.opened ? Scanner::kSilenceBoundMs : Scanner::kOpenBoundMs;
        if (scanClockMs() - last >= bound) return stop(CallEnd::Silent, call);
    }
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
        [&](char t, QDataStream& in) {
            if (t == tag::Options) {
                options.emplace();
                in >> *options;
            } else if (t == tag::Failure) {
                qint64 number = 0;
                QString text;
                in >> number >> text;
                refused = MirlError(long(number), kSource, text);
            }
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
            [&](char t, QDataStream& in) {
                if (t == tag::Progress) {
                    in >> page >> percent;
                } else if (t == tag::Page) {
                    auto raw = std::make_shared<RawPage>();
                    in >> *raw;
                    if (!wellFormed(*raw)) {
                        stop = code::Unsupported;
                        lastError_ =
                            QStringLiteral("The scanner \"%1\" sent a page this program cannot store.")
                                .arg(source_);
                        return true;
                    }
                    if (!writer) writer.emplace(destination_);
                    coder.submit([raw] { return encodeScan(*raw); });
                    page = ++pages_ + 1;
                    percent = 0;
                } else if (t == tag::End || t == tag::Failure) {
                    qint64 c = 0;
                    in >> c >> lastError_;
                    stop = long(c);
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
