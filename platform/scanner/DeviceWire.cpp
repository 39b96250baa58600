/*
 * Writes the frames MirlScanDevice sends to the program and reads them back. Each writer builds
 * one tagged frame through helperwire with kWire and puts its fields in a fixed order. The
 * matching reader takes them in that same order, holds each number, count and text to a range, and
 * calls end(). It then refuses what the helper never sends. A page frame's rows are read in place
 * and handed to the RawPage without copying the head.
 */
#include "platform/scanner/DeviceWire.h"

#include "platform/scanner/ScanCodes.h"

#include <QVariant>

#include <cmath>
#include <limits>

namespace mirl::scanner::devicewire {

namespace {

// Read bounds: kMaxWireText is 64 KiB of text, and kMaxSide caps widths, heights and an option's
// element count.
constexpr int kMaxWireOptions = 10000;
constexpr int kMaxChoices = 100000;
constexpr qsizetype kMaxWireText = 64 << 10;
constexpr qint32 kMaxSide = 1000000;
// The least an option takes on the wire: its texts' lengths, numbers and flags.
constexpr qint64 kOptionBytes = 5 * 4 + 3 + 4 + 1 + 2 * 4 + 1 + 3 * 8;

// Sent as one qint8 ahead of the value; takeValue accepts 0 to 4, exactly these five kinds.
enum class ValueKind : qint8 { None, Bool, Int, Double, String };

const QString kDeviceWireSource = QStringLiteral("Scanner");

// Any type not listed goes as None, which takeValue reads back as an invalid QVariant; an Int
// always travels as 32 bits.
void putValue(QDataStream& s, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        s << qint8(ValueKind::Bool) << v.toBool();
        break;
    case QMetaType::Int:
        s << qint8(ValueKind::Int) << qint32(v.toInt());
        break;
    case QMetaType::Double:
        s << qint8(ValueKind::Double) << v.toDouble();
        break;
    case QMetaType::QString:
        s << qint8(ValueKind::String) << v.toString();
        break;
    default:
        s << qint8(ValueKind::None);
        break;
    }
}

// Values are held to 0..4 before the cast, so the return after the switch is not reached for a
// frame that reads.
QVariant takeValue(helperwire::Frame& f) {
    switch (ValueKind(f.number<qint8>(0, 4))) {
    case ValueKind::None:
        return {};
    case ValueKind::Bool:
        return f.take<bool>();
    case ValueKind::Int:
        return f.take<qint32>();
    case ValueKind::Double:
        return f.take<double>();
    case ValueKind::String:
        return f.text(kMaxWireText);
    }
    return {};
}

// NaN and infinities are refused rather than passed into an option's range or a page's resolution.
double finite(helperwire::Frame& f) {
    const double d = f.take<double>();
    if (!std::isfinite(d)) f.refuse(QStringLiteral("it holds a number that is none"));
    return d;
}

// The codes a scanner call ends with: 9200 and SANE's status, or "no
// scanner"; a scan's end may be 0.
bool knownCode(qint64 code, bool end) {
    // Only 9201 to 9211 (9200 plus a SANE status other than good) and NoScanner pass, and Ok
    // passes only on an 'e' frame. An 'x' frame with code 0 is refused.
    return (end && code == code::Ok) || (code > 9200 && code <= 9211) || code == code::NoScanner;
}

// What a code means, for a helper that gave it without words.
QString codeWords(long c, const QString& device) {
    // A code not listed still gets words that carry its number, e.g. "stopped (code 9205)".
    switch (c) {
    case code::Unsupported:
        return QStringLiteral("The scanner \"%1\" does not support what was asked of it.").arg(device);
    case code::Cancelled:
        return QStringLiteral("The scanner \"%1\" cancelled the scan.").arg(device);
    case code::DeviceBusy:
        return QStringLiteral("The scanner \"%1\" is busy.").arg(device);
    case code::Invalid:
        return QStringLiteral("The scanner \"%1\" refused a setting.").arg(device);
    case code::Jammed:
        return QStringLiteral("The feeder of the scanner \"%1\" is jammed.").arg(device);
    case code::NoDocuments:
        return QStringLiteral("The scanner \"%1\" has no more pages.").arg(device);
    case code::CoverOpen:
        return QStringLiteral("The cover of the scanner \"%1\" is open.").arg(device);
    case code::IoError:
        return QStringLiteral("The scanner \"%1\" could not send its data.").arg(device);
    case code::NoMemory:
        return QStringLiteral("The scanner \"%1\" ran out of memory.").arg(device);
    case code::AccessDenied:
        return QStringLiteral("The scanner \"%1\" refused access.").arg(device);
    case code::NoScanner:
        return QStringLiteral("The scanner \"%1\" cannot be reached.").arg(device);
    default:
        return QStringLiteral("The scanner \"%1\" stopped (code %2).").arg(device).arg(c);
    }
}

} // namespace

