// MirlScanDevice: every call that reaches a scanner (opening it, its
// options, the scan itself) runs in this helper, one process a call, so a
// device that stops answering holds only this process, which the program
// kills on Cancel or at its bound, and which ends itself when the device
// stays silent past that bound (HelperSide.h), whatever the program does.
// SANE stays in here; what it gives goes to standard output as DeviceWire.h
// frames.
//
//   MirlScanDevice describe <device> <option values as JSON>
//   MirlScanDevice scan <device> <option values as JSON>
//
// A scan writes each complete page as raw rows; the program codes them and
// writes them through the file it holds.

#include "platform/base/HelperSide.h"
#include "platform/base/MirlError.h"
#include "platform/base/Sanitized.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/ScanCodes.h"
#include "platform/scanner/ScanOptions.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace mirl;
using namespace mirl::scanner;
using devicewire::RawPage;

MIRL_CRASHES_END_BY_THEIR_SIGNAL()

namespace {

const QString kMirlScanDeviceSource = QStringLiteral("Scanner");

QString& deviceName() {
    static QString name;
    return name;
}

bool put(const QByteArray& frame) {
    return helperside::put(frame);
}

// Told as the data comes: at once when the page or its percent moves, and
// at least every kAliveMs while data comes with the percent standing (a
// page of unknown length stays at 50), so that the program counts silence
// from the device's last data, not from the last change of percent.
void progress(int page, int percent, bool data = false) {
    using Clock = std::chrono::steady_clock;
    static int lastPage = -1, lastPercent = -1;
    static Clock::time_point lastTold;
    static bool untold = false; // data came since the last frame
    untold = untold || data;
    const bool moved = page != lastPage || percent != lastPercent;
    if (!moved && !(untold && Clock::now() - lastTold >= std::chrono::milliseconds(devicewire::kAliveMs)))
        return;
    lastPage = page;
    lastPercent = percent;
    lastTold = Clock::now();
    untold = false;
    put(devicewire::progressFrame(page, percent));
}

QString statusText(SANE_Status s) {
    return QString::fromLocal8Bit(sane_strstatus(s));
}

long codeOf(SANE_Status s) {
    return 9200 + static_cast<long>(s);
}

// Waits a little for the device's next data, on its descriptor when it has one.
void awaitData(SANE_Handle h) {
    SANE_Int fd = -1;
    if (sane_get_select_fd(h, &fd) == SANE_STATUS_GOOD && fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        return;
    }
    ::usleep(10000);
}

// readPage's "the feeder has no page", told apart from an empty feeder at
// the first page, which is an error.
constexpr long kFeederEmpty = -1;

// An open source, closed on every way out.
class Device {
public:
    explicit Device(SANE_Handle h) : h_(h) {}
    ~Device() {
        if (h_) {
            sane_cancel(h_);
            sane_close(h_);
        }
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    SANE_Handle handle() const { return h_; }

    int optionCount() const {
        SANE_Int n = 0;
        if (sane_control_option(h_, 0, SANE_ACTION_GET_VALUE, &n, nullptr) != SANE_STATUS_GOOD) return 0;
        return n;
    }
    // Index of the named option, or -1.
    int find(const QString& name) const {
        const QByteArray n = name.toLatin1();
        const int count = optionCount();
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            if (d && d->name && n == d->name) return i;
        }
        return -1;
    }

    QVariant value(int index) const {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !(d->cap & SANE_CAP_SOFT_DETECT)) return {};
        if (d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP || d->size <= 0) return {};
        std::vector<char> buf(static_cast<size_t>(d->size) + 1, 0);
        if (sane_control_option(h_, index, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD)
            return {};
        SANE_Word w = 0;
        std::memcpy(&w, buf.data(), sizeof w);
        switch (d->type) {
        case SANE_TYPE_BOOL:
            return QVariant(w != SANE_FALSE);
        case SANE_TYPE_INT:
            return QVariant(static_cast<int>(w));
        case SANE_TYPE_FIXED:
            return QVariant(SANE_UNFIX(w));
        case SANE_TYPE_STRING:
            return QVariant(QString::fromLocal8Bit(buf.data()));
        default:
            return {};
        }
    }

