#pragma once
// What MirlScanDevice says to the program, on the helpers' one wire
// (HelperWire.h), and how each frame is written and read back:
//
//   'o'  the device is open
//   'k'  a kept setting left out, as the device does not take it: its
//        name, why (after 'o', before anything else)
//   'd'  the options (describe)
//   'g'  progress: page (from 1), percent (0 to 99): the device sent data
//        (or a page begins); at least every kAliveMs while data comes
//   'p'  a page: kind, width, height, the height the device declared when
//        it sent fewer rows (else 0), x and y resolution, rows
//   'e'  the scan's end: code (0, or one of ScanCodes.h's), what went wrong
//   'x'  a failure before any page: code, description
//
// A reader refuses what the helper never sends (a page whose rows are not
// its size, a page number below 1, a code no scanner call gives) as a frame
// that cannot be read, and words an end or failure that came without words.

#include "platform/base/HelperWire.h"
#include "platform/base/MirlError.h"
#include "platform/scanner/ScanOptions.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>

namespace mirl::scanner::devicewire {

namespace tag {
constexpr char Opened = 'o';
constexpr char LeftOut = 'k';
constexpr char Options = 'd';
constexpr char Progress = 'g';
constexpr char Page = 'p';
constexpr char End = 'e';
constexpr char Failure = 'x';
} // namespace tag

// The largest page it sends, packed: a colour page of 1200 dpi on A3 fits.
constexpr qint64 kMaxPageBytes = qint64(1) << 30;
// As the device gives it (16-bit samples: twice as large).
constexpr qint64 kMaxRawPage = 2 * kMaxPageBytes;
// The helper's address space above its start: a page as it comes, as it is
// packed and as it is framed.
constexpr qint64 kHelperMemory = kMaxRawPage + 2 * kMaxPageBytes + (256 << 20);
// How long a device may take to answer its opening, and to send the next
// piece of a page once open, before the program gives it up.
constexpr qint64 kOpenBoundMs = 30 * 1000;
constexpr qint64 kSilenceBoundMs = 60 * 1000;
// The helper's own bounds are the program's and this much more, so that
// the program's worded end comes first.
constexpr qint64 kOwnMarginMs = 5000;
// The helper's own time: silence past the longer bound.
constexpr qint64 kHelperTimeMs = kSilenceBoundMs + kOwnMarginMs;
// While a page's data comes, the helper says so at least this often, so
// that the program counts silence from the device's last data.
constexpr qint64 kAliveMs = 250;
// What the helper asks its output to hold (the most a user may ask, by default).
constexpr qint64 kPipeBytes = 1 << 20;

inline const helperwire::Wire kWire{"MirlScanDevice", 2, "okdgpex", quint32(kMaxPageBytes + (1 << 20))};

// A page as it travels: rows packed without padding. Read back, the rows
// lie where they came (the frame's bytes, the head dropped), held by the
// page alone.
struct RawPage {
    enum class Kind : qint32 { Bilevel, Gray, Rgb };
    Kind kind = Kind::Gray;
    qint32 width = 0;
    qint32 height = 0;
    // The height the device declared for a page it ended before that many
    // rows came; 0 when the page is whole (or its height was unknown).
    qint32 declaredHeight = 0;
    double xres = 0, yres = 0;
    QByteArray rows;
    qint64 rowBytes() const {
        switch (kind) {
        case Kind::Bilevel:
            return (qint64(width) + 7) / 8;
        case Kind::Gray:
            return width;
        case Kind::Rgb:
            return qint64(width) * 3;
        }
        return 0;
    }
};

QByteArray openedFrame();
QByteArray leftOutFrame(const QString& option, const QString& why);
QByteArray optionsFrame(const QList<ScanOption>& options);
QByteArray progressFrame(int page, int percent);
QByteArray pageFrame(const RawPage& page);
// A page's frame as the helper sends it: kPageHead bytes of head, for the
// page's kind, size and resolution (its rows ignored), and `rowBytes` of
// rows after it, read in place behind the head.
constexpr qsizetype kPageHead = helperwire::kHeader + 4 * 4 + 2 * 8 + 4;
QByteArray pageFrameHead(const RawPage& page, qint64 rowBytes);
// The end of a scan ('e') or a failure before it ('x').
QByteArray endFrame(char tag, long code, const QString& text);

// The frames read back. Each throws helperwire::WireError for a frame that
// cannot be read or holds what the helper never sends.
void readOpened(helperwire::Frame& f);
struct LeftOut {
    QString option;
    QString why;
};
LeftOut readLeftOut(helperwire::Frame& f);
QList<ScanOption> readOptions(helperwire::Frame& f);
struct Progress {
    int page = 1;
    int percent = 0;
};
Progress readProgress(helperwire::Frame& f);
RawPage readPage(helperwire::Frame& f);
// The code and its words; a code without words of the helper's gets the
// program's, naming `device`.
MirlError readEnd(helperwire::Frame& f, const QString& device);

} // namespace mirl::scanner::devicewire