QByteArray openedFrame() {
    return helperwire::frame(kWire, tag::Opened);
}

QByteArray leftOutFrame(const QString& option, const QString& why) {
    return helperwire::frame(kWire, tag::LeftOut, [&](QDataStream& s) {
        // Cut to the reader's bound so that readLeftOut never refuses a text for its length.
        s << option.left(kMaxWireText) << why.left(kMaxWireText);
    });
}

QByteArray optionsFrame(const QList<ScanOption>& options) {
    return helperwire::frame(kWire, tag::Options, [&](QDataStream& s) {
        // The count comes first, then each option's fields in the order readOptions takes them.
        s << quint32(options.size());
        for (const ScanOption& o : options) {
            s << o.name << o.title << o.description << qint32(o.kind) << o.unit << o.active << o.settable
              << o.advanced << qint32(o.count);
            putValue(s, o.value);
            s << quint32(o.stringChoices.size());
            for (const QString& c : o.stringChoices)
                s << c;
            s << quint32(o.numberChoices.size());
            for (const double c : o.numberChoices)
                s << c;
            s << o.hasRange << o.min << o.max << o.step;
        }
    });
}

QByteArray progressFrame(int page, int percent) {
    return helperwire::frame(kWire, tag::Progress,
                             [&](QDataStream& s) { s << qint32(page) << qint32(percent); });
}

QByteArray pageFrameHead(const RawPage& p, qint64 rowBytes) {
    // The rows as QDataStream writes a byte array: their length, then them.
    return helperwire::frameHead(kWire, tag::Page, rowBytes, [&](QDataStream& s) {
        // quint32 rowBytes is the length QDataStream puts before a byte array, so appending the
        // raw rows (pageFrame) gives what a reader of a byte array expects.
        s << qint32(p.kind) << p.width << p.height << p.declaredHeight << p.xres << p.yres
          << quint32(rowBytes);
    });
}

QByteArray pageFrame(const RawPage& p) {
    return pageFrameHead(p, p.rows.size()) + p.rows;
}

QByteArray endFrame(char tag, long c, const QString& text) {
    // The code goes as qint64 whatever the width of long on the writer's side.
    return helperwire::frame(kWire, tag, [&](QDataStream& s) { s << qint64(c) << text.left(kMaxWireText); });
}

// The frame has no fields; only end() is called.
void readOpened(helperwire::Frame& f) {
    f.end();
}

LeftOut readLeftOut(helperwire::Frame& f) {
    LeftOut out;
    out.option = f.text(kMaxWireText);
    out.why = f.text(kMaxWireText);
    f.end();
    // Checked after end(), so a frame is read whole before its content is judged.
    if (out.option.isEmpty()) f.refuse(QStringLiteral("it leaves out a setting without a name"));
    if (out.why.trimmed().isEmpty())
        f.refuse(QStringLiteral("it leaves out \"%1\" without saying why").arg(out.option));
    return out;
}