    std::optional<double> number(const char* name) const {
        const int i = find(QString::fromLatin1(name));
        if (i < 0) return std::nullopt;
        const QVariant v = value(i);
        if (!v.isValid() || v.typeId() == QMetaType::QString) return std::nullopt;
        return v.toDouble();
    }

    void set(const QString& name, const QVariant& v) {
        const int i = find(name);
        if (i < 0)
            throw MirlError(
                code::Invalid, kMirlScanDeviceSource,
                QStringLiteral("The scanner \"%1\" has no option \"%2\".").arg(deviceName(), name));
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
        // Options that the current mode switches off are skipped, so one set of
        // preferences serves every mode.
        if (!SANE_OPTION_IS_ACTIVE(d->cap)) return;
        if (!SANE_OPTION_IS_SETTABLE(d->cap))
            throw MirlError(code::Invalid, kMirlScanDeviceSource,
                            QStringLiteral("The option \"%1\" of the scanner \"%2\" cannot be set.")
                                .arg(name, deviceName()));
        SANE_Status st = SANE_STATUS_GOOD;
        switch (d->type) {
        case SANE_TYPE_BOOL: {
            SANE_Word w = v.toBool() ? SANE_TRUE : SANE_FALSE;
            st = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, &w, nullptr);
            break;
        }
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED: {
            const std::optional<qint32> word = optionWord(v, d->type == SANE_TYPE_FIXED);
            if (!word)
                throw MirlError(
                    code::Invalid, kMirlScanDeviceSource,
                    QStringLiteral("The option \"%1\" of the scanner \"%2\" takes a number, not \"%3\".")
                        .arg(name, deviceName(), v.toString()));
            // Vector options (a gamma table) get the value in every element.
            const int n = qMax(1, d->size / static_cast<int>(sizeof(SANE_Word)));
            std::vector<SANE_Word> words(static_cast<size_t>(n), static_cast<SANE_Word>(*word));
            st = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, words.data(), nullptr);
            break;
        }
        case SANE_TYPE_STRING: {
            std::vector<char> buf(static_cast<size_t>(d->size) + 1, 0);
            const QByteArray s = v.toString().toLocal8Bit();
            if (s.size() >= d->size)
                throw MirlError(code::Invalid, kMirlScanDeviceSource,
                                QStringLiteral("The value for \"%1\" of the scanner \"%2\" is too long.")
                                    .arg(name, deviceName()));
            std::memcpy(buf.data(), s.constData(), static_cast<size_t>(s.size()));
            st = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, buf.data(), nullptr);
            break;
        }
        case SANE_TYPE_BUTTON:
            st = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, nullptr, nullptr);
            break;
        default:
            return;
        }
        if (st != SANE_STATUS_GOOD)
            throw MirlError(codeOf(st), kMirlScanDeviceSource,
                            QStringLiteral("The scanner \"%1\" refused \"%2\" for %3: %4")
                                .arg(deviceName(), v.toString(), name, statusText(st)));
    }

private:
    SANE_Handle h_;
};

// Opens the chosen source (telling so) and applies the stored values.
std::unique_ptr<Device> openDevice(const QString& name, const OptionValues& values) {
    if (name.isEmpty())
        throw MirlError(code::NoScanner, kMirlScanDeviceSource, QStringLiteral("No scanner was chosen."));
    SANE_Handle h = nullptr;
    const SANE_Status st = sane_open(name.toLocal8Bit().constData(), &h);
    if (st != SANE_STATUS_GOOD || !h)
        throw MirlError(code::NoScanner, kMirlScanDeviceSource,
                        QStringLiteral("The scanner \"%1\" cannot be reached: %2").arg(name, statusText(st)));
    put(devicewire::openedFrame());
    helperside::rearm();
    auto dev = std::make_unique<Device>(h);
    // A kept value the device does not take (an option it has not, or no
    // longer, a value it refuses) is left out and told, so that a stale
    // setting never keeps the user from scanning or from mending it.
    for (const auto& [option, value] : values) {
        try {
            dev->set(option, value);
        } catch (const MirlError& e) {
            if (e.number() != code::Invalid) throw;
            put(devicewire::leftOutFrame(option, e.description()));
        }
    }
    return dev;
}

QString unitName(SANE_Unit u) {
    switch (u) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral("pixel");
    case SANE_UNIT_BIT:
        return QStringLiteral("bit");
    case SANE_UNIT_MM:
        return QStringLiteral("mm");
    case SANE_UNIT_DPI:
        return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral("us");
    default:
        return {};
    }
}

bool isFeeder(const Device& dev) {
    const int i = dev.find(QStringLiteral(SANE_NAME_SCAN_SOURCE));
    if (i < 0) return false;
    const QString s = dev.value(i).toString();
    return s.contains(QLatin1String("feeder"), Qt::CaseInsensitive) ||
           s.contains(QLatin1String("adf"), Qt::CaseInsensitive) ||
           s.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
}

// A failure's code, its reason put in *error.
long failWith(QString* error, long code, const QString& text) {
    *error = text;
    return code;
}

QString cannotStore() {
    return QStringLiteral("The scanner \"%1\" sent a page this program cannot store.").arg(deviceName());
}

QString didNotScan(int pageNumber, SANE_Status st) {
    return QStringLiteral("The scanner \"%1\" did not scan page %2: %3")
        .arg(deviceName())
        .arg(pageNumber)
        .arg(statusText(st));
}

// What the device sent of one page: one frame, or three (red, green and
// blue, in the order the device chooses) on old devices. A single frame is
// read where it is sent from, behind the room for its frame's head; three
// are read apart and put together there.
struct PageFrames {
    QByteArray out; // kPageHead bytes of room, then the rows
    std::vector<QByteArray> planes;
    std::vector<SANE_Frame> formats;
    SANE_Parameters p{}; // of the last frame
    bool threePass() const { return p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB; }
};

// The most asked of the device a read: fewer, larger reads than it would
// choose, into the page itself.
constexpr qint64 kReadBytes = 1 << 20;

// Reads one frame of the device into `to` behind `at` bytes, which it grows
// as the data comes: `expected` bytes when the device knows the frame's
// length, never past `most`.
long readFrame(SANE_Handle h, int pageNumber, qint64 expected, qint64 most, QByteArray& to, qsizetype at,
               QString* error) {
    // A byte past what the frame may hold, so that a device sending more is seen.
    to.reserve(at + expected + 1);
    to.resize(at);
    for (;;) {
        const qint64 have = to.size() - at;
        const qint64 ask = std::clamp<qint64>(most - have, 1, kReadBytes);
        if (to.capacity() < to.size() + ask) to.reserve(std::max(to.size() + ask, 2 * to.size()));
        to.resize(to.size() + ask);
        SANE_Int len = 0;
        const SANE_Status st =
            sane_read(h, reinterpret_cast<SANE_Byte*>(to.data() + at + have), SANE_Int(ask), &len);
        if (st == SANE_STATUS_GOOD && (len < 0 || len > ask || have + len > most))
            return failWith(error, code::Unsupported,
                            QStringLiteral("The scanner \"%1\" sent more of page %2 than the page holds.")
                                .arg(deviceName())
                                .arg(pageNumber));
        to.resize(at + have + (st == SANE_STATUS_GOOD ? len : 0));
        if (st == SANE_STATUS_EOF) return code::Ok;
        if (st != SANE_STATUS_GOOD) return failWith(error, codeOf(st), didNotScan(pageNumber, st));
        // Silence is what ends it: only data starts its time again. A
        // read that gave nothing is not asked again at once.
        if (len > 0)
            helperside::rearm();
        else
            awaitData(h);
        const qint64 came = to.size() - at;
        const int pct = expected > 0 ? int(qMin<qint64>(99, came * 100 / expected)) : 50;
        progress(pageNumber, pct, len > 0);
    }
}