QList<ScanOption> readOptions(helperwire::Frame& f) {
    QList<ScanOption> out;
    // The count is checked before reserve, so a huge count in a short frame never reserves memory.
    const qint64 n = f.count(kOptionBytes, kMaxWireOptions);
    out.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        ScanOption o;
        o.name = f.text(kMaxWireText);
        o.title = f.text(kMaxWireText);
        o.description = f.text(kMaxWireText);
        // Held to the enumerators from 0 up to Group.
        o.kind = ScanOption::Kind(f.number<qint32>(0, qint32(ScanOption::Kind::Group)));
        o.unit = f.text(kMaxWireText);
        o.active = f.take<bool>();
        o.settable = f.take<bool>();
        o.advanced = f.take<bool>();
        o.count = f.number<qint32>(0, kMaxSide);
        o.value = takeValue(f);
        // A string takes at least its 4-byte length and a number 8 bytes, which is what each count
        // is given.
        const qint64 strings = f.count(4, kMaxChoices);
        for (qint64 k = 0; k < strings; ++k)
            o.stringChoices << f.text(kMaxWireText);
        const qint64 numbers = f.count(8, kMaxChoices);
        for (qint64 k = 0; k < numbers; ++k)
            o.numberChoices << finite(f);
        o.hasRange = f.take<bool>();
        o.min = finite(f);
        o.max = finite(f);
        o.step = finite(f);
        out.append(std::move(o));
    }
    f.end();
    return out;
}

Progress readProgress(helperwire::Frame& f) {
    Progress p;
    p.page = f.number<qint32>(1, std::numeric_limits<qint32>::max());
    p.percent = f.number<qint32>(0, 100);
    f.end();
    return p;
}

RawPage readPage(helperwire::Frame& f) {
    RawPage p;
    p.kind = RawPage::Kind(f.number<qint32>(0, 2));
    p.width = f.number<qint32>(1, kMaxSide);
    p.height = f.number<qint32>(1, kMaxSide);
    p.declaredHeight = f.number<qint32>(0, kMaxSide);
    // A nonzero declared height must exceed the rows sent. For example, declared 3000 with 2800
    // rows passes, while declared 2800 with 2800 rows is refused.
    if (p.declaredHeight != 0 && p.declaredHeight <= p.height)
        f.refuse(QStringLiteral("it says a page of %1 rows was cut short at %2")
                     .arg(p.declaredHeight)
                     .arg(p.height));
    p.xres = finite(f);
    p.yres = finite(f);
    if (p.xres < 0 || p.yres < 0) f.refuse(QStringLiteral("it gives a page a resolution below 0"));
    // For example, an Rgb page 2550 wide has 7650 bytes a row; with 3300 rows that is 25,245,000
    // bytes. A Bilevel page 10 wide has 2 bytes a row.
    const qint64 size = p.rowBytes() * p.height;
    // Refused before the rows are taken, so an oversized page is never read.
    if (size > kMaxPageBytes)
        f.refuse(QStringLiteral("it gives a page of %L1 bytes, larger than any it sends").arg(size));
    const helperwire::Frame::Span rows = f.bytesInPlace(kMaxPageBytes);
    if (rows.size != size)
        f.refuse(
            QStringLiteral("its page holds %L1 bytes where its size needs %L2").arg(rows.size).arg(size));
    f.end();
    // The rows stay where they came: dropping the head before them moves
    // where the bytes begin, not the bytes.
    p.rows = f.release();
    // Truncated first, so rows.at still counts from the frame's start when the head is then
    // removed.
    p.rows.truncate(rows.at + rows.size);
    p.rows.remove(0, rows.at);
    return p;
}

MirlError readEnd(helperwire::Frame& f, const QString& device) {
    // The tag tells a scan's end from a failure before any page; only an end may carry Ok.
    const bool end = f.tag() == tag::End;
    const auto c = f.take<qint64>();
    if (!knownCode(c, end))
        f.refuse(QStringLiteral("it gives the code %1, which no scanner call ends with").arg(c));
    QString text = f.text(kMaxWireText);
    f.end();
    // Ok keeps an empty text, and any other code without words gets the program's own.
    if (c != code::Ok && text.trimmed().isEmpty()) text = codeWords(long(c), device);
    return MirlError(long(c), kDeviceWireSource, text);
}

} // namespace mirl::scanner::devicewire