long readFrames(SANE_Handle h, int pageNumber, PageFrames& in, QString* error) {
    SANE_Parameters& p = in.p;
    qint64 taken = 0; // by the planes before
    do {
        SANE_Status st = sane_start(h);
        if (st == SANE_STATUS_NO_DOCS && in.formats.empty())
            return failWith(error, kFeederEmpty,
                            QStringLiteral("The scanner \"%1\" has no more pages.").arg(deviceName()));
        if (st == SANE_STATUS_GOOD) st = sane_get_parameters(h, &p);
        if (st != SANE_STATUS_GOOD) return failWith(error, codeOf(st), didNotScan(pageNumber, st));
        // Without blocking where the device allows it, so that the data
        // that came is told while the next is awaited.
        sane_set_io_mode(h, SANE_TRUE);
        // What the page may hold: what it says it is, and no page larger
        // than the program stores.
        const qint64 expected = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : 0;
        const qint64 most = (p.lines > 0 ? expected : devicewire::kMaxRawPage - taken);
        if (p.bytes_per_line <= 0 || taken + expected > devicewire::kMaxRawPage)
            return failWith(error, code::Unsupported, cannotStore());
        const bool alone = in.formats.empty() && !in.threePass();
        QByteArray plane;
        const long read = alone
                              ? readFrame(h, pageNumber, expected, most, in.out, devicewire::kPageHead, error)
                              : readFrame(h, pageNumber, expected, most, plane, 0, error);
        if (read != code::Ok) return read;
        taken += alone ? in.out.size() - devicewire::kPageHead : plane.size();
        if (!alone) in.planes.push_back(std::move(plane));
        in.formats.push_back(p.format);
    } while (!p.last_frame && in.formats.size() < 3);
    return code::Ok;
}

// The page's rows, 8 bits a sample (or 1 for a bilevel page), from the
// frames the device sent: the whole rows that came, and no more, packed in
// place behind the frame's head. A page the device ended before its declared
// height keeps those rows and says how many it declared; nothing it did not
// send is made up.
long packPage(Device& dev, PageFrames& in, int pageNumber, RawPage& page, QString* error) {
    const SANE_Parameters& p = in.p;
    const int bpl = p.bytes_per_line;
    const bool threePass = in.threePass();
    page.width = p.pixels_per_line;
    if (p.format == SANE_FRAME_GRAY && p.depth == 1)
        page.kind = RawPage::Kind::Bilevel;
    else if (p.format == SANE_FRAME_GRAY)
        page.kind = RawPage::Kind::Gray;
    else
        page.kind = RawPage::Kind::Rgb;
    if (page.width <= 0 || bpl <= 0 || (threePass && in.planes.size() != 3) ||
        (p.depth != 1 && p.depth != 8 && p.depth != 16) || (page.kind == RawPage::Kind::Rgb && p.depth == 1))
        return failWith(error, code::Unsupported, cannotStore());
    qint64 came = (in.out.size() - devicewire::kPageHead) / bpl;
    if (threePass) {
        came = std::numeric_limits<qint64>::max();
        for (const QByteArray& plane : in.planes)
            came = std::min<qint64>(came, plane.size() / bpl);
    }
    const int lines = int(p.lines > 0 ? std::min<qint64>(p.lines, came) : std::min<qint64>(came, INT_MAX));
    if (lines <= 0)
        return failWith(error, code::IoError,
                        QStringLiteral("The scanner \"%1\" ended page %2 before any of its rows came.")
                            .arg(deviceName())
                            .arg(pageNumber));
    page.height = lines;
    page.declaredHeight = p.lines > lines ? p.lines : 0;

    size_t plane[3] = {0, 0, 0};
    if (threePass) {
        bool seen[3] = {false, false, false};
        for (size_t i = 0; i < in.formats.size(); ++i) {
            const int colour = int(in.formats[i]) - int(SANE_FRAME_RED);
            if (colour < 0 || colour > 2 || seen[colour])
                return failWith(error, code::Unsupported, cannotStore());
            seen[colour] = true;
            plane[colour] = i;
        }
    }
    const qint64 out = page.rowBytes();
    if (out * lines > devicewire::kMaxPageBytes) return failWith(error, code::Unsupported, cannotStore());
    const int channels = page.kind == RawPage::Kind::Rgb ? 3 : 1;
    const int bytesPerSample = p.depth == 16 ? 2 : 1;
    if (out * (page.kind == RawPage::Kind::Bilevel ? 1 : bytesPerSample) / (threePass ? 3 : 1) > bpl)
        return failWith(error, code::Unsupported, cannotStore());
    if (threePass) in.out.resize(devicewire::kPageHead + out * lines);
    // An 8-bit sample: 16-bit ones come in the host's byte order.
    const auto sample = [bytesPerSample](const char* at) {
        if (bytesPerSample == 1) return *at;
        quint16 v;
        std::memcpy(&v, at, 2);
        return static_cast<char>(v >> 8);
    };
    char* const rows = in.out.data() + devicewire::kPageHead;
    // Row by row from the top: a row packed in place never reaches past
    // where the rows below it still lie (it is no longer than they are).
    for (int y = 0; y < lines; ++y) {
        char* row = rows + qint64(y) * out;
        if (threePass) {
            for (int c = 0; c < channels; ++c) {
                const char* src = in.planes[plane[c]].constData() + qint64(y) * bpl;
                for (int x = 0; x < page.width; ++x)
                    row[x * channels + c] = sample(src + qint64(x) * bytesPerSample);
            }
        } else if (bytesPerSample == 2) {
            const char* src = rows + qint64(y) * bpl;
            for (qint64 i = 0; i < out; ++i)
                row[i] = sample(src + 2 * i);
        } else if (bpl != out) {
            std::memmove(row, rows + qint64(y) * bpl, size_t(out));
        }
    }
    in.out.resize(devicewire::kPageHead + out * lines);
    const double res = dev.number(SANE_NAME_SCAN_RESOLUTION).value_or(0);
    page.xres = dev.number(SANE_NAME_SCAN_X_RESOLUTION).value_or(res);
    page.yres = dev.number(SANE_NAME_SCAN_Y_RESOLUTION).value_or(page.xres);
    return code::Ok;
}

// Reads one page into its frame, ready to be sent (in the room `frame`
// holds from the page before, so that its memory is not new each page); on
// failure returns its code with the reason in *error.
long readPage(Device& dev, QByteArray& frame, int pageNumber, QString* error) {
    progress(pageNumber, 0);
    PageFrames in;
    in.out = std::move(frame);
    const long read = readFrames(dev.handle(), pageNumber, in, error);
    if (read != code::Ok) return read;
    RawPage page;
    const long packed = packPage(dev, in, pageNumber, page, error);
    if (packed != code::Ok) return packed;
    const QByteArray head = devicewire::pageFrameHead(page, in.out.size() - devicewire::kPageHead);
    if (head.size() != devicewire::kPageHead) return failWith(error, code::Unsupported, cannotStore());
    std::memcpy(in.out.data(), head.constData(), size_t(head.size()));
    frame = std::move(in.out);
    return code::Ok;
}

QList<ScanOption> describe(Device& dev) {
    QList<ScanOption> out;
    const int count = dev.optionCount();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(dev.handle(), i);
        if (!d) continue;
        ScanOption o;
        o.name = QString::fromLatin1(d->name ? d->name : "");
        o.title = QString::fromLocal8Bit(d->title ? d->title : "");
        o.description = QString::fromLocal8Bit(d->desc ? d->desc : "");
        switch (d->type) {
        case SANE_TYPE_BOOL:
            o.kind = ScanOption::Kind::Bool;
            break;
        case SANE_TYPE_INT:
            o.kind = ScanOption::Kind::Int;
            break;
        case SANE_TYPE_FIXED:
            o.kind = ScanOption::Kind::Fixed;
            break;
        case SANE_TYPE_STRING:
            o.kind = ScanOption::Kind::String;
            break;
        case SANE_TYPE_BUTTON:
            o.kind = ScanOption::Kind::Button;
            break;
        default:
            o.kind = ScanOption::Kind::Group;
            break;
        }
        o.unit = unitName(d->unit);
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        o.advanced = d->cap & SANE_CAP_ADVANCED;
        if ((d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) && d->size > 0)
            o.count = d->size / static_cast<int>(sizeof(SANE_Word));
        o.value = dev.value(i);
        const auto num = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w); };
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            o.hasRange = true;
            o.min = num(d->constraint.range->min);
            o.max = num(d->constraint.range->max);
            o.step = num(d->constraint.range->quant);
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            for (int k = 1; k <= d->constraint.word_list[0]; ++k)
                o.numberChoices.append(num(d->constraint.word_list[k]));
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            for (int k = 0; d->constraint.string_list[k]; ++k)
                o.stringChoices.append(QString::fromLocal8Bit(d->constraint.string_list[k]));
            break;
        default:
            break;
        }
        out.append(o);
    }
    return out;
}

// Every page until the feeder is empty (one page from a flatbed); the end
// frame says why the run stopped.
void scan(Device& dev) {
    const bool feeder = isFeeder(dev);
    int pages = 0;
    QString error;
    long stop = code::Ok;
    QByteArray page;
    for (;;) {
        stop = readPage(dev, page, pages + 1, &error);
        if (stop == kFeederEmpty && pages > 0 && feeder) {
            stop = code::Ok;
            error.clear();
            break;
        }
        if (stop == kFeederEmpty) stop = code::NoDocuments;
        if (stop != code::Ok) break;
        if (!put(page)) return;
        helperside::rearm();
        ++pages;
        if (!feeder) break;
    }
    put(devicewire::endFrame(devicewire::tag::End, stop, error));
}

void fail(const MirlError& e) {
    put(devicewire::endFrame(devicewire::tag::Failure, e.number(), e.description()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: MirlScanDevice describe|scan <device> <option values>\n", stderr);
        return 2;
    }
    // A backend that runs away with memory or time ends this process, not
    // the machine: its bounds, checked, before SANE is loaded (its time,
    // when the program gave none, the one the program gives).
    helperside::begin(devicewire::kHelperTimeMs);
    // Pages go out in fewer, larger pieces: a pipe that holds more wakes the
    // program less often (where the system allows it; else as it is).
    ::fcntl(1, F_SETPIPE_SZ, int(devicewire::kPipeBytes));
    const QByteArray command(argv[1]);
    deviceName() = QString::fromLocal8Bit(argv[2]);
    const OptionValues values = parseScanOptions(QByteArray(argv[3]));
    SANE_Int version = 0;
    const SANE_Status started = sane_init(&version, nullptr);
    if (started != SANE_STATUS_GOOD) {
        fail(MirlError(code::NoScanner, kMirlScanDeviceSource,
                       QStringLiteral("Scanning is not available: %1").arg(statusText(started))));
        return 1;
    }
    // The answer is out before SANE is let go (the program does not wait
    // for that); nothing here outlives the process.
    try {
        const std::unique_ptr<Device> dev = openDevice(deviceName(), values);
        if (command == "describe") {
            put(devicewire::optionsFrame(describe(*dev)));
        } else {
            scan(*dev);
        }
    } catch (const MirlError& e) {
        fail(e);
    }
    sane_exit();
    return 0;
}
